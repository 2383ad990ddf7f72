// yt-dlp's releases, as the shared release-feed records describe them.
#pragma once

#include "base/releasefeed/release.h"

namespace ytdlpupdate {

using releasefeed::Asset;
using releasefeed::decodeRelease;
using releasefeed::Release;

}  // namespace ytdlpupdate
