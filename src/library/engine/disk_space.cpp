// The free space of the downloads folder, as the page shows it and the
// download stage checks it.
#include "library/engine/library.h"

namespace library {

std::string Library::GetDownloadsDir() const { return downloader_ ? downloader_->WorkDir() : WorkDir_; }

base::Result<DiskSpaceInfo> Library::GetDiskSpace() const { return checkDiskSpaceImpl(GetDownloadsDir()); }

}  // namespace library
