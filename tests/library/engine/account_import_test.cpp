/*
 * Checks how the channels registered for a sync account become local channels, and how channels
 * recorded as skipped are looked at again. Tests script the fakes for the sync API, the YouTube
 * feeds and the claim search, then build the library on their addresses and call it directly.
 * Outcomes are read from several sides: the returned value, the channels and skipped_channels
 * tables, the pending poll wake and the log records. The recheck tests insert their skipped rows
 * themselves, so they do not rely on an import having run.
 */
#include "library/engine/account_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "fakes/sync_api_fake.h"
#include "fakes/youtube_fake.h"
#include "youtube/fetcher.h"
#include "zentri_client_fake.h"

namespace library {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The one token the sync API fake is set up with. The expected JSON in the last test spells it out
// again, so the two must change together.
constexpr const char* kToken = "sync-token-0123456789";

// An empty claim or desired name stands for a value the account does not have, so a call with two
// arguments registers a channel without a claim.
iaping::ZentrisyncChannel registered(const std::string& id, const std::string& name,
                                     const std::string& claim = "", const std::string& desired = "") {
  iaping::ZentrisyncChannel c;
  c.ChannelID = id;
  c.ChannelName = name;
  c.DesiredChannelName = desired;
  c.ChannelClaimID = claim;
  return c;
}

fakes::Reply feedTitled(const std::string& title) {
  return {.status = 200, .body = fakes::atomFeed(title, {})};
}

// Keeps the order of the input, so that ElementsAre also checks the order in which the channels
// were created.
std::vector<std::string> titlesOf(const std::vector<queries::Channel>& channels) {
  std::vector<std::string> titles;
  for (const auto& c : channels) titles.push_back(c.Title);
  return titles;
}

class AccountImportTest : public EngineTest {
 protected:
  Library& buildAgainstFakes(std::vector<LibraryOption> extra = {}) {
    // The "still abandoned" answer in RecheckTest quotes this support contact, so a change here
    // changes that text too.
    std::vector<LibraryOption> options = {WithIAPIServer(syncApi_.url()),
                                          WithYoutubeWebHost(youtube_.webHost()), WithZentriClient(zentri_),
                                          WithSupportContact("help@zentri.test")};
    options.insert(options.end(), extra.begin(), extra.end());
    return build(options);
  }

  // Every skipped row as "youtube id|reason|name", oldest first, joined by "; ".
  std::string skippedRows() {
    // group_concat over no rows gives NULL, which COALESCE turns into "" so that a test can
    // compare with an empty string. The inner ORDER BY sets the order of the joined rows. A NULL
    // in one of the columns would make the whole row NULL and drop it from the result.
    return scalar<std::string>(
        "SELECT COALESCE(group_concat(row, '; '), '') FROM (SELECT youtube_id || '|' || skip_reason || '|' "
        "|| "
        "channel_name AS row FROM skipped_channels ORDER BY id)");
  }

  // A query that fails for another reason looks the same as a missing row here, so an empty result
  // alone does not tell the two apart.
  std::optional<queries::Channel> localChannel(const std::string& youtubeID) {
    auto found = q().GetChannelByYoutubeID(ctx_, youtubeID);
    if (!found) return std::nullopt;
    return *found;
  }

  // No record carries the whole token in any attribute or message.
  void expectTokenNeverLogged() {
    for (const auto& record : logs_->records()) {
      EXPECT_EQ(record.message.find(kToken), std::string::npos) << record.message;
      // The search looks anywhere in the attribute's text, so a token buried in a longer value,
      // such as an error text, is caught as well.
      for (const auto& [key, value] : record.attrs) {
        EXPECT_EQ(record.text(key).find(kToken), std::string::npos) << record.message << " " << key;
      }
    }
  }

  fakes::SyncApiFake syncApi_{kToken};
  fakes::YouTubeFake youtube_;
  // Shared with the library, so a test can still script answers on it after the build.
  std::shared_ptr<FakeZentriClient> zentri_ = std::make_shared<FakeZentriClient>();
};

TEST_F(AccountImportTest, createsUsableChannelsAndRecordsUnusableOnesOnce) {
  // Each channel takes another way through the import: a readable feed with a claim that is not
  // abandoned, an abandoned claim, a missing feed, and three feeds that cannot be read, which
  // differ in the names left to fall back on.
  syncApi_.setChannels({
      registered("UCfeedtitle000000000001", "Platform Name", "claim-live"),
      registered("UCabandoned00000000002", "Gone Claim", "claim-gone"),
      registered("UCdeleted0000000000003", "", "", "desired-deleted"),
      registered("UCbrokenfeed0000000004", "Registered Name"),
      registered("UCdesiredonly000000005", "", "claim-unknown", "desired-only"),
      registered("UCnonames0000000000006", ""),
  });
  // The second and third channels get no feed. That alone makes the third one deleted. The second
  // is still recorded as zentri_abandoned, so an abandoned claim takes precedence over a missing
  // feed.
  youtube_.setFeed("UCfeedtitle000000000001", feedTitled("Feed Title"));
  // A 200 answer with an unreadable body does not count as a deletion: the channel is still
  // created, under a name from the sync API.
  youtube_.setFeed("UCbrokenfeed0000000004", {.status = 200, .body = "<html>not a feed</html>"});
  youtube_.setFeed("UCdesiredonly000000005", {.status = 200, .body = "oops"});
  youtube_.setFeed("UCnonames0000000000006", {.status = 200, .body = "oops"});
  zentri_->answer("claim-gone", true);
  zentri_->answer("claim-unknown", base::fail("ledger proxy unreachable"));
  Library& lib = buildAgainstFakes();

  auto created = lib.AddRemoteChannels(kToken);

  ASSERT_TRUE(created) << created.error().text();
  // The four titles show the order of preference: the feed title beats "Platform Name", then comes
  // the registered name, then the desired name, and last the YouTube id when there is nothing
  // else.
  EXPECT_THAT(titlesOf(*created),
              ElementsAre("Feed Title", "Registered Name", "desired-only", "UCnonames0000000000006"));
  EXPECT_EQ((*created)[0].ClaimID, "claim-live");
  EXPECT_EQ((*created)[0].AccessToken, kToken);
  // No default for the tabs was passed to the build, so this is the library's own. The disabled
  // import below sets another one.
  EXPECT_EQ((*created)[0].SyncTabs, "all");
  EXPECT_EQ(localChannel("UCfeedtitle000000000001")->Configured, 1) << "a channel with a claim is configured";
  EXPECT_EQ(localChannel("UCbrokenfeed0000000004")->Configured, 0) << "without a claim it is not";
  EXPECT_EQ(localChannel("UCdesiredonly000000005")->Configured, 1)
      << "a failed claim search is not abandoned";
  EXPECT_FALSE(localChannel("UCabandoned00000000002"));
  EXPECT_FALSE(localChannel("UCdeleted0000000000003"));
  EXPECT_TRUE(lib.channelPollWakePending());

  // The deleted channel was registered without a name, so its row carries the desired name
  // instead. Rows follow the order in which the account lists the channels.
  const std::string expected =
      "UCabandoned00000000002|zentri_abandoned|Gone Claim; "
      "UCdeleted0000000000003|youtube_deleted|desired-deleted";
  EXPECT_EQ(skippedRows(), expected);
  EXPECT_TRUE(logs_->find("zapi call failed"));
  EXPECT_EQ(logs_->find("channel is abandoned")->text("claim_id"), "claim-gone");
  EXPECT_EQ(logs_->find("channel is deleted on youtube")->text("channel_youtube_id"),
            "UCdeleted0000000000003");
  // Three are the channels whose feed body could not be read. The deleted one is not among them,
  // as a missing feed ends in a skipped row and not in a fallback title.
  EXPECT_EQ(logs_->findAll("failed to fetch channel data from youtube, falling back to IAPI title").size(),
            3u);

  // Importing the same account again creates nothing and keeps one row per
  // skipped channel.
  auto again = lib.AddRemoteChannels(kToken);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_THAT(*again, IsEmpty());
  EXPECT_EQ(skippedRows(), expected);
  // Four are the channels created by the first import. The two skipped ones are turned away before
  // they get this far, and a second insert of their rows changes nothing.
  EXPECT_EQ(logs_->findAll("channel already exists, skipping").size(), 4u);
  EXPECT_THAT(syncApi_.problems(), IsEmpty());
  expectTokenNeverLogged();
}

// The fake lists no channels here. An empty account is an error, while an account whose channels
// are all present already succeeds with an empty list, as the second import above shows.
TEST_F(AccountImportTest, anAccountWithoutChannelsIsAnError) {
  Library& lib = buildAgainstFakes();
  auto created = lib.AddRemoteChannels(kToken);
  ASSERT_FALSE(created);
  EXPECT_TRUE(base::is(created.error(), ErrNoChannelsFound));
  EXPECT_EQ(created.error().text(), "no channels found");
  EXPECT_FALSE(lib.channelPollWakePending());
}

TEST_F(AccountImportTest, aFailedListingIsReturnedAsItCame) {
  // Scripts the listing itself to fail, so the import ends before it looks at a single channel.
  syncApi_.script("/zentrisync/channels", fakes::envelopeErrorReply("token revoked", 401));
  Library& lib = buildAgainstFakes();
  auto created = lib.AddRemoteChannels(kToken);
  ASSERT_FALSE(created);
  auto logged = logs_->find("iapi call failed");
  ASSERT_TRUE(logged);
  // Comparing the logged text with the returned one shows that the caller gets the listing's error
  // without a prefix of the import's own.
  EXPECT_EQ(logged->text("err"), created.error().text());
  expectTokenNeverLogged();
}

// Two channels exist before the import. The first belongs to another token and has no claim, so it
// takes both from the account. The second already has a claim, which must survive the different
// one the account offers.
TEST_F(AccountImportTest, existingChannelsTakeTheAccountAndAMissingClaim) {
  queries::Channel existing = addChannel("UCexisting000000000001", "old-token", /*configured=*/false);
  queries::Channel claimed = addChannel("UCclaimed0000000000002", kToken, /*configured=*/false);
  sql("UPDATE channels SET claim_id = 'kept-claim' WHERE id = ?", {claimed.ID});
  // The row has the same YouTube id and token as the import, which is what ties it to the existing
  // channel. The import has to remove it even though it creates nothing.
  ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {.YoutubeID = "UCexisting000000000001",
                                              .ChannelName = "was gone",
                                              .ClaimID = "",
                                              .AccessToken = kToken,
                                              .SkipReason = "youtube_deleted"}));
  syncApi_.setChannels({registered("UCexisting000000000001", "Existing", "new-claim"),
                        registered("UCclaimed0000000000002", "Claimed", "other-claim")});
  youtube_.setFeed("UCexisting000000000001", feedTitled("Existing"));
  youtube_.setFeed("UCclaimed0000000000002", feedTitled("title UCclaimed0000000000002"));
  Library& lib = buildAgainstFakes();

  auto created = lib.AddRemoteChannels(kToken);

  ASSERT_TRUE(created) << created.error().text();
  EXPECT_THAT(*created, IsEmpty());
  // The wake is for newly created channels; updating a token or a claim does not ask for one.
  EXPECT_FALSE(lib.channelPollWakePending());
  queries::Channel updated = channel(existing.ID);
  EXPECT_EQ(updated.AccessToken, kToken) << "the channel belongs to the account imported last";
  EXPECT_EQ(updated.ClaimID, "new-claim");
  EXPECT_EQ(updated.Configured, 1);
  queries::Channel kept = channel(claimed.ID);
  EXPECT_EQ(kept.ClaimID, "kept-claim") << "a stored claim id is never replaced";
  // This channel started unconfigured as well. The offered claim is refused, yet the channel
  // becomes configured because it has a claim.
  EXPECT_EQ(kept.Configured, 1);
  EXPECT_EQ(skippedRows(), "") << "an existing channel is no longer skipped for the account";
}

TEST_F(AccountImportTest, aTitleTakenByAnotherChannelGetsTheYoutubeID) {
  addChannel("UCholder00000000000001");  // titled "title UCholder00000000000001"
  syncApi_.setChannels({registered("UCnewcomer000000000002", "Anything")});
  // The feed gives the newcomer exactly the title the holder has. The import then adds the id in
  // brackets, which keeps the titles apart, and does not fail or skip the channel.
  youtube_.setFeed("UCnewcomer000000000002", feedTitled("title UCholder00000000000001"));
  Library& lib = buildAgainstFakes();

  auto created = lib.AddRemoteChannels(kToken);

  ASSERT_TRUE(created) << created.error().text();
  EXPECT_THAT(titlesOf(*created), ElementsAre("title UCholder00000000000001 (UCnewcomer000000000002)"));
}

// Channels are added one by one in the order listed. The second is refused, so the first stays in
// the database and the third is not tried.
TEST_F(AccountImportTest, aCreationFailureEndsTheImportAndKeepsWhatWasCreated) {
  syncApi_.setChannels({registered("UCfirst000000000000001", "First"),
                        registered("UCrefused0000000000002", "Refused"),
                        registered("UCnever00000000000003", "Never")});
  for (const char* id : {"UCfirst000000000000001", "UCrefused0000000000002", "UCnever00000000000003"}) {
    youtube_.setFeed(id, feedTitled(std::string("Feed ") + id));
  }
  // The trigger makes the insert of one chosen channel fail inside the database, with a message
  // the test can look for in the returned error.
  sql("CREATE TRIGGER refuse_channel BEFORE INSERT ON channels WHEN NEW.youtube_id = "
      "'UCrefused0000000000002' "
      "BEGIN SELECT RAISE(ABORT, 'disk quota'); END");
  Library& lib = buildAgainstFakes();

  auto created = lib.AddRemoteChannelsDisabled(kToken);

  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(),
            "error adding channel UCrefused0000000000002: constraint failed: disk quota (1811)");
  // There is no rollback over the whole import: what was added before the failure is kept, here as
  // a disabled channel, though the call itself returns an error.
  ASSERT_TRUE(localChannel("UCfirst000000000000001"));
  EXPECT_TRUE(localChannel("UCfirst000000000000001")->Disabled);
  EXPECT_FALSE(localChannel("UCnever00000000000003"));
  EXPECT_FALSE(lib.channelPollWakePending()) << "a disabled import never wakes the poll";
}

TEST_F(AccountImportTest, aDisabledImportCreatesDisabledChannelsWithoutAWake) {
  syncApi_.setChannels({registered("UCdisabled000000000001", "Quiet")});
  youtube_.setFeed("UCdisabled000000000001", feedTitled("Quiet"));
  Library& lib = buildAgainstFakes({WithDefaultSyncTabs("videos_only")});
  auto created = lib.AddRemoteChannelsDisabled(kToken);
  ASSERT_TRUE(created) << created.error().text();
  ASSERT_EQ(created->size(), 1u);
  EXPECT_TRUE((*created)[0].Disabled);
  // New channels take their tabs from the configured default, where the first test without this
  // option gets "all".
  EXPECT_EQ((*created)[0].SyncTabs, "videos_only");
  EXPECT_FALSE(lib.channelPollWakePending());

  // The insert of a disabled channel runs in a transaction; its unique
  // failure still reads as a channel that exists.
  auto again = lib.AddRemoteChannelsDisabled(kToken);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_THAT(*again, IsEmpty());
}

// The account lists the same id twice, with claims c1 and c2. The later entry wins, so the lookup
// gives c2.
TEST_F(AccountImportTest, registeredChannelLookupGivesTheLastMatchOrNothing) {
  syncApi_.setChannels({registered("UCtwice00000000000001", "first", "c1"),
                        registered("UCother000000000000002", "x"),
                        registered("UCtwice00000000000001", "second", "c2")});
  Library& lib = buildAgainstFakes();
  auto twice = lib.getIAPIChannel("UCtwice00000000000001", kToken);
  ASSERT_TRUE(twice) << twice.error().text();
  ASSERT_TRUE(*twice);
  EXPECT_EQ((*twice)->ChannelClaimID, "c2");
  // An unlisted channel is a success that holds nothing, so callers have to check both the result
  // and the optional inside it.
  auto absent = lib.getIAPIChannel("UCunlisted0000000000003", kToken);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  // The fake is set up with kToken alone. A listing that fails is an error, which keeps it
  // distinct from a channel that is simply not listed.
  EXPECT_FALSE(lib.getIAPIChannel("UCtwice00000000000001", "unknown-token"));
}

TEST_F(AccountImportTest, aChannelPageAddressIsReadAsItsID) {
  youtube_.setFeed("UCpage000000000000001", feedTitled("From the page"));
  Library& lib = buildAgainstFakes();
  // The feed is stored under the bare id, so it can be found only if the id is cut out of the
  // address first.
  auto feed = lib.getYoutubeChannel("https://www.youtube.com/channel/UCpage000000000000001");
  ASSERT_TRUE(feed) << feed.error().text();
  EXPECT_EQ(feed->Title, "From the page");
  // No feed is set for this id. The caller gets an error it can recognise with base::is, unlike
  // the decoding error of an unreadable feed.
  EXPECT_TRUE(base::is(lib.getYoutubeChannel("UCmissing000000000002").error(), youtube::ErrChannelNotFound));
}

class RecheckTest : public AccountImportTest {
 protected:
  // ASSERT_TRUE leaves this helper but not the test that called it, so a failed insert is reported
  // and the test still goes on.
  void skip(const std::string& youtubeID, const std::string& reason, const std::string& claim = "") {
    ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {.YoutubeID = youtubeID,
                                                .ChannelName = "stored " + youtubeID,
                                                .ClaimID = claim,
                                                .AccessToken = kToken,
                                                .SkipReason = reason}));
  }
  // Looks up the row by id and kToken together; a row for the same channel under another token
  // would not be found.
  std::optional<queries::SkippedChannel> skippedRow(const std::string& youtubeID) {
    auto row =
        q().GetSkippedChannelByYoutubeIDAndToken(ctx_, {.YoutubeID = youtubeID, .AccessToken = kToken});
    if (!row) return std::nullopt;
    return *row;
  }
};

TEST_F(RecheckTest, answersEachOutcomeAndKeepsTheRowInStep) {
  // expected is compared with the answer and, when the row is kept, its NewReason with the stored
  // reason too. channelAdded means that the recheck itself created the channel, not merely that
  // one exists afterwards.
  struct Case {
    std::string name;
    std::string youtubeID;
    std::string storedReason;
    std::string claim;
    std::function<void()> arrange;
    RecheckResult expected;
    bool rowKept;
    bool channelAdded;
  };
  // The stored reason does not decide the outcome. "still deleted" starts as zentri_abandoned
  // without a claim and has no feed, so it ends as youtube_deleted. "already active" has its
  // channel under another token, and the row is removed all the same.
  const std::vector<Case> cases = {
      {"already active",
       "UCactive0000000000001",
       "youtube_deleted",
       "",
       [this] { addChannel("UCactive0000000000001", "another-token"); },
       {true, "", "Channel \"title UCactive0000000000001\" is already active"},
       false,
       false},
      {"still abandoned",
       "UCabandon000000000002",
       "zentri_abandoned",
       "claim-gone",
       [this] { zentri_->answer("claim-gone", true); },
       {false, "zentri_abandoned",
        "The Zentri channel claim is still abandoned. Contact help@zentri.test to resolve."},
       true,
       false},
      {"still deleted",
       "UCdeleted000000000003",
       "zentri_abandoned",
       "",
       [] {},
       {false, "youtube_deleted", "The YouTube channel is still not found."},
       true,
       false},
      {"claim search fails, the feed decides",
       "UCunsure0000000000004",
       "zentri_abandoned",
       "claim-unsure",
       [this] {
         zentri_->answer("claim-unsure", base::fail("proxy timed out"));
         youtube_.setFeed("UCunsure0000000000004", feedTitled("Back Again"));
       },
       {true, "", "Channel \"Back Again\" has been added successfully!"},
       false,
       true},
      {"usable again",
       "UCrevived000000000005",
       "youtube_deleted",
       "",
       [this] { youtube_.setFeed("UCrevived000000000005", feedTitled("Revived")); },
       {true, "", "Channel \"Revived\" has been added successfully!"},
       false,
       true},
  };
  // All cases are arranged up front against one library. They can share the tables and fakes
  // because each uses a YouTube id of its own.
  for (const Case& c : cases) {
    skip(c.youtubeID, c.storedReason, c.claim);
    c.arrange();
  }
  Library& lib = buildAgainstFakes();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for "already active", whose channel exists before the call: with localBefore true the
    // last check gives false, although the channel is found.
    bool localBefore = localChannel(c.youtubeID).has_value();
    auto result = lib.RecheckSkippedChannel(c.youtubeID, kToken);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, c.expected);
    auto row = skippedRow(c.youtubeID);
    EXPECT_EQ(row.has_value(), c.rowKept);
    if (row) {
      // A kept row is rewritten with the reason just found and the time of the check.
      EXPECT_EQ(row->SkipReason, c.expected.NewReason);
      EXPECT_TRUE(row->LastCheckedAt.has_value());
    }
    EXPECT_EQ(!localBefore && localChannel(c.youtubeID).has_value(), c.channelAdded);
  }
  auto unsure = localChannel("UCunsure0000000000004");
  ASSERT_TRUE(unsure);
  // The claim comes from the skipped row, so the new channel is configured even though the claim
  // search failed. The revived channel had no claim in its row and stays unconfigured.
  EXPECT_EQ(unsure->ClaimID, "claim-unsure");
  EXPECT_EQ(unsure->Configured, 1);
  EXPECT_EQ(localChannel("UCrevived000000000005")->Configured, 0);
  EXPECT_TRUE(lib.channelPollWakePending());
  EXPECT_TRUE(logs_->find("recheck: zapi call failed"));
  expectTokenNeverLogged();
}

TEST_F(RecheckTest, aMissingRowOrAnUnreadableFeedIsAnError) {
  skip("UCbroken0000000000001", "youtube_deleted");
  // An import would fall back to a registered name for such a feed. A recheck reports it as an
  // error, since it cannot tell whether the channel is back.
  youtube_.setFeed("UCbroken0000000000001", {.status = 200, .body = "garbage"});
  Library& lib = buildAgainstFakes();

  auto missing = lib.RecheckSkippedChannel("UCnone00000000000002", kToken);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "skipped channel not found: sql: no rows in result set");

  auto broken = lib.RecheckSkippedChannel("UCbroken0000000000001", kToken);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("failed to check YouTube channel: failed to decode RSS feed"))
      << broken.error().text();
  EXPECT_TRUE(skippedRow("UCbroken0000000000001")) << "a failed check keeps the row as it was";
  // The time stays empty, so a check that failed does not look like one that was made.
  EXPECT_FALSE(skippedRow("UCbroken0000000000001")->LastCheckedAt);
}

TEST_F(RecheckTest, skippedChannelsAreListedOldestFirstWithTheirTimes) {
  skip("UCfirst0000000000000001", "zentri_abandoned", "claim-a");
  skip("UCsecond000000000000002", "youtube_deleted");
  skip("UCadded0000000000000003", "youtube_deleted");
  addChannel("UCadded0000000000000003", kToken);  // added after all: not listed
  // Fixed times make the exact output testable. The stored form with a space comes back with a "T"
  // between date and time and a "Z" at the end.
  sql("UPDATE skipped_channels SET created_at = '2026-03-01 14:05:09', last_checked_at = '2026-03-02 "
      "08:00:00' "
      "WHERE youtube_id = 'UCfirst0000000000000001'");
  Library& lib = buildAgainstFakes();

  auto listed = lib.GetSkippedChannels();

  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->size(), 2u);
  const SkippedChannelInfo& first = (*listed)[0];
  EXPECT_EQ(first.YoutubeID, "UCfirst0000000000000001");
  EXPECT_EQ(first.CreatedAt, "2026-03-01T14:05:09Z");
  EXPECT_EQ(first.LastChecked, "2026-03-02T08:00:00Z");
  // A row that has not been checked yet gives an empty string.
  EXPECT_EQ((*listed)[1].LastChecked, "");
  nlohmann::json json = first;
  // The id is given by the database and so has to be pasted into the expected text. Comparing
  // parsed values makes the order of the keys and the spacing irrelevant.
  EXPECT_EQ(json, nlohmann::json::parse(R"({"id": )" + std::to_string(first.ID) + R"(,
      "youtubeId": "UCfirst0000000000000001", "channelName": "stored UCfirst0000000000000001",
      "claimId": "claim-a", "accessToken": "sync-token-0123456789", "skipReason": "zentri_abandoned",
      "createdAt": "2026-03-01T14:05:09Z", "lastChecked": "2026-03-02T08:00:00Z"})"));
}

}  // namespace
}  // namespace library
