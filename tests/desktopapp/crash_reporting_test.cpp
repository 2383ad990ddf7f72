/*
 * Runs crash reporting end to end against a fake service and reads back the JSON that arrived. A
 * warning or error goes from the default logger through the reporting object into its client's
 * queue and on to the service, while the log line is written as well. ConfigureLogging takes the
 * switch and host id from the settings file, so a test writes its settings first; other tests call
 * configure or a capture method directly. Delivery is asynchronous, so tests flush before they
 * count events. A fake clock drives the time limits.
 */
#include "desktopapp/crash_reporting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/fake_clock.h"
#include "base/log/default_logger.h"
#include "base/log/log_test_support.h"
#include "desktop_test_support.h"
#include "desktopapp/config_file.h"
#include "desktopapp/config_json.h"
#include "desktopapp/configure_logging.h"
#include "fakes/crash_service_fake.h"
#include "support/wait_for.h"

namespace desktopapp {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

constexpr std::string_view kHostId = "5f0c2a9e-4b7d-4c1e-9a3f-8e2d6b1c7a40";

// Sanitizers slow every call down several times over; the bound on plain
// builds is what the program promises.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 10;
#else
constexpr int kSlowdown = 1;
#endif

class CrashReportingTest : public ::testing::Test {
 protected:
  void SetUp() override { writeSettings(/*reporting=*/true); }
  // No logger may refer to a reporting object of this test once it is gone.
  void TearDown() override { base::log::setDefaultLogger(base::log::Logger()); }

  // A failed ASSERT here leaves only this helper, not the calling test, which would go on with the
  // old settings.
  void writeSettings(bool reporting, std::string_view hostId = kHostId) {
    auto config = NewDefaultConfig();
    ASSERT_TRUE(config);
    config->HostID = hostId;
    config->SentryReporting = reporting;
    env_.put("config.json", encodeConfigFile(*config));
  }

  // The pointer stays owned by made_ and is valid until the fixture is destroyed. Adding another
  // reporting object moves only the owning pointers, so earlier results remain usable.
  CrashReporting* reportingTo(std::string dsn, size_t capacity = 100) {
    made_.push_back(std::make_unique<CrashReporting>(CrashReportingOptions{
        .dsn = std::move(dsn),
        .environment = "desktop-test",
        .clock = &clock_,
        .queueCapacity = capacity,
    }));
    return made_.back().get();
  }

  // The events the fake got, once `count` arrived.
  std::vector<nlohmann::json> received(size_t count) {
    // Waits for at least count events but returns all that came, so callers still compare the size
    // to catch extra ones. A timeout is recorded without stopping the test.
    EXPECT_TRUE(waitFor([&] { return service_.events().size() >= count; }))
        << "got " << service_.events().size() << " of " << count;
    return service_.events();
  }

  testing::DesktopEnvironment env_;
  base::FakeClock clock_;
  fakes::CrashServiceFake service_;
  std::shared_ptr<base::log::testing::MemoryWriter> logFile_ =
      std::make_shared<base::log::testing::MemoryWriter>();
  // Declared last so that it is destroyed first: the reporting objects hold a pointer to clock_
  // and send to service_, and both must outlive them.
  std::vector<std::unique_ptr<CrashReporting>> made_;
};

TEST_F(CrashReportingTest, warningArrivesAsAMessageTaggedWithTheHostId) {
  auto reporting = reportingTo(service_.dsn());
  // The blanks around the version are trimmed; the event below carries 1.4.0 as its release.
  ConfigureLogging(logFile_, base::log::Level::debug, " 1.4.0 ", *reporting);
  base::log::warn("failed to increment retry count",
                  {{"video_id", 42}, {"err", base::Error("database is locked")}});
  // The log call only queues the report, so nothing can be said about the service before this
  // returns.
  ASSERT_TRUE(reporting->flush(5s));

  auto events = received(1);
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0];
  EXPECT_EQ(event["level"], "warning");
  EXPECT_EQ(event["message"]["formatted"], "failed to increment retry count");
  EXPECT_EQ(event["tags"]["host_id"], kHostId);
  EXPECT_EQ(event["extra"]["err"], "database is locked");
  EXPECT_EQ(event["extra"]["video_id"], 42);
  EXPECT_EQ(event["extra"]["source.file"], "crash_reporting_test.cpp");
  EXPECT_EQ(event["release"], "1.4.0");
  EXPECT_EQ(event["environment"], "desktop-test");
  EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
  EXPECT_FALSE(event["threads"]["values"][0]["stacktrace"]["frames"].empty()) << "messages carry the stack";
  EXPECT_NE(logFile_->text().find("msg=\"failed to increment retry count\""), std::string::npos)
      << "the line was written too";
}

TEST_F(CrashReportingTest, errorWithAnErrorArrivesAsAnExceptionWithItsCauses) {
  auto reporting = reportingTo(service_.dsn());
  ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", *reporting);
  base::log::error("engine start failed",
                   {{"err", base::wrap(base::Error("disk I/O error"), "open database")}});
  ASSERT_TRUE(reporting->flush(5s));

  auto event = received(1).at(0);
  EXPECT_EQ(event["level"], "error");
  auto values = event["exception"]["values"];
  // The chain is listed from the innermost cause outwards, and each wrapping has its own entry
  // whose text includes the cause.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0]["value"], "disk I/O error");
  EXPECT_EQ(values[1]["value"], "open database: disk I/O error");
  EXPECT_FALSE(event.contains("message"));
}

TEST_F(CrashReportingTest, infoIsWrittenButNeverReported) {
  auto reporting = reportingTo(service_.dsn());
  ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", *reporting);
  base::log::info("worker launched", {{"err", base::Error("not a failure")}});
  // The absence of a report cannot be waited for. This later warning gives the flush something to
  // deliver, and a total of exactly one event then shows that the info record was left out.
  base::log::warn("marker");
  ASSERT_TRUE(reporting->flush(5s));
  auto events = received(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"]["formatted"], "marker");
  EXPECT_NE(logFile_->text().find("worker launched"), std::string::npos);
}

TEST_F(CrashReportingTest, switchOffReportsNothingAndTurningItOnLaterTagsTheHost) {
  // Replaces the settings from SetUp, and has to come before ConfigureLogging reads them.
  writeSettings(/*reporting=*/false, /*hostId=*/"");
  auto reporting = reportingTo(service_.dsn());
  ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", *reporting);
  base::log::warn("while off");
  EXPECT_FALSE(reporting->isEnabled());
  EXPECT_EQ(reporting->client(), nullptr) << "the client starts with the first switch on";

  reporting->configure(true, "", "");
  base::log::warn("on without a host id");
  // The host id is taken when a warning is logged. The first event must stay untagged even if it
  // is still queued when this call arrives.
  reporting->configure(true, kHostId, "");
  base::log::warn("on with a host id");
  ASSERT_TRUE(reporting->flush(5s));
  auto events = received(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["message"]["formatted"], "on without a host id");
  EXPECT_FALSE(events[0]["tags"].contains("host_id"));
  EXPECT_EQ(events[0]["release"], "1.4.0") << "an empty release keeps the known one";
  EXPECT_EQ(events[1]["tags"]["host_id"], kHostId);

  reporting->configure(false, "", "");
  base::log::warn("off again");
  ASSERT_TRUE(reporting->flush(5s));
  // There is no arrival to wait for, so the total is read directly after the flush and must still
  // be two.
  EXPECT_EQ(service_.events().size(), 2u);
}

TEST_F(CrashReportingTest, unreadableSettingsLeaveReportingOff) {
  // A directory in place of the file cannot be read as one, even by root, whom permission bits
  // would not stop.
  std::filesystem::remove(env_.file("config.json"));
  std::filesystem::create_directories(env_.file("config.json"));
  auto reporting = reportingTo(service_.dsn());
  ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", *reporting);
  EXPECT_FALSE(reporting->isEnabled());
}

TEST_F(CrashReportingTest, rotationFailuresAreReportedAtMostOnceAMinute) {
  auto reporting = reportingTo(service_.dsn());
  reporting->configure(true, kHostId, "1.4.0");
  base::Error cause("no space left on device");
  // The three calls fall at 0, 10 and 60 seconds. The second is inside the minute and is dropped;
  // the third comes exactly one minute after the first and is accepted, which leaves two events.
  reporting->captureLogRotationError(cause);
  clock_.advance(10s);
  reporting->captureLogRotationError(cause);
  clock_.advance(50s);
  reporting->captureLogRotationError(cause);
  ASSERT_TRUE(reporting->flush(5s));

  auto events = received(2);
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event["level"], "warning");
    EXPECT_EQ(event["tags"]["source"], "logrotate");
    // The outermost error comes last in the list, so back() is the wrapping text that includes the
    // cause.
    EXPECT_EQ(event["exception"]["values"].back()["value"], "log rotation failed: no space left on device");
  }
}

TEST_F(CrashReportingTest, startupFailureReadsTheSwitchFromTheSettingsAndIsFlushed) {
  auto reporting = reportingTo(service_.dsn());
  // Neither ConfigureLogging nor configure ran before this, so the call must find the switch and
  // host id by itself. Stage and paths are trimmed, and a blank message is replaced by a fixed
  // text.
  reporting->CaptureStartupFailure("1.4.0", " shell_run ", "  ", "", "/logs/zentrisync.log",
                                   " /logs/startup.log ");
  // Read without received(), whose waiting would hide a report that went out late.
  ASSERT_EQ(service_.events().size(), 1u) << "sent before the call returned";

  auto event = service_.events()[0];
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["tags"]["source"], "startup");
  EXPECT_EQ(event["tags"]["startup_stage"], "shell_run");
  EXPECT_EQ(event["tags"]["host_id"], kHostId);
  EXPECT_EQ(event["exception"]["values"][0]["value"], "startup failure");
  EXPECT_EQ(event["extra"]["log_path"], "/logs/zentrisync.log");
  EXPECT_EQ(event["extra"]["crash_report_path"], "/logs/startup.log");
  EXPECT_FALSE(event["extra"].contains("stack"));

  writeSettings(/*reporting=*/false);
  // A new object is needed to show that the changed settings are read; the total stays at the one
  // event sent before.
  auto off = reportingTo(service_.dsn());
  off->CaptureStartupFailure("1.4.0", "panic", "boom", "stack", "", "");
  EXPECT_EQ(service_.events().size(), 1u);
}

TEST_F(CrashReportingTest, loggingStaysFastAndBoundedWhileTheServiceIsDown) {
  std::string unreachable;
  {
    // The fake lives only inside this block. Its address stays well formed afterwards, but the
    // service behind it is gone.
    fakes::CrashServiceFake gone;
    unreachable = gone.dsn();
  }
  auto reporting = reportingTo(unreachable, /*capacity=*/50);
  ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", *reporting);

  // Real time, not clock_, because the cost of the log calls themselves is measured.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10'000; ++i) base::log::warn("upload failed", {{"count", i}});
  auto spent = std::chrono::steady_clock::now() - start;

  EXPECT_LT(spent, kSlowdown * 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()
                                   << " ms";
  // The client may be working on its queue at the same time, so only bounds can be checked: 10,000
  // warnings meet a queue of 50, and the surplus is dropped instead of blocking the caller.
  EXPECT_LE(reporting->client()->queued(), 50u);
  EXPECT_GT(reporting->client()->dropped(), 0u);
  EXPECT_EQ(reporting->client()->delivered(), 0u);
  // The result is ignored because nothing can be delivered; the call gives the failed attempt time
  // to reach the log.
  reporting->flush(5s);
  std::string lines = logFile_->text();
  size_t failure = lines.find("msg=\"crash report not sent\"");
  ASSERT_NE(failure, std::string::npos) << "the first failure is noted";
  EXPECT_EQ(lines.find("msg=\"crash report not sent\"", failure + 1), std::string::npos) << "only the first";
  // Searching backwards from the message, the nearest level must be the DEBUG one, so both
  // searches have to end at the same position. A note at warning level would itself be reported
  // and so feed the queue again.
  EXPECT_EQ(lines.rfind("level=DEBUG", failure), lines.rfind("level=", failure)) << "at debug, never warn";
}

TEST_F(CrashReportingTest, serviceAskingForAPauseHoldsReportsBack) {
  service_.answerWith(fakes::Reply{.status = 429, .headers = {{"Retry-After", "30"}}});
  auto reporting = reportingTo(service_.dsn());
  reporting->configure(true, kHostId, "1.4.0");
  // Fetched after configure, because the client does not exist before reporting is first switched
  // on.
  CrashReporter* client = reporting->client();
  reporting->capturePanic("task", "boom", "");
  // The 429 answer has to be handled before the next capture, or that one would be queued before
  // the pause is known.
  ASSERT_TRUE(reporting->flush(5s));
  reporting->capturePanic("task", "held back", "");
  EXPECT_EQ(client->dropped(), 1u);
  EXPECT_EQ(service_.requestCount(), 1u);
  clock_.advance(31s);
  reporting->capturePanic("task", "after the pause", "");
  ASSERT_TRUE(reporting->flush(5s));
  // Three captures make two requests: the one made during the pause was discarded, not kept for
  // later. The clock moved 31 seconds, just past the 30 the service asked for.
  EXPECT_EQ(service_.requestCount(), 2u);
}

TEST_F(CrashReportingTest, syncTokensReachNeitherTheLogNorAReport) {
  constexpr std::string_view kToken = "zsk_live_7Hq2mVx9RtP4wLc8Nd3Fy6Bj";
  auto reporting = reportingTo(service_.dsn());
  ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", *reporting);
  // A settings file cut short inside a token: loading warns with the parse
  // error, and the warning is reported.
  env_.put("config.json", "{\"hostId\": \"h\", \"accessToken\": \"" + std::string(kToken));
  testing::FakeAutostart autostart;
  // Loading succeeds in spite of the damaged file; the damage shows only as a warning.
  ASSERT_TRUE(LoadConfig(autostart));
  ASSERT_TRUE(reporting->flush(5s));

  auto events = received(1);
  // Without this check the missing token would prove nothing, since the warning might never have
  // been logged.
  EXPECT_NE(logFile_->text().find("config file corrupted"), std::string::npos);
  EXPECT_EQ(logFile_->text().find(kToken), std::string::npos) << logFile_->text();
  for (const auto& event : events) EXPECT_EQ(event.dump().find(kToken), std::string::npos) << event.dump();
}

TEST_F(CrashReportingTest, emptyAddressStartsAClientThatSendsNothing) {
  auto reporting = reportingTo("");
  reporting->configure(true, kHostId, "1.4.0");
  EXPECT_TRUE(reporting->isEnabled());
  // A client that does not send still counts as enabled and flushes at once, unlike the refused
  // address below, which leaves reporting off.
  EXPECT_FALSE(reporting->client()->sends());
  EXPECT_TRUE(reporting->flush(1s));

  auto refused = reportingTo("ftp://key@example.test/10");
  refused->configure(true, kHostId, "1.4.0");
  EXPECT_FALSE(refused->isEnabled()) << "an address that cannot be used leaves reporting off";
}

}  // namespace
}  // namespace desktopapp
