/*
 * Checks how the JSON that yt-dlp writes about a video is read, used and written again. Reading is
 * strict about the kind of each known member but forgiving about null, missing and unknown ones,
 * with special rules for whole numbers written as floats and for fractional durations. The decoded
 * value then supplies the upload time and the addresses, and can be turned back into JSON that
 * decodes to an equal value.
 */
#include "downloader/video_metadata.h"

#include <gtest/gtest.h>

#include "base/time_text.h"

namespace downloader {
namespace {

using std::chrono_literals::operator""h;

// The gaps in this sample matter as much as its values. It has null members, one unknown member, a
// first thumbnail without sizes and a second format without abr, container or downloader_options.
// The reading and writing tests rely on them, so filling one in changes what they check.
constexpr std::string_view kInfoJson = R"json({
  "id": "abc",
  "title": "A title",
  "description": "Line one\nLine two",
  "channel_id": "UC1",
  "channel_url": "https://www.youtube.com/channel/UC1",
  "duration": 754,
  "categories": ["Music"],
  "tags": ["a", "b"],
  "is_live": false,
  "live_status": "not_live",
  "timestamp": 1700000000,
  "average_rating": null,
  "availability": "public",
  "release_date": null,
  "upload_date": "20231114",
  "age_limit": 0,
  "view_count": 12345,
  "width": 1920,
  "height": 1080,
  "resolution": "1920x1080",
  "thumbnails": [{"url": "https://i.ytimg.com/vi/abc/0.jpg", "preference": -37, "id": "0"},
                 {"url": "https://i.ytimg.com/vi/abc/maxres.jpg", "preference": -1, "id": "41",
                  "height": 720, "width": 1280, "resolution": "1280x720"}],
  "formats": [{"format_id": "140", "format_note": "medium", "ext": "m4a", "acodec": "mp4a.40.2",
               "vcodec": "none", "asr": 44100, "filesize": 1000, "fps": null, "height": null,
               "width": null, "quality": 3, "tbr": 129.5, "abr": 129.5, "protocol": "https",
               "url": "https://rr1.example/videoplayback?expire=1700003600&id=1",
               "downloader_options": {"http_chunk_size": 10485760}, "container": "m4a_dash",
               "format": "140 - audio only (medium)",
               "http_headers": {"User-Agent": "UA", "Accept": "*/*", "Accept-Language": "en-us"}},
              {"format_id": "137", "ext": "mp4", "vcodec": "avc1.640028", "height": 1080,
               "width": 1920, "fps": 30, "vbr": 4000.25}],
  "webpage_url": "https://www.youtube.com/watch?v=abc",
  "like_count": 10,
  "channel": "The channel",
  "_filename": "abc.mp4",
  "ext": "mp4",
  "fps": 30,
  "expires": 1700003600,
  "unknown_member": {"anything": [1, 2, 3]}
})json";

TEST(VideoMetadataTest, readsTheNamedMembersAndIgnoresTheRest) {
  auto metadata = decodeVideoMetadata(kInfoJson);
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_EQ(metadata->ID, "abc");
  EXPECT_EQ(metadata->Description, "Line one\nLine two");
  EXPECT_EQ(metadata->Duration, 754);
  EXPECT_EQ(metadata->Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(metadata->Timestamp, 1700000000);
  // Null reads as the member's empty value: 0 for a number and an empty text for the release date
  // below.
  EXPECT_EQ(metadata->AverageRating, 0);
  EXPECT_EQ(metadata->ReleaseDate, "");
  EXPECT_EQ(metadata->Expires, 1700003600);
  EXPECT_EQ(metadata->Channel, "The channel");
  EXPECT_EQ(metadata->Filename, "abc.mp4");
  ASSERT_EQ(metadata->Thumbnails.size(), 2u);
  // The sample gives no height, width or resolution for this thumbnail, so they end up as 0, 0 and
  // an empty text.
  EXPECT_EQ(metadata->Thumbnails[0],
            (VideoThumbnail{"0", "https://i.ytimg.com/vi/abc/0.jpg", -37, 0, 0, ""}));
  EXPECT_EQ(metadata->Thumbnails[1].Resolution, "1280x720");
  ASSERT_EQ(metadata->Formats.size(), 2u);
  const Format& audio = metadata->Formats[0];
  EXPECT_EQ(audio.FormatID, "140");
  EXPECT_EQ(audio.Asr, 44100);
  // Unlike the null rating above, a format's height keeps its null, so an audio format stays
  // distinct from one with height 0.
  EXPECT_TRUE(audio.Height.is_null());
  EXPECT_EQ(audio.Quality, 3);
  EXPECT_EQ(audio.DownloaderOptions.HTTPChunkSize, 10485760);
  EXPECT_EQ(audio.HTTPHeaders.UserAgent, "UA");
  EXPECT_EQ(audio.HTTPHeaders.AcceptLanguage, "en-us");
  EXPECT_EQ(audio.URL, "https://rr1.example/videoplayback?expire=1700003600&id=1");
  EXPECT_EQ(metadata->Formats[1].Height, 1080);
  EXPECT_EQ(metadata->Formats[1].Vbr, 4000.25);
}

TEST(VideoMetadataTest, aMemberOfAnotherKindFailsTheWholeRead) {
  // Text is not converted to a number, even when it holds only digits, and a count with a fraction
  // is refused. A wrong member deep inside formats fails the whole read too. 1e300 is a whole
  // number but far too large for a 64-bit integer; [1] is valid JSON but no object, and the last
  // text is cut off.
  for (const std::string text :
       {R"({"duration": "212"})", R"({"view_count": "12"})", R"({"view_count": 12.5})", R"({"title": 7})",
        R"({"timestamp": 1.5})", R"({"formats": [{"asr": "44100"}]})", R"({"formats": [{"filesize": 1.5}]})",
        R"({"thumbnails": {"url": "x"}})", R"({"tags": "a"})", R"({"duration": 1e300})", R"([1])", "{"}) {
    auto metadata = decodeVideoMetadata(text);
    EXPECT_FALSE(metadata) << text;
  }
  // The error has to name the member, so that a bad document can be traced to its cause.
  auto count = decodeVideoMetadata(R"({"like_count": 3.25})");
  ASSERT_FALSE(count);
  EXPECT_NE(count.error().text().find("\"like_count\""), std::string::npos) << count.error().text();
}

// yt-dlp writes counts it parsed from text as floats ("duration": 212.0),
// which must not keep a video from ever getting past its metadata.
TEST(VideoMetadataTest, integerMembersTakeWholeNumbersWrittenAsFloats) {
  // What counts is the value and not its spelling: 1.0e3 is whole and gives 1000, and -5.0 keeps
  // its sign. The rule also holds inside formats, downloader_options and thumbnails.
  auto metadata = decodeVideoMetadata(
      R"({"duration": 212.0, "view_count": 1.0e3, "timestamp": 1704153600.0, "expires": -5.0,)"
      R"( "formats": [{"asr": 44100.0, "filesize": 8681.0, "downloader_options": {"http_chunk_size": 1048576.0}}],)"
      R"( "thumbnails": [{"preference": -1.0, "width": 120.0}]})");
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_EQ(metadata->Duration, 212);
  EXPECT_EQ(metadata->ViewCount, 1000);
  EXPECT_EQ(metadata->Timestamp, 1704153600);
  EXPECT_EQ(metadata->Expires, -5);
  EXPECT_EQ(metadata->Formats.at(0).Asr, 44100);
  EXPECT_EQ(metadata->Formats.at(0).Filesize, 8681);
  EXPECT_EQ(metadata->Formats.at(0).DownloaderOptions.HTTPChunkSize, 1048576);
  EXPECT_EQ(metadata->Thumbnails.at(0).Preference, -1);
  EXPECT_EQ(metadata->Thumbnails.at(0).Width, 120);
}

TEST(VideoMetadataTest, aDurationWithAFractionIsRoundedToTheNearestSecond) {
  const std::vector<std::pair<std::string, int64_t>> cases{
      {"12.5", 13}, {"12.49", 12}, {"0.4", 0}, {"61.999", 62}, {"212", 212}};
  for (const auto& [duration, seconds] : cases) {
    auto metadata = decodeVideoMetadata(R"({"duration": )" + duration + "}");
    ASSERT_TRUE(metadata) << duration;
    EXPECT_EQ(metadata->Duration, seconds) << duration;
  }
}

TEST(VideoMetadataTest, uploadTimeTable) {
  struct Case {
    std::string json;
    base::TimePoint want;
  };
  // The expected dates are written with dashes, while yt-dlp's own dates in the table are eight
  // digits.
  auto date = [](std::string_view text) { return *base::parseDate(text); };
  // The order is a timestamp above zero, then release_date, then upload_date, then the zero time.
  // 86400 seconds are 24 hours after the epoch and beat the upload date. In the fourth row -5 is
  // no usable timestamp and the dashed release date is not in the eight-digit form, so the upload
  // date is taken. In the fifth, month 13 and a seven-digit date both fail, which leaves the zero
  // time rather than an error.
  const std::vector<Case> cases{
      {R"({"timestamp": 86400, "upload_date": "20240102"})", base::TimePoint(24h)},
      {R"({"timestamp": null, "release_date": null, "upload_date": "20240102"})", date("2024-01-02")},
      {R"({"timestamp": 0, "release_date": "20230501", "upload_date": "20240102"})", date("2023-05-01")},
      {R"({"timestamp": -5, "release_date": "2023-05-01", "upload_date": "20240102"})", date("2024-01-02")},
      {R"({"release_date": "20231340", "upload_date": "2024010"})", base::kZeroTime},
      {R"({})", base::kZeroTime},
  };
  for (const Case& c : cases) {
    auto metadata = decodeVideoMetadata(c.json);
    ASSERT_TRUE(metadata) << c.json;
    EXPECT_EQ(metadata->UploadTime(), c.want) << c.json;
  }
}

TEST(VideoMetadataTest, watchAndThumbnailAddressesUseTheirHosts) {
  // The ID alone is enough to build both addresses; nothing has to be decoded first. An argument
  // replaces the scheme and host, here with a local server, while the path stays the same.
  VideoMetadata metadata;
  metadata.ID = "abc-_1";
  EXPECT_EQ(metadata.URL(), "https://www.youtube.com/watch?v=abc-_1");
  EXPECT_EQ(metadata.ThumbnailURL(), "https://i.ytimg.com/vi/abc-_1/hqdefault.jpg");
  EXPECT_EQ(metadata.URL("http://127.0.0.1:8080"), "http://127.0.0.1:8080/watch?v=abc-_1");
  EXPECT_EQ(metadata.ThumbnailURL("http://127.0.0.1:8081"), "http://127.0.0.1:8081/vi/abc-_1/hqdefault.jpg");
}

// Leaving a member out is harmless because reading fills the gap with the same empty value. That
// is what makes the final comparison hold.
TEST(VideoMetadataTest, writingLeavesOutTheEmptyOptionalMembersAndReadsBackTheSame) {
  auto metadata = decodeVideoMetadata(kInfoJson);
  ASSERT_TRUE(metadata);
  nlohmann::ordered_json written = *metadata;
  const auto& video = written["formats"][1];
  // The second format never had abr, container or downloader_options, so none of them may appear
  // as 0, an empty text or an empty object. The first format had the options, and there they must
  // be kept.
  EXPECT_FALSE(video.contains("abr"));
  EXPECT_FALSE(video.contains("container"));
  EXPECT_FALSE(video.contains("downloader_options"));
  EXPECT_EQ(video["vbr"], 4000.25);
  EXPECT_TRUE(written["formats"][0].contains("downloader_options"));
  // The height was read as 0 because it was missing. Writing that 0 would claim a size the source
  // never gave.
  EXPECT_FALSE(written["thumbnails"][0].contains("height"));
  EXPECT_FALSE(written["thumbnails"][0].contains("resolution"));
  EXPECT_TRUE(written["thumbnails"][1].contains("width"));
  EXPECT_TRUE(written["timestamp"].is_number());
  auto again = decodeVideoMetadata(written.dump());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *metadata);
}

}  // namespace
}  // namespace downloader
