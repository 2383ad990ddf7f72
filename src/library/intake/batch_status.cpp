/*
 * Builds the progress record of a batch from counts already taken, and writes that record as JSON.
 * It runs no query itself: the batch manager gathers the counts, calls batchStatusOf, and then
 * fills in what the counts lack before the record is serialized.
 */
#include "library/intake/batch_status.h"

#include "library/db/video_status.h"

namespace library {

BatchStatus batchStatusOf(const queries::SyncBatch& batch, const BatchCounts& counts) {
  BatchStatus status;
  status.ChannelID = batch.ChannelID;
  status.CurrentBatch = batch.BatchNumber;
  status.TotalBatches = counts.highestNumber;
  // Percent from 0 to 100, computed in floating point: 190 of 250 videos gives 76. A batch without
  // videos reports 0 instead of dividing by zero.
  status.BatchProgress =
      counts.videos > 0 ? static_cast<double>(counts.completed) * 100 / static_cast<double>(counts.videos)
                        : 0;
  status.MetadataCount = counts.completed;
  status.TotalInBatch = counts.videos;
  status.Status = batch.Status;
  status.TotalQueued = counts.queuedInCycle;
  // Adds rather than assigns because two statuses share a counter: 3 videos retrieving metadata
  // and 2 downloading give 5 in progress. Statuses without a case are passed over, so these
  // counters need not add up to TotalInBatch.
  for (const auto& row : counts.byStatus) {
    switch (row.StatusID) {
      case db::kStatusMetadataFailed:
        status.MetadataFailedInBatch += row.Count;
        break;
      case db::kStatusRetrievingMetadata:
      case db::kStatusDownloading:
        status.InProgressInBatch += row.Count;
        break;
      case db::kStatusDownloadFailed:
        status.DownloadFailedInBatch += row.Count;
        break;
      case db::kStatusUploadFailed:
        status.UploadFailedInBatch += row.Count;
        break;
      case db::kStatusRejected:
        status.RejectedInBatch += row.Count;
        break;
      case db::kStatusMetadataRetrieved:
        status.MetadataRetrievedInBatch += row.Count;
        break;
      default:
        break;
    }
  }
  return status;
}

void to_json(nlohmann::ordered_json& json, const BatchStatus& s) {
  // ordered_json keeps the keys in the order written here; the strings are the names readers of
  // the JSON depend on.
  json = nlohmann::ordered_json{
      {"channelId", s.ChannelID},
      {"channelTitle", s.ChannelTitle},
      {"currentBatch", s.CurrentBatch},
      {"totalBatches", s.TotalBatches},
      {"batchProgress", s.BatchProgress},
      {"metadataCount", s.MetadataCount},
      {"totalInBatch", s.TotalInBatch},
      {"status", s.Status},
      {"discoveryTotal", s.DiscoveryTotal},
      {"totalQueued", s.TotalQueued},
      {"metadataFailedInBatch", s.MetadataFailedInBatch},
      {"inProgressInBatch", s.InProgressInBatch},
      {"downloadFailedInBatch", s.DownloadFailedInBatch},
      {"uploadFailedInBatch", s.UploadFailedInBatch},
      {"rejectedInBatch", s.RejectedInBatch},
      {"metadataRetrievedInBatch", s.MetadataRetrievedInBatch},
  };
}

}  // namespace library
