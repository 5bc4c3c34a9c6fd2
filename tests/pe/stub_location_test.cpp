// embed and make without --stub: updpkg copied into the layouts of the installed kit, the
// Windows kit and the build tree finds the restorer program where each puts it, and says
// where it looked and how to get one when none is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/pe/pe_fixture.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"

namespace {

struct Layout {
  const char* name;
  const char* tool;                 // where updpkg is put
  std::vector<const char*> stubs;   // where the stub (package_a.exe) is put
  const char* otherStub;            // where another stub (unstripped.exe) is put, or null
  const char* chosen;               // the stub that must be taken; null: none is found
  std::vector<const char*> looked;  // the places the refusal must name
};

void PrintTo(const Layout& row, std::ostream* out) {
  *out << row.name;
}

const Layout kLayouts[] = {
    {"WindowsKit", "kit/updpkg", {"kit/upd.exe"}, nullptr, "kit/upd.exe", {}},
    {"InstalledKit", "usr/bin/updpkg", {"usr/lib/upd/upd.exe"}, nullptr, "usr/lib/upd/upd.exe", {}},
    {"BuildTree",
     "build/host/tools/updpkg/updpkg",
     {"build/win32/app/win32/upd.exe"},
     nullptr,
     "build/win32/app/win32/upd.exe",
     {}},
    {"BesideComesFirst",
     "usr/bin/updpkg",
     {"usr/lib/upd/upd.exe"},
     "usr/bin/upd.exe",
     "usr/bin/upd.exe",
     {}},
    {"NoneInTheBuildTree",
     "build/host/tools/updpkg/updpkg",
     {"build/host/upd.exe", "build/win32/upd.exe"},
     nullptr,
     nullptr,
     {"build/host/tools/updpkg/upd.exe", "build/win32/app/win32/upd.exe"}},
    // lib/upd/ is a place of the installed kit only: beside a tool outside bin/ it is no
    // place to look.
    {"LibOnlyBesideBin",
     "opt/tools/updpkg",
     {"opt/lib/upd/upd.exe"},
     nullptr,
     nullptr,
     {"opt/tools/upd.exe"}},
};

void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

void Place(const std::string& path, const Bytes& bytes, mode_t mode) {
  MakeFolders(path);
  WriteFileBytes(path, bytes);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class DefaultStub : public ::testing::TestWithParam<Layout> {};

TEST_P(DefaultStub, FoundWhereTheLayoutPutsItOrNamedPlacesAndAWay) {
  UPD_REQUIRE_PE_FIXTURES();
  const Layout& layout = GetParam();
  TempFolder root;
  // A copy, not a link: updpkg looks near the program file it runs from.
  Place(root.file(layout.tool), ReadFileBytes(UPDPKG_BINARY), 0755);
  for (const char* stub : layout.stubs) {
    Place(root.file(stub), LoadPeFixture("package_a.exe"), 0644);
  }
  if (layout.otherStub != nullptr) {
    Place(root.file(layout.otherStub), LoadPeFixture("unstripped.exe"), 0644);
  }
  const Bytes package =
      EncodePackage({BlockRecord("new.txt", PatternBytes(300, 6), 1000000000, "", {}, 0)});
  WriteFileBytes(root.file("patch.upk"), package);

  const CommandResult run = RunShellCommand(
      ShellQuote(root.file(layout.tool)) + " embed patch.upk -o patch.exe", root.path());
  if (layout.chosen != nullptr) {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(root.file(layout.chosen) + " with a package"), std::string::npos)
        << run.out;
    // The very program that naming the stub makes.
    const CommandResult named = RunShellCommand(ShellQuote(root.file(layout.tool)) +
                                                    " embed patch.upk -o named.exe --stub " +
                                                    ShellQuote(root.file(layout.chosen)),
                                                root.path());
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadFileBytes(root.file("patch.exe")), ReadFileBytes(root.file("named.exe")));
    return;
  }
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(FileExists(root.file("patch.exe")));
  std::string expected = "no upd.exe where updpkg looks for one:";
  for (const char* place : layout.looked) {
    expected += "\n  " + root.file(place);
  }
  EXPECT_NE(run.err.find(expected + "\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("cmake --preset win32 && cmake --build --preset win32 --target upd"),
            std::string::npos)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DefaultStub, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
