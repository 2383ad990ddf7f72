/*
 * Tests how a Manifest is written as YAML and read back: the exact layout, the quoting of texts
 * that YAML would take for another type, times with fractions and offsets, and the errors on
 * malformed input. Tests either compare the text from Marshal or pass text to UnmarshalManifest
 * and compare the fields. The written time depends on the process time zone, so the fixture sets
 * TZ before each test.
 */
#include "packer/manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>

#include "base/time_text.h"
#include "support/temp_dir.h"

namespace packer {
namespace {

using namespace std::chrono_literals;

// 2026-03-01T14:05:09Z
constexpr base::TimePoint kMarch1{std::chrono::seconds(1772373909)};

class ManifestTest : public ::testing::Test {
 protected:
  // Puts the zone back to UTC even after the test that switches to Asia/Kolkata, so the order of
  // tests doesn't matter. The C library rereads TZ on tzset.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(ManifestTest, marshalWritesTheFixedLayoutWithQuotedVersion) {
  // The 500 ms must come out as ".5", with trailing zeros dropped. A bare 1.0 would read as a
  // number, so the version is quoted, while v0.4.2 can only be text and stays plain.
  Manifest m{"1.0", "v0.4.2", kMarch1 + 500ms, {}};
  m.AddFile("abc.mp4", 1234, "sha256:" + std::string(64, 'a'));
  m.AddFile("abc.info.json", 56, "sha256:" + std::string(64, 'b'));
  auto yaml = m.Marshal();
  ASSERT_TRUE(yaml) << yaml.error().text();
  EXPECT_EQ(*yaml,
            "version: \"1.0\"\n"
            "appVersion: v0.4.2\n"
            "createdAt: 2026-03-01T14:05:09.5Z\n"
            "files:\n"
            "    - path: abc.mp4\n"
            "      size: 1234\n"
            "      checksum: sha256:" +
                std::string(64, 'a') +
                "\n"
                "    - path: abc.info.json\n"
                "      size: 56\n"
                "      checksum: sha256:" +
                std::string(64, 'b') + "\n");
}

TEST_F(ManifestTest, marshalLeavesOutEmptyAppVersionAndWritesEmptyList) {
  Manifest m{"1.0", "", kMarch1, {}};
  auto yaml = m.Marshal();
  ASSERT_TRUE(yaml);
  EXPECT_EQ(*yaml, "version: \"1.0\"\ncreatedAt: 2026-03-01T14:05:09Z\nfiles: []\n");
}

TEST_F(ManifestTest, textsThatReadAsOtherTypesAreQuotedAndComeBackAsTexts) {
  Manifest m{"1.0", "2", kMarch1, {}};
  // Left unquoted, these would read as a boolean, a null, numbers, an empty value, a date, a
  // mapping, a list item or a comment. The last name is the counterexample that must stay
  // unquoted.
  for (const char* name :
       {"true", "null", "1e5", "0x1F", "", "2026-01-02", "a: b", "- x", "#hash", "plain.mp4"}) {
    m.AddFile(name, 1, "sha256:x");
  }
  auto yaml = m.Marshal();
  ASSERT_TRUE(yaml);
  EXPECT_NE(yaml->find("appVersion: \"2\"\n"), std::string::npos) << *yaml;
  EXPECT_NE(yaml->find("path: plain.mp4\n"), std::string::npos) << *yaml;
  auto back = UnmarshalManifest(*yaml);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->AppVersion, "2");
  EXPECT_EQ(back->Files, m.Files);
}

// Unescaped, line breaks and carriage returns would be folded into other white space, and blanks
// at either end would be trimmed, so these texts survive only inside quotes with escapes.
TEST_F(ManifestTest, textsWithControlCharactersComeBackAsWritten) {
  Manifest m{"1.0\r", "", kMarch1, {}};
  for (const char* name : {"a.mp4\r", "line\nbreak", "tab\there", "\x15x", "\x7f", " lead", "trail "}) {
    m.AddFile(name, 1, "sha256:x");
  }
  auto back = UnmarshalManifest(*m.Marshal());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->Version, m.Version);
  auto paths = [](const Manifest& manifest) {
    std::vector<std::string> out;
    for (const FileInfo& f : manifest.Files) out.push_back(f.Path);
    return out;
  };
  EXPECT_EQ(paths(*back), paths(m));
}

TEST_F(ManifestTest, roundTripKeepsTheInstantToTheNanosecond) {
  // 5 << 32 is 21474836480, which doesn't fit in 32 bits, so a size narrowed on the way would not
  // compare equal. The nine fraction digits do the same for the time.
  Manifest m{"1.0", "1.2.3", kMarch1 + 123456789ns, {{"a.webm", int64_t{5} << 32, "sha256:ab"}}};
  auto back = UnmarshalManifest(*m.Marshal());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Version, "1.0");
  EXPECT_EQ(back->CreatedAt, m.CreatedAt);
  EXPECT_EQ(back->Files, m.Files);
}

TEST_F(ManifestTest, createdAtCarriesTheLocalOffset) {
  // Kolkata is 5 hours 30 minutes ahead, so 14:05:09Z is written as 19:35:09+05:30. Reading has to
  // take the offset off again to reach the same instant.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  Manifest m{"1.0", "", kMarch1 + 120ms, {}};
  auto yaml = m.Marshal();
  ASSERT_TRUE(yaml);
  EXPECT_NE(yaml->find("createdAt: 2026-03-01T19:35:09.12+05:30\n"), std::string::npos) << *yaml;
  auto back = UnmarshalManifest(*yaml);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CreatedAt, m.CreatedAt);
}

// Unknown keys appear both at the top level and inside a file entry. The text has no appVersion,
// which must read as empty and not as an error.
TEST_F(ManifestTest, readingIgnoresUnknownKeys) {
  auto m = UnmarshalManifest(
      "version: \"1.0\"\nextra: {a: 1}\ncreatedAt: 2026-03-01T14:05:09Z\n"
      "files:\n    - path: x.mp4\n      size: 3\n      checksum: c\n      note: hi\n");
  ASSERT_TRUE(m) << m.error().text();
  ASSERT_EQ(m->Files.size(), 1u);
  EXPECT_EQ(m->Files[0], (FileInfo{"x.mp4", 3, "c"}));
  EXPECT_EQ(m->AppVersion, "");
}

TEST_F(ManifestTest, malformedDocumentsFail) {
  // One case each for broken YAML syntax, a size that is not a number and a time that is not a
  // timestamp.
  EXPECT_FALSE(UnmarshalManifest("version: [unclosed\n"));
  EXPECT_FALSE(UnmarshalManifest("files:\n    - path: a\n      size: lots\n"));
  EXPECT_FALSE(UnmarshalManifest("createdAt: yesterday\n"));
}

TEST_F(ManifestTest, metadataAndMediaFilesSplitByJsonExtensionInAnyCase) {
  Manifest m;
  m.AddFile("abc.mp4", 1, "");
  m.AddFile("abc.info.JSON", 2, "");
  m.AddFile("abc.m4a", 3, "");
  // A second JSON file is not the metadata file, since the first in list order wins, but it
  // doesn't count as media either.
  m.AddFile("second.json", 4, "");
  ASSERT_TRUE(m.MetadataFile());
  EXPECT_EQ(m.MetadataFile()->Path, "abc.info.JSON");
  auto media = m.MediaFiles();
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0].Path, "abc.mp4");
  EXPECT_EQ(media[1].Path, "abc.m4a");
  EXPECT_FALSE(Manifest{}.MetadataFile());
  EXPECT_TRUE(Manifest{}.MediaFiles().empty());
}

TEST_F(ManifestTest, readManifestReportsAMissingFile) {
  testing_support::TempDir dir;
  auto m = ReadManifest(dir / "manifest.yml");
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().text().find("no such file"), std::string::npos) << m.error().text();
}

}  // namespace
}  // namespace packer
