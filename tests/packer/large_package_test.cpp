#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/fake_clock.h"
#include "packer/package.h"
#include "support/temp_dir.h"

namespace packer {
namespace {

using ::testing::HasSubstr;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class LargePackageTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  base::FakeClock clock;

  std::filesystem::path media(const std::string& name, const std::string& content) {
    return dir.write("media/" + name, content);
  }
};

// Entries and the whole archive past 4 GiB need ZIP64 records; a sparse
// input keeps the disk cost to the archive itself.
TEST_F(LargePackageTest, entriesPastFourGibibytesStayReadable) {
  constexpr int64_t kBig = (int64_t{9} << 29) + 3;  // 4.5 GiB and a bit
  auto big = dir / "media" / "big.mp4";
  std::filesystem::create_directories(big.parent_path());
  { std::ofstream(big) << ""; }
  std::filesystem::resize_file(big, kBig);
  auto small = media("small.json", "{}");
  auto pkg = NewPackage(dir / "uploads", "big.zip", clock);
  ASSERT_TRUE(pkg);
  ASSERT_TRUE(pkg->PackFile(big, kBig, "sha256:big"));
  ASSERT_TRUE(pkg->PackFile(small, 2, "sha256:small"));
  ASSERT_TRUE(pkg->Close());
  std::string listing = run("zipinfo " + pkg->Path().string());
  EXPECT_THAT(listing, HasSubstr(std::to_string(kBig) + " bx stor"));
  EXPECT_THAT(listing, HasSubstr("small.json"));
  // The entry behind the big one is found only through 64-bit offsets.
  EXPECT_EQ(run("unzip -p " + pkg->Path().string() + " small.json"), "{}");
}

}  // namespace
}  // namespace packer
