// An Updater against the fake release feed, with its log captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "base/log/capturing_handler.h"
#include "fakes/release_feed_fake.h"
#include "updater/updater.h"

namespace updater {

class UpdaterTest : public ::testing::Test {
 protected:
  Updater makeUpdater(bool preview = false, std::string currentVersion = "1.0.0") {
    auto made = Updater::NewUpdater(
        fakes::kProgramOwner, fakes::kProgramRepository, std::move(currentVersion), preview,
        UpdaterOptions{
            .apiBase = feed.apiBase(), .logger = base::log::Logger(capture), .allowLoopbackHttp = true});
    EXPECT_TRUE(made) << made.error().text();
    return std::move(*made);
  }

  // A release whose asset lies on the fake, as the feed would describe it.
  Release releaseOf(std::string tag, std::string assetName) {
    return Release{.Version = *base::Semver::parseTag(tag),
                   .AssetURL = feed.assetUrl(tag, assetName),
                   .AssetName = std::move(assetName),
                   .AssetID = 1};
  }

  fakes::ReleaseFeedFake feed;
  std::shared_ptr<base::log::CapturingHandler> capture = std::make_shared<base::log::CapturingHandler>();
};

}  // namespace updater
