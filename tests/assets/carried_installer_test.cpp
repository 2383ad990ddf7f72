// The desktop program carries the update installer this build made, and
// the copy it writes out is that program, ready to run.
#include <gtest/gtest.h>

#include "assets/carried_copies.h"
#include "base/proc/run.h"
#include "support/temp_dir.h"

namespace assets {
namespace {

TEST(CarriedInstallerTest, theCopyWrittenOutIsTheBuiltInstaller) {
  testing_support::TempDir dir;
  CarriedCopies copies([&]() -> base::Result<std::filesystem::path> { return dir / "tmp"; },
                       {DenoExecutable(), ZentriupdateExecutable(), IconPNG()}, base::log::Logger());
  base::Result<Binary> installer = copies.InitZentriupdate();
  ASSERT_TRUE(installer) << installer.error().text();

  std::string written = testing_support::TempDir::read(installer->Path());
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written == testing_support::TempDir::read(ZS_BUILT_ZENTRIUPDATE))
      << "the copy differs from " << ZS_BUILT_ZENTRIUPDATE;

  proc::Options options;
  options.program = installer->Path();
  options.args = {"--help"};
  proc::RunOutput help = proc::run(base::Context::background(), std::move(options));
  EXPECT_TRUE(help.status) << help.standardError;
  EXPECT_NE(help.standardOutput.find("--wait-pid"), std::string::npos) << help.standardOutput;
  EXPECT_TRUE(copies.DestroyInitializedBinaries());
}

}  // namespace
}  // namespace assets
