#include "desktopapp/crash_endpoint.h"

#include <gtest/gtest.h>

namespace desktopapp {
namespace {

TEST(CrashEndpointTest, addressGivesTheEnvelopeEndpointAndKey) {
  struct Case {
    std::string_view dsn;
    std::string_view url;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://0123abcd@reports.example.test/10", "https://reports.example.test/api/10/envelope/"},
           {"https://0123abcd:secret@reports.example.test:8443/relay/10/",
            "https://reports.example.test:8443/relay/api/10/envelope/"},
           {"http://0123abcd@127.0.0.1:4321/10", "http://127.0.0.1:4321/api/10/envelope/"},
           {"HTTP://0123abcd@localhost/7", "http://localhost/api/7/envelope/"},
       }) {
    auto endpoint = parseCrashEndpoint(c.dsn);
    ASSERT_TRUE(endpoint) << c.dsn << ": " << endpoint.error().text();
    EXPECT_EQ(endpoint->envelopeUrl, c.url);
    EXPECT_EQ(endpoint->publicKey, "0123abcd");
  }
}

TEST(CrashEndpointTest, unusableAddressesAreRefused) {
  for (std::string_view dsn :
       {"reports.example.test/10", "https://reports.example.test/10", "https://key@reports.example.test/",
        "https://key@reports.example.test/project", "http://key@reports.example.test/10",
        "http://key@127.0.0.1.example.test/10"}) {
    EXPECT_FALSE(parseCrashEndpoint(dsn)) << dsn;
  }
}

}  // namespace
}  // namespace desktopapp
