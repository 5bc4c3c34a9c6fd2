// Hostile and broken packages through the real engine: each refused record fails with its
// own clear message and the continue prompt, the others are restored, nothing is written
// outside the start folder, and nothing crashes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "tests/reliability/hostile_packages.h"
#include "tests/support/package_builder.h"

namespace {

class HostilePackage : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostilePackage, RefusedWithItsMessageAndNothingWrittenOutside) {
  World world;
  const HostileCase c = HostileCases(world.outside())[GetParam()];
  const RunOutcome outcome = world.Run(c.package, {});
  ASSERT_TRUE(outcome.completed) << outcome.problem;

  std::vector<Box> expected = c.boxes;
  expected.push_back(FinalBox(false));
  ASSERT_EQ(outcome.boxes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(outcome.boxes[i], expected[i])
        << "box " << i << ": shown " << Describe(outcome.boxes[i]) << ", expected "
        << Describe(expected[i]);
  }
  EXPECT_EQ(outcome.attempted, c.attempted);
  EXPECT_EQ(outcome.failed, static_cast<std::int32_t>(c.boxes.size() / 2));
  EXPECT_TRUE(world.OutsideUntouched()) << "a file outside the start folder changed";
  std::vector<std::string> written = c.written;
  std::sort(written.begin(), written.end());
  EXPECT_EQ(ListFolder(world.start()), written);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePackage,
                         ::testing::Range<std::size_t>(0, HostileCaseCount()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return HostileCaseName(param.param);
                         });

// A source of nearly 2 GiB (a sparse file) passes its checks; under a 1 GiB address-space
// limit its images cannot be had, so the record streams, through both ways, and a file
// size limit (standing for a full disk) stops the stream at 64 MiB: no memory box, no
// crash, no offset that wraps, the source back under its own name. The sanitizers
// reserve far more address space than that, so their build cannot take the limit.
TEST(HostileSizes, SourceNear2GiBStreamsAndAFullDiskTakesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
  for (bool imagesFirst : {true, false}) {
    SCOPED_TRACE(imagesFirst ? "images first" : "streams");
    World world;
    constexpr std::int32_t kSourceSize = INT32_MAX - 100000;
    const std::string source = world.In("big.dat");
    WriteFileBytes(source, {});
    ASSERT_EQ(::truncate(source.c_str(), kSourceSize), 0);
    TestRecord record;
    record.target = "big.dat";
    record.source = "big.dat";
    record.sourceSize = kSourceSize;
    record.newSize = INT32_MAX - 50;
    record.newTime = 1100000000;
    // One copy op fills the whole target from the source and its zero margin.
    record.ops = {Copy(INT32_MAX - 50)};
    struct stat info;
    ASSERT_EQ(::stat(source.c_str(), &info), 0);
    record.sourceTime = static_cast<std::int32_t>(info.st_mtime);
    ChildLimits limits;
    limits.addressSpace = std::int64_t{1} << 30;
    limits.fileSize = std::int64_t{64} << 20;
    limits.imagesFirst = imagesFirst;
    const RunOutcome outcome = world.Run(EncodePackage({record}), {}, limits);
    ASSERT_TRUE(outcome.completed) << outcome.problem;
    ASSERT_EQ(outcome.boxes.size(), 2u);
    EXPECT_EQ(outcome.boxes[0], ContinueBox()) << Describe(outcome.boxes[0]);
    EXPECT_EQ(outcome.boxes[1], FinalBox(false));
    struct stat back;
    ASSERT_EQ(::stat(source.c_str(), &back), 0) << "the source is not back under its own name";
    EXPECT_EQ(back.st_size, kSourceSize);
    EXPECT_FALSE(FileExists(world.In("$ig.dat")));
    EXPECT_TRUE(world.OutsideUntouched());
  }
#endif
}

}  // namespace
