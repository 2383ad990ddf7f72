// The progress of a channel's active batch, as the page polls it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "library/db/queries/params.h"

namespace library {

struct BatchStatus {
  int64_t ChannelID = 0;
  std::string ChannelTitle;
  int64_t CurrentBatch = 0;  // the active batch's number
  int64_t TotalBatches = 0;  // the channel's highest batch number
  double BatchProgress = 0;  // percent of the batch past the metadata stage
  int64_t MetadataCount = 0;
  int64_t TotalInBatch = 0;
  std::string Status;
  int64_t DiscoveryTotal = 0;
  int64_t TotalQueued = 0;  // queued in the current discovery cycle
  int64_t MetadataFailedInBatch = 0;
  int64_t InProgressInBatch = 0;  // retrieving metadata or downloading
  int64_t DownloadFailedInBatch = 0;
  int64_t UploadFailedInBatch = 0;
  int64_t RejectedInBatch = 0;
  int64_t MetadataRetrievedInBatch = 0;
};

// A batch's counts: its videos, those past the metadata stage and how many
// are in each status.
struct BatchCounts {
  int64_t videos = 0;
  int64_t completed = 0;
  std::vector<queries::CountBatchVideosByStatusRow> byStatus;
  int64_t highestNumber = 0;
  int64_t queuedInCycle = 0;
};

// The record of `batch` from its counts; the title and the discovery total
// are left to the caller.
BatchStatus batchStatusOf(const queries::SyncBatch& batch, const BatchCounts& counts);

void to_json(nlohmann::ordered_json& json, const BatchStatus& status);

}  // namespace library
