// The hostile packages given to the upd program as package files: a malformed file is
// refused whole before anything is touched (exit 66, with the reason), a well-formed one
// with hostile names runs and refuses those records (exit 1); nothing is ever written
// outside the start folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reliability/hostile_packages.h"
#include "tests/reliability/upd_process.h"

namespace {

class HostileUpd : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileUpd, RefusedWithAClearMessageAndNothingWrittenOutside) {
  World world;
  const HostileCase c = HostileCases(world.outside())[GetParam()];
  TempFolder elsewhere;
  const std::string packagePath = elsewhere.file("hostile.upk");
  WriteFileBytes(packagePath, c.package);

  UpdProcess process = StartUpd({"--package", packagePath, "--dir", world.start()});
  const Finished finished = DriveUpd(&process, [](const std::string&) { return ""; });
  ASSERT_TRUE(finished.exited) << finished.printed;

  std::vector<std::string> written = c.written;
  if (c.malformed) {
    EXPECT_EQ(finished.status, 66) << finished.printed;
    EXPECT_NE(finished.printed.find("not a well-formed package"), std::string::npos)
        << finished.printed;
    written.clear();  // refused whole: not even the good records ran
  } else {
    EXPECT_EQ(finished.status, c.boxes.empty() ? 0 : 1) << finished.printed;
  }
  EXPECT_TRUE(world.OutsideUntouched()) << "a file outside the start folder changed";
  std::sort(written.begin(), written.end());
  EXPECT_EQ(ListFolder(world.start()), written);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileUpd, ::testing::Range<std::size_t>(0, HostileCaseCount()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return HostileCaseName(param.param);
                         });

}  // namespace
