// The making under updpkg make and the maker's window: the checks a window makes before
// it starts, the rows it lists, and a cancel at any step, which leaves no file behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/pe/pe_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/updpkg/patch_maker.h"

namespace {

constexpr std::int64_t kOldTime = 1100000000;
constexpr std::int64_t kNewTime = 1200000000;

class PatchMaker : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    WriteFileBytes(work.file("upd.exe"), LoadPeFixture("package_a.exe"));
    Bytes changed = PatternBytes(30000, 1);
    changed[20000] ^= 0x5A;
    Put(oldDir, "a.dat", PatternBytes(30000, 1), kOldTime);
    Put(newDir, "a.dat", changed, kNewTime);
    Put(oldDir, "same.bin", PatternBytes(900, 4), kOldTime);
    Put(newDir, "same.bin", PatternBytes(900, 4), kNewTime);
    Put(newDir, "data/m1.map", PatternBytes(700, 5), kNewTime);
    Put(oldDir, "gone.dll", PatternBytes(600, 6), kOldTime);
  }

  static void Put(const TempFolder& folder, const std::string& name, const Bytes& bytes,
                  std::int64_t time) {
    std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
    WriteFileWithTime(folder.file(name), bytes, time);
  }

  MakeRequest Request() const {
    MakeRequest request;
    request.build.oldDir = oldDir.path();
    request.build.newDir = newDir.path();
    request.embed.output = work.file("patch.exe");
    request.embed.stub = work.file("upd.exe");
    request.undoOutput = work.file("undo.exe");
    request.removeAllOnFailure = true;
    return request;
  }

  TempFolder work;
  TempFolder oldDir;
  TempFolder newDir;
};

TEST_F(PatchMaker, ChecksTheFieldsBeforeItStarts) {
  struct Case {
    const char* name;
    std::string oldDir;
    std::string newDir;
    std::string output;
    std::string undo;
    MakeFailure failure;
  };
  std::filesystem::create_directories(newDir.file("bin"));
  const Case cases[] = {
      {"all well", oldDir.path(), newDir.path(), work.file("p.exe"), work.file("u.exe"),
       MakeFailure::None},
      {"no old folder", work.file("none"), newDir.path(), work.file("p.exe"), "",
       MakeFailure::OldFolder},
      {"no new folder", oldDir.path(), "", work.file("p.exe"), "", MakeFailure::NewFolder},
      {"no output", oldDir.path(), newDir.path(), "", "", MakeFailure::Output},
      {"the output in the old version", oldDir.path(), newDir.path(), oldDir.file("p.exe"), "",
       MakeFailure::OutputInside},
      {"the output below the new version", oldDir.path(), newDir.path(), newDir.file("bin/p.exe"),
       "", MakeFailure::OutputInside},
      {"the undo in the new version", oldDir.path(), newDir.path(), work.file("p.exe"),
       newDir.file("u.exe"), MakeFailure::OutputInside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeRequest request = Request();
    request.build.oldDir = c.oldDir;
    request.build.newDir = c.newDir;
    request.embed.output = c.output;
    request.undoOutput = c.undo;
    EXPECT_EQ(CheckMakeInputs(request), c.failure);
  }
}

TEST_F(PatchMaker, ListsEachRecordWithWhatItDoes) {
  const MakeResult result = MakePatcher(Request(), MakeProgress{});
  ASSERT_EQ(result.status, 0) << result.error;
  ASSERT_TRUE(result.tried && result.trial.passed);
  ASSERT_TRUE(result.undoMade && result.undoTrial.passed);
  bool changed = false, timeOnly = false, folder = false, retired = false;
  for (const MakeRow& row : result.rows) {
    SCOPED_TRACE(row.target + " " + row.source);
    if (row.target == "a.dat") {
      changed = true;
      EXPECT_EQ(row.source, "a.dat");
      EXPECT_EQ(row.newSize, 30000);
      // All but the changed block are taken as they are.
      EXPECT_GE(row.copied, 30000 - 64);
      EXPECT_LT(row.copied, 30000);
    } else if (row.target == "same.bin") {
      timeOnly = row.timeOnly;
    } else if (row.target == "data") {
      folder = row.folder && row.extended;
    } else if (row.target.empty()) {
      retired = row.source == "gone.dll" && row.extended;
    }
  }
  EXPECT_TRUE(changed && timeOnly && folder && retired);
}

// A build that refuses names lists each of them as a row, with why, in place of records;
// nothing is written and the error is the build's first refusal: the walk's, which refuses
// a name Windows cannot hold in either folder (the old one first), before the pairs of
// names Windows takes as one.
TEST_F(PatchMaker, ListsTheNamesTheBuildRefuses) {
  Put(newDir, "con.txt", PatternBytes(40, 7), kNewTime);
  Put(newDir, "Notes.txt", PatternBytes(41, 8), kNewTime);
  Put(newDir, "notes.txt", PatternBytes(42, 9), kNewTime);
  Put(oldDir, "old.", PatternBytes(43, 10), kOldTime);
  Put(newDir, "a.dat.", PatternBytes(44, 11), kNewTime);
  const MakeResult result = MakePatcher(Request(), MakeProgress{});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.failure, MakeFailure::Build);
  EXPECT_EQ(result.error, "the package cannot be built: " + oldDir.path() +
                              "/old.: Windows cannot hold the name old., a name ending in a dot "
                              "or a blank: Windows drops them, and the file would get another "
                              "name; rename it in " +
                              oldDir.path() + " and build again");
  struct Expected {
    const char* name;
    bool inOld;
    NameRefusal refusal;
    WindowsNameProblem problem;
  };
  // The walk of a folder meets its names in the order the folder gives them.
  const Expected expected[] = {
      {"old.", true, NameRefusal::WindowsCannotHold, WindowsNameProblem::TrailingDotOrBlank},
      {"a.dat.", false, NameRefusal::WindowsCannotHold, WindowsNameProblem::TrailingDotOrBlank},
      {"con.txt", false, NameRefusal::WindowsCannotHold, WindowsNameProblem::ReservedDevice},
      {"Notes.txt", false, NameRefusal::WindowsTwin, WindowsNameProblem::None},
      {"notes.txt", false, NameRefusal::WindowsTwin, WindowsNameProblem::None},
  };
  ASSERT_EQ(result.rows.size(), std::size(expected));
  std::vector<MakeRow> rows = result.rows;
  if (rows[1].target == "con.txt") {
    std::swap(rows[1], rows[2]);
  }
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const MakeRow& row = rows[i];
    EXPECT_EQ(row.target, expected[i].name);
    EXPECT_TRUE(row.refused);
    EXPECT_EQ(row.inOld, expected[i].inOld);
    EXPECT_EQ(row.refusal, expected[i].refusal);
    EXPECT_EQ(row.problem, expected[i].problem);
  }
  EXPECT_EQ(ListFolder(work.path()), std::vector<std::string>{"upd.exe"});
}

// A cancel is read at the next step; whatever the run had written by then goes.
TEST_F(PatchMaker, ACancelAtAnyStepLeavesNoFile) {
  struct Cancel {
    std::atomic<bool> flag{false};
    MakeStage at;
  };
  const MakeStage stages[] = {MakeStage::Build,     MakeStage::Embed,     MakeStage::Trial,
                              MakeStage::UndoBuild, MakeStage::UndoEmbed, MakeStage::UndoTrial};
  for (MakeStage stage : stages) {
    SCOPED_TRACE(static_cast<int>(stage));
    Cancel cancel;
    cancel.at = stage;
    MakeProgress progress;
    progress.context = &cancel;
    progress.cancel = &cancel.flag;
    progress.onStage = [](void* context, MakeStage now, double) {
      auto* c = static_cast<Cancel*>(context);
      if (now == c->at) {
        c->flag.store(true);
      }
    };
    const MakeResult result = MakePatcher(Request(), progress);
    EXPECT_EQ(result.failure, MakeFailure::Cancelled) << result.error;
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(ListFolder(work.path()), std::vector<std::string>{"upd.exe"});
  }
}

}  // namespace
