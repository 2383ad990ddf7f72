/*
 * Checks the settings of a Downloader and its version query, using the fixture's fake executable
 * in place of a real run. Setters either store a usable value, replace it with a usable one or
 * refuse it and keep the old, and the tests first put a known value in place to tell these apart.
 * Captured log records show what construction reported, and the fake's list of invocations shows
 * how often the program was really started. The last test changes settings on one thread while
 * reading them on another.
 */
#include "downloader/downloader.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "downloader/ytdlp_run_fixture.h"

namespace downloader {
namespace {

using fakes::out;

class DownloaderTest : public YtDlpRunTest {};

TEST_F(DownloaderTest, startsWithTheDefaultSettings) {
  EXPECT_EQ(downloader->FormatFilter(), FormatFilter1080p);
  EXPECT_EQ(downloader->CookiesBrowser(), "");
  EXPECT_FALSE(downloader->CookiesEnabled());
  EXPECT_EQ(downloader->RateLimit(), 0);
  EXPECT_EQ(downloader->WorkDir(), (dir.path() / "downloads").string());
  auto initialized = capture->find("downloader initialized");
  ASSERT_TRUE(initialized);
  EXPECT_EQ(initialized->text("ytdlp_binary"), fake.executable().string());
  EXPECT_EQ(initialized->text("work_dir"), (dir.path() / "downloads").string());
  // The runtime is optional, and its attribute is left out of the record when none was given.
  EXPECT_FALSE(initialized->has("deno_binary"));
}

TEST_F(DownloaderTest, constructorOptionsApplyInOrder) {
  // The same option is given twice and the later one wins, so 720p remains.
  auto other = *New(assets::NewBinary("/opt/yt-dlp"), "/dl",
                    {WithLogger(base::log::Logger(capture)), WithFormatFilter(FormatFilter480p),
                     WithFormatFilter(FormatFilter720p), WithDenoRuntime(assets::NewBinary("/opt/deno"))});
  EXPECT_EQ(other->FormatFilter(), FormatFilter720p);
  ASSERT_TRUE(other->denoBinary());
  EXPECT_EQ(other->denoBinary()->Path(), "/opt/deno");
  // The fixture's own downloader has logged the same message before, so the record of this one is
  // the last.
  EXPECT_EQ(capture->findAll("downloader initialized").back().text("deno_binary"), "/opt/deno");
}

TEST_F(DownloaderTest, rateLimitSetterStoresOnlyUsableValues) {
  // NaN, infinity and negative values become 0, and 1500 is cut to the maximum of 1000. Fractions
  // such as 2.5 are kept.
  const std::vector<std::pair<double, double>> cases{{std::numeric_limits<double>::quiet_NaN(), 0},
                                                     {std::numeric_limits<double>::infinity(), 0},
                                                     {-1, 0},
                                                     {0, 0},
                                                     {1500, 1000},
                                                     {2.5, 2.5}};
  for (const auto& [given, stored] : cases) {
    // Starting from 7 proves that a 0 read afterwards was stored by the call and is not just the
    // initial value.
    downloader->SetRateLimit(7);
    downloader->SetRateLimit(given);
    EXPECT_EQ(downloader->RateLimit(), stored) << given;
  }
}

TEST_F(DownloaderTest, cookiesBrowserMustBeOneOfTheKnownNames) {
  EXPECT_EQ(Downloader::CookiesBrowserValues(),
            (std::vector<std::string>{"chrome", "brave", "firefox", "safari", "edge", "chromium", "opera",
                                      "vivaldi", "whale"}));
  for (const std::string& browser : Downloader::CookiesBrowserValues()) {
    ASSERT_TRUE(downloader->SetCookiesBrowser(browser)) << browser;
    EXPECT_EQ(downloader->CookiesBrowser(), browser);
  }
  // Names must match exactly: another case, an added profile or keyring, an option and a leading
  // space are all refused. The setting stays at "whale", the last name stored by the loop above.
  for (const std::string refused : {"Firefox", "firefox:default", "--exec", "chrome+gnomekeyring", " edge"}) {
    auto set = downloader->SetCookiesBrowser(refused);
    ASSERT_FALSE(set) << refused;
    EXPECT_TRUE(base::is(set.error(), ErrUnknownCookiesBrowser));
    EXPECT_EQ(downloader->CookiesBrowser(), "whale");
  }
  EXPECT_EQ(downloader->SetCookiesBrowser("--exec").error().text(), "unknown cookies browser \"--exec\"");
  // The empty name is not in the list, yet it is accepted and switches cookies off.
  ASSERT_TRUE(downloader->SetCookiesBrowser(""));
  EXPECT_FALSE(downloader->CookiesEnabled());
}

TEST_F(DownloaderTest, cookiesArgumentFollowsTheSetting) {
  std::vector<std::string> args{"--skip-download"};
  // Without a browser nothing is added. With one, the option and its value are appended as two
  // separate arguments behind those already there.
  downloader->appendCookiesFromBrowserArg(args);
  EXPECT_EQ(args, std::vector<std::string>{"--skip-download"});
  ASSERT_TRUE(downloader->SetCookiesBrowser("firefox"));
  EXPECT_TRUE(downloader->CookiesEnabled());
  downloader->appendCookiesFromBrowserArg(args);
  EXPECT_EQ(args, (std::vector<std::string>{"--skip-download", "--cookies-from-browser", "firefox"}));
}

TEST_F(DownloaderTest, workDirPathJoinsTheParts) {
  std::string work = (dir.path() / "downloads").string();
  EXPECT_EQ(downloader->WorkDirPath({"UC1", "abc", "abc.info.json"}), work + "/UC1/abc/abc.info.json");
  // An empty part adds no extra slash.
  EXPECT_EQ(downloader->WorkDirPath({"", "abc"}), work + "/abc");
  EXPECT_EQ(downloader->WorkDirPath({}), work);
  // A part with a leading "/" stays below the work directory.
  EXPECT_EQ(downloader->WorkDirPath({"/UC1", "abc"}), work + "/UC1/abc");
}

TEST_F(DownloaderTest, versionIsReadOnceAndTrimmed) {
  // This rule answers any number of runs, so the single invocation counted below shows that the
  // second call used the remembered version.
  fake.add({.match = fakes::hasArgs({"--version"}), .steps = {out("  2026.03.17  ")}});
  EXPECT_EQ(downloader->Version(), "2026.03.17");
  EXPECT_EQ(downloader->Version(), "2026.03.17");
  auto runs = fake.invocations();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"--version"});
}

TEST_F(DownloaderTest, aFailedVersionRunGivesItsTextAndIsTriedAgain) {
  // The first rule serves one run, which exits with 2 and prints nothing, and the next run falls
  // to the second rule. Only a success is remembered: the failure's text is returned once and the
  // program is started again.
  fake.add({.match = fakes::hasArgs({"--version"}), .times = 1, .steps = {}, .exit = 2});
  fake.add({.match = fakes::hasArgs({"--version"}), .steps = {out("2026.03.17")}});
  EXPECT_EQ(downloader->Version(), "exit status 2");
  EXPECT_EQ(downloader->Version(), "2026.03.17");
  EXPECT_EQ(fake.invocations().size(), 2u);
}

TEST_F(DownloaderTest, settingsMayChangeWhileRunsReadThem) {
  std::atomic<bool> stop = false;
  // Must come before the thread starts. Otherwise the loop below could still read the default
  // 1080p, which it takes as an error.
  downloader->SetFormatFilter(FormatFilter720p);
  std::jthread writer([&] {
    for (int i = 0; !stop; ++i) {
      downloader->SetFormatFilter(i % 2 ? FormatFilter720p : FormatFilter480p);
      (void)downloader->SetCookiesBrowser(i % 2 ? "firefox" : "");
      downloader->SetRateLimit(i % 10);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    std::vector<std::string> args;
    downloader->appendCookiesFromBrowserArg(args);
    // The arguments are either absent or complete, so an option without its browser name never
    // appears while the setting flips.
    EXPECT_TRUE(args.empty() || args[1] == "firefox");
    EXPECT_NE(downloader->FormatFilter(), FormatFilter1080p);
    EXPECT_LT(downloader->RateLimit(), 10);
  }
  // The jthread joins when it is destroyed, but its loop watches only this flag, so without this
  // line the test would never end.
  stop = true;
}

}  // namespace
}  // namespace downloader
