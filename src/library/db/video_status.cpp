/*
 * Defines two tables keyed by status id, one with stored names and one with titles for the user;
 * both list the same ids, so a new status needs a row in each.
 */
#include "library/db/video_status.h"

namespace db {

// Being const, the map has no operator[]; look ids up with find, or with at, which throws for an
// unknown id.
const std::map<int64_t, std::string> StatusNames = {
    {kStatusQueued, "queued"},
    {kStatusRetrievingMetadata, "retrieving_metadata"},
    {kStatusMetadataFailed, "metadata_failed"},
    {kStatusMetadataRetrieved, "metadata_retrieved"},
    {kStatusDownloading, "downloading"},
    {kStatusDownloadFailed, "download_failed"},
    {kStatusDownloaded, "downloaded"},
    {kStatusUploading, "uploading"},
    {kStatusUploadFailed, "upload_failed"},
    {kStatusUploaded, "uploaded"},
    {kStatusRejected, "rejected"},
};

// Titles are not always the name capitalized: 99 is "rejected" above but "Skipped" here.
const std::map<int64_t, std::string> StatusTitles = {
    {kStatusQueued, "Queued"},
    {kStatusRetrievingMetadata, "Metadata"},
    {kStatusMetadataFailed, "Metadata Error"},
    {kStatusMetadataRetrieved, "Metadata Ready"},
    {kStatusDownloading, "Downloading"},
    {kStatusDownloadFailed, "Download Error"},
    {kStatusDownloaded, "Downloaded"},
    {kStatusUploading, "Uploading"},
    {kStatusUploadFailed, "Upload Error"},
    {kStatusUploaded, "Uploaded"},
    {kStatusRejected, "Skipped"},
};

}  // namespace db
