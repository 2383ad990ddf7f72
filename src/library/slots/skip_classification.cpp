#include "library/slots/skip_classification.h"

#include <array>
#include <chrono>

#include "base/strings.h"
#include "downloader/ytdlp_error.h"

namespace library {

namespace {

using namespace std::chrono_literals;

struct IdentityRow {
  const base::Error* failure;
  std::string_view kind;
  base::Duration recheckAfter;
};

SkipClassification skipAs(std::string_view kind, base::Duration recheckAfter) {
  return {SkipKind(kind), recheckAfter, true, kind == kSkipBotCheck};
}

}  // namespace

SkipClassification classifySkipError(const std::optional<base::Error>& err) {
  if (!err) return {};
  // Identities come before the filter text, which a fixed failure never
  // carries, and the disk-full text test comes last.
  static const std::array<IdentityRow, 9> kIdentities = {{
      {&downloader::ErrMembersOnly, kSkipMembersOnly, 24h},
      {&downloader::ErrAgeRestricted, kSkipAgeGated, 24h},
      {&downloader::ErrCookiesRecommended, kSkipBotCheck, 6h},
      {&downloader::ErrPrivateVideo, kSkipPrivate, 24h},
      {&downloader::ErrVideoUnavailable, kSkipUnavailable, 168h},
      {&downloader::ErrVideoRemoved, kSkipRemoved, 168h},
      {&downloader::ErrLiveNotStarted, kSkipLive, 2h},
      {&downloader::ErrPremiereNotAvailable, kSkipPremiere, 6h},
      {&downloader::ErrNoSuitableFormat, kSkipNoFormat, 0h},
  }};
  for (const IdentityRow& row : kIdentities) {
    if (base::is(*err, *row.failure)) return skipAs(row.kind, row.recheckAfter);
  }
  if (base::toLowerAscii(err->text()).find("does not pass filter") != std::string::npos) {
    return skipAs(kSkipLive, 2h);
  }
  if (base::is(*err, downloader::ErrGeoBlocked)) return skipAs(kSkipGeoBlocked, 0h);
  if (base::is(*err, downloader::ErrEmbedDisabled)) return skipAs(kSkipPlaybackDisabled, 0h);
  if (downloader::IsDiskFull(*err)) return skipAs(kSkipDiskFull, 1h);
  return {};
}

}  // namespace library
