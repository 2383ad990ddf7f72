// The file queries: the stream files the download stage recorded.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

// Records the files of videos, lists them for all videos or for one, and deletes the rows of a
// video. Each method binds its values by position to a constant text and runs it through db_. The
// statements touch table rows only, so files on disk are neither created nor removed here.
constexpr std::string_view kAddFile =
    "-- name: AddFile :exec\n"
    "INSERT INTO files (video_id, path, size, checksum) VALUES (?, ?, ?, ?)";

// No order is requested, so callers cannot rely on the sequence of the rows.
constexpr std::string_view kGetAllFiles =
    "-- name: GetAllFiles :many\n"
    "SELECT " ZS_FILE_COLUMNS " FROM files";

constexpr std::string_view kGetFilesByVideoID =
    "-- name: GetFilesByVideoID :many\n"
    "SELECT " ZS_FILE_COLUMNS " FROM files WHERE video_id = ?";

// The same SELECT as GetFilesByVideoID under a second name; a change to one does not reach the
// other.
constexpr std::string_view kGetVideoFiles =
    "-- name: GetVideoFiles :many\n"
    "SELECT " ZS_FILE_COLUMNS " FROM files WHERE video_id = ?";

constexpr std::string_view kDeleteFilesByVideoID =
    "-- name: DeleteFilesByVideoID :exec\n"
    "DELETE FROM files WHERE video_id = ?";

}  // namespace

using detail::exec;
using detail::many;

// The id and creation time are left to the table. The checksum is optional, matching its nullable
// column.
base::Status Queries::AddFile(const base::Context& ctx, const AddFileParams& arg) const {
  return exec(*db_, ctx, kAddFile, {arg.VideoID, arg.Path, arg.Size, arg.Checksum});
}

base::Result<std::vector<File>> Queries::GetAllFiles(const base::Context& ctx) const {
  return many<File>(*db_, ctx, kGetAllFiles);
}

base::Result<std::vector<File>> Queries::GetFilesByVideoID(const base::Context& ctx, int64_t videoID) const {
  return many<File>(*db_, ctx, kGetFilesByVideoID, {videoID});
}

base::Result<std::vector<File>> Queries::GetVideoFiles(const base::Context& ctx, int64_t videoID) const {
  return many<File>(*db_, ctx, kGetVideoFiles, {videoID});
}

// A video without file rows is no error; nothing is deleted.
base::Status Queries::DeleteFilesByVideoID(const base::Context& ctx, int64_t videoID) const {
  return exec(*db_, ctx, kDeleteFilesByVideoID, {videoID});
}

}  // namespace queries
