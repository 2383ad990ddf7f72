/*
 * Checks which addresses a download may use: https with a host, or plain http to the local machine
 * if the caller allows it. The second function makes a refusal into an error that names the
 * address.
 */
#include "base/releasefeed/download_address.h"

#include <gtest/gtest.h>

namespace releasefeed {
namespace {

struct Address {
  std::string url;
  bool allowLoopbackHttp;
  bool accepted;
};

// GoogleTest finds this function by the argument's type and uses it to show the parameter when a
// case fails.
void PrintTo(const Address& a, std::ostream* out) {
  *out << a.url << (a.allowLoopbackHttp ? " (loopback allowed)" : "");
}

class DownloadAddressTest : public ::testing::TestWithParam<Address> {};

TEST_P(DownloadAddressTest, acceptsHttpsAndLoopbackWhenAllowed) {
  EXPECT_EQ(isAcceptedDownloadAddress(GetParam().url, GetParam().allowLoopbackHttp), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Addresses, DownloadAddressTest,
                         ::testing::Values(Address{"https://example.com/yt-dlp_linux", false, true},
                                           Address{"HTTPS://example.com/yt-dlp_linux", false, true},
                                           Address{"http://example.com/yt-dlp_linux", true, false},
                                           Address{"http://127.0.0.1:8080/yt-dlp_linux", false, false},
                                           Address{"http://127.0.0.1:8080/yt-dlp_linux", true, true},
                                           Address{"http://localhost/x", true, true},
                                           Address{"http://[::1]:99/x", true, true},
                                           Address{"http://127.0.0.1@evil.example/x", true, false},
                                           Address{"http://127.0.0.1.evil.example/x", true, false},
                                           Address{"ftp://127.0.0.1/x", true, false},
                                           Address{"https://", false, false}, Address{"", true, false}));

TEST(CheckDownloadAddressTest, namesTheAddressWithoutItsQuery) {
  // The query may hold a token, so the message stops before the question mark.
  auto checked = checkDownloadAddress("http://example.com/yt-dlp?token=secret", false);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(),
            "refusing insecure download (GET http://example.com/yt-dlp): only https addresses are accepted");
}

}  // namespace
}  // namespace releasefeed
