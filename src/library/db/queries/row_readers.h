// One reader per record: the record's fields in column order, as the
// column lists of the queries give them.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "library/db/column_reader.h"
#include "library/db/queries/models.h"
#include "library/db/queries/params.h"

namespace queries {

void readRow(db::ColumnReader& r, Channel& c);
void readRow(db::ColumnReader& r, Video& v);
void readRow(db::ColumnReader& r, File& f);
void readRow(db::ColumnReader& r, FilterCache& f);
void readRow(db::ColumnReader& r, SyncBatch& b);
void readRow(db::ColumnReader& r, SkippedChannel& s);
void readRow(db::ColumnReader& r, ZentriClaim& z);

void readRow(db::ColumnReader& r, GetAllActiveBatchesRow& row);
void readRow(db::ColumnReader& r, CountBatchMetadataProgressRow& row);
void readRow(db::ColumnReader& r, CountBatchVideosByStatusRow& row);
void readRow(db::ColumnReader& r, GetAllVideoStatusesRow& row);
void readRow(db::ColumnReader& r, GetVideoStatusCountsRow& row);
void readRow(db::ColumnReader& r, GetVideoCountsByChannelStatusRow& row);
void readRow(db::ColumnReader& r, GetSkippedVideosByYoutubeIDsRow& row);
void readRow(db::ColumnReader& r, GetAllVideosOrderByUpdatedAtRow& row);
void readRow(db::ColumnReader& r, GetAllVideosWithFileSizeRow& row);

// Single-value results.
inline void readRow(db::ColumnReader& r, int64_t& value) { r.read(value); }
inline void readRow(db::ColumnReader& r, std::string& value) { r.read(value); }

}  // namespace queries
