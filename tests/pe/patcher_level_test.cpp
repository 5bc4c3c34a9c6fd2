// --admin of make and embed: the patcher's manifest asks for administrator rights
// (requireAdministrator) and is otherwise the stub's, byte for byte; without it the patcher
// asks for the rights of whoever starts it, as it always did. list and check say which.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/pe/pe_fixture.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_manifest.h"
#include "tools/pe/pe_resources.h"

namespace {

class PatcherLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    stub = LoadPeFixture("as_invoker.exe");
    WriteFileBytes(work.file("upd.exe"), stub);
    // A patcher made with --admin, as an author might take for a stub.
    Bytes elevated;
    ASSERT_TRUE(
        SetProgramLevel(stub.data(), stub.size(), kLevelRequireAdministrator, &elevated).ok());
    WriteFileBytes(work.file("admin_stub.exe"), elevated);
    WriteFileBytes(work.file("bare_stub.exe"), LoadPeFixture("package_a.exe"));
    asInvoker = ReadFileBytes(PeFixturePath("as_invoker.manifest"));
    administrator = ReadFileBytes(PeFixturePath("administrator.manifest"));
    for (const char* folder : {"old", "new"}) {
      ASSERT_EQ(::mkdir(work.file(folder).c_str(), 0755), 0);
    }
    Bytes changed = PatternBytes(6000, 5);
    changed[3000] ^= 0x55;
    WriteFileWithTime(work.file("old/data.bin"), PatternBytes(6000, 5), 900000000);
    WriteFileWithTime(work.file("new/data.bin"), changed, 1000000000);
    WriteFileWithTime(work.file("new/new.txt"), PatternBytes(300, 6), 1000000000);
    ASSERT_EQ(Updpkg("build old new -o patch.upk").status, 0);
  }

  CommandResult Updpkg(const std::string& arguments) {
    return RunShellCommand("LC_ALL=C '" UPDPKG_BINARY "' " + arguments, work.path());
  }

  // `program` with its manifest's bytes replaced by `manifest`, by the resource editor.
  static Bytes WithManifest(const Bytes& program, const Bytes& manifest) {
    Bytes out;
    EXPECT_TRUE(EditPeResources(program.data(), program.size(),
                                {{PeEditKind::kReplace, "#24", "#1", 0, manifest.data(),
                                  static_cast<std::uint32_t>(manifest.size())}},
                                &out)
                    .ok());
    return out;
  }

  TempFolder work;
  Bytes stub;
  Bytes asInvoker;      // the manifest text as the build writes it
  Bytes administrator;  // the same with requireAdministrator, written by CMake
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct LevelCase {
  const char* name;
  const char* command;    // OUT names each patcher's file
  const char* reference;  // the same without --admin, from the asInvoker stub
  std::vector<const char*> patchers;
  bool admin;  // what the patchers must ask for
};

void PrintTo(const LevelCase& row, std::ostream* out) {
  *out << row.name;
}

const LevelCase kLevels[] = {
    {"MakeAdmin",
     "make old new -o OUT.exe --stub upd.exe --admin",
     "make old new -o OUT.exe --stub upd.exe",
     {"OUT.exe"},
     true},
    {"MakeAdminFirst",
     "make --admin old new --stub upd.exe -o OUT.exe",
     "make old new -o OUT.exe --stub upd.exe",
     {"OUT.exe"},
     true},
    // The undo puts the old files back where the patch wrote: it needs the same rights.
    {"MakeAdminWithItsUndo",
     "make old new -o OUT.exe --undo OUT_undo.exe --stub upd.exe --admin",
     "make old new -o OUT.exe --undo OUT_undo.exe --stub upd.exe",
     {"OUT.exe", "OUT_undo.exe"},
     true},
    // With a title the version block names the patcher's file: both go by one name, each in
    // a folder of its own.
    {"EmbedAdmin",
     "embed patch.upk -o OUT/patch.exe --stub upd.exe --admin --title Fern",
     "embed patch.upk -o OUT/patch.exe --stub upd.exe --title Fern",
     {"OUT/patch.exe"},
     true},
    {"MakeWithout",
     "make old new -o OUT.exe --stub upd.exe",
     "make old new -o OUT.exe --stub upd.exe",
     {"OUT.exe"},
     false},
    // A patcher made with --admin, taken as the stub, does not pass its elevation on.
    {"AdminStubWithout",
     "make old new -o OUT.exe --stub admin_stub.exe",
     "make old new -o OUT.exe --stub upd.exe",
     {"OUT.exe"},
     false},
    {"AdminStubWithAdmin",
     "embed patch.upk -o OUT.exe --stub admin_stub.exe --admin",
     "embed patch.upk -o OUT.exe --stub upd.exe",
     {"OUT.exe"},
     true},
};

class PatcherLevelOf : public PatcherLevel, public ::testing::WithParamInterface<LevelCase> {};

std::string Named(const char* command, const std::string& out) {
  std::string text = command;
  for (std::size_t at = text.find("OUT"); at != std::string::npos; at = text.find("OUT", at)) {
    text.replace(at, 3, out);
  }
  return text;
}

// Read back from the written file: the level, the manifest's bytes (those of the stub
// with the one attribute changed) and everything else, which is what the same command
// without --admin writes.
TEST_P(PatcherLevelOf, ManifestAsksForTheLevelAndTheRestIsUnchanged) {
  const LevelCase& c = GetParam();
  ::mkdir(work.file("admin").c_str(), 0755);
  ::mkdir(work.file("plain").c_str(), 0755);
  const CommandResult made = Updpkg(Named(c.command, "admin"));
  ASSERT_EQ(made.status, 0) << made.err;
  const CommandResult reference = Updpkg(Named(c.reference, "plain"));
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(made.out.find("asks for administrator rights") != std::string::npos, c.admin)
      << made.out;
  for (const char* patcher : c.patchers) {
    SCOPED_TRACE(patcher);
    const Bytes written = ReadFileBytes(work.file(Named(patcher, "admin")));
    const ProgramLevel level = ReadProgramLevel(written.data(), written.size());
    EXPECT_TRUE(level.manifest && level.found);
    EXPECT_EQ(level.level, c.admin ? "requireAdministrator" : "asInvoker");
    EXPECT_EQ(level.language, 0);
    EXPECT_EQ(ResourceBytes(written, "24", "1", 0), c.admin ? administrator : asInvoker);
    const Bytes plain = ReadFileBytes(work.file(Named(patcher, "plain")));
    EXPECT_EQ(ResourceBytes(plain, "24", "1", 0), asInvoker);
    if (c.admin) {
      EXPECT_TRUE(WithManifest(written, asInvoker) == plain);
    } else {
      EXPECT_TRUE(written == plain);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PatcherLevelOf, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelCase>& row) {
                           return std::string(row.param.name);
                         });

// Without --admin the stub's manifest is not touched: the patcher is the one embedding the
// package alone has always made.
TEST_F(PatcherLevel, WithoutAdminThePatcherIsThePackageAloneInTheStub) {
  ASSERT_EQ(Updpkg("build old new -o fixed.upk --fixed-only --no-sums").status, 0);
  ASSERT_EQ(Updpkg("embed fixed.upk -o plain.exe --stub upd.exe").status, 0);
  const Bytes package = ReadFileBytes(work.file("fixed.upk"));
  Bytes expected;
  ASSERT_TRUE(EmbedPackageResource(stub.data(), stub.size(), package.data(),
                                   static_cast<std::uint32_t>(package.size()), &expected)
                  .ok());
  EXPECT_TRUE(ReadFileBytes(work.file("plain.exe")) == expected);
}

struct Refusal {
  const char* name;
  const char* command;
  int status;
  const char* message;
};

void PrintTo(const Refusal& row, std::ostream* out) {
  *out << row.name;
}

const Refusal kRefusals[] = {
    {"MakeWithAStubWithoutManifest", "make old new -o out.exe --stub bare_stub.exe --admin", 3,
     "the stub bare_stub.exe cannot ask for administrator rights (--admin): the program carries "
     "no manifest"},
    {"EmbedWithAStubWithoutManifest", "embed patch.upk -o out.exe --stub bare_stub.exe --admin", 3,
     "the stub bare_stub.exe cannot ask for administrator rights (--admin): the program carries "
     "no manifest"},
    {"Build", "build old new -o other.upk --admin", 2,
     "updpkg build: --admin is an option of make"},
    {"List", "list --admin patch.upk", 2, "updpkg list: --admin is an option of make"},
    {"Check", "check patch.upk --admin", 2, "updpkg check: --admin is an option of make"},
    {"Verify", "verify patch.upk old --admin", 2, "updpkg verify: --admin is an option of make"},
    {"Extract", "extract upd.exe -o out.upk --admin", 2,
     "updpkg extract: --admin is an option of make"},
};

class PatcherLevelRefused : public PatcherLevel, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PatcherLevelRefused, MessageStatusAndNothingWritten) {
  const Refusal& c = GetParam();
  const std::vector<std::string> before = ListFolder(work.path());
  const CommandResult result = Updpkg(c.command);
  EXPECT_EQ(result.status, c.status);
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(ListFolder(work.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatcherLevelRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& row) {
                           return std::string(row.param.name);
                         });

struct ShownCase {
  const char* name;
  // The patcher's manifest: the build's text with the first pair replaced; an empty
  // `from` takes the manifest out.
  const char* from;
  const char* to;
  const char* line;  // list's and check's
  const char* json;  // the value of "execution_level"
};

void PrintTo(const ShownCase& row, std::ostream* out) {
  *out << row.name;
}

const char kElement[] = "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>";

const ShownCase kShown[] = {
    {"RequireAdministrator", "\"asInvoker\"", "\"requireAdministrator\"",
     "runs as: administrator (requireAdministrator)", "\"requireAdministrator\""},
    {"AsInvoker", "\"asInvoker\"", "\"asInvoker\"", "runs as: the user who starts it (asInvoker)",
     "\"asInvoker\""},
    {"HighestAvailable", "\"asInvoker\"", "\"highestAvailable\"",
     "runs as: the user who starts it, with the highest rights that user can have "
     "(highestAvailable)",
     "\"highestAvailable\""},
    {"UnknownLevel", "\"asInvoker\"", "\"root\x01\"",
     "runs as: an execution level Windows does not know (root\\x01)", "\"root\\\\x01\""},
    {"NoLevel", kElement, "", "runs as: not said (the manifest names no execution level", "null"},
    {"TwoElements", kElement,
     "<requestedExecutionLevel level=\"asInvoker\"/><requestedExecutionLevel level=\"asInvoker\"/>",
     "runs as: cannot be told (2 requestedExecutionLevel elements)", "null"},
    {"NoManifest", "", "", "runs as: not said (no manifest: Windows guesses by the file's name)",
     "null"},
};

class PatcherLevelShown : public PatcherLevel, public ::testing::WithParamInterface<ShownCase> {};

// One line, after the title in list and first in check, and a JSON member; the exit status
// is the package's alone.
TEST_P(PatcherLevelShown, ListAndCheckSayWhatTheManifestAsksFor) {
  const ShownCase& c = GetParam();
  ASSERT_EQ(Updpkg("embed patch.upk -o patch.exe --stub upd.exe").status, 0);
  const Bytes patcher = ReadFileBytes(work.file("patch.exe"));
  Bytes shown;
  if (std::string(c.from).empty()) {
    ASSERT_TRUE(EditPeResources(patcher.data(), patcher.size(),
                                {{PeEditKind::kRemove, "#24", "#1", 0, nullptr, 0}}, &shown)
                    .ok());
  } else {
    const std::string text =
        Replaced(std::string(asInvoker.begin(), asInvoker.end()), c.from, c.to);
    shown = WithManifest(patcher, Bytes(text.begin(), text.end()));
  }
  WriteFileBytes(work.file("shown.exe"), shown);
  const CommandResult list = Updpkg("list shown.exe");
  EXPECT_EQ(list.status, 0) << list.err;
  const std::size_t title = list.out.find("title: ");
  ASSERT_EQ(title, 0u) << list.out;
  const std::size_t next = list.out.find('\n') + 1;
  EXPECT_EQ(list.out.compare(next, std::strlen(c.line), c.line), 0) << list.out;
  const CommandResult check = Updpkg("check shown.exe");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out.compare(0, std::strlen(c.line), c.line), 0) << check.out;
  const CommandResult json = Updpkg("list --json shown.exe");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(std::string("\"title\": null, \"execution_level\": ") + c.json + ","),
            std::string::npos)
      << json.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PatcherLevelShown, ::testing::ValuesIn(kShown),
                         [](const ::testing::TestParamInfo<ShownCase>& row) {
                           return std::string(row.param.name);
                         });

// A package file has no manifest: no line, and null.
TEST_F(PatcherLevel, APackageFileSaysNothingOfRights) {
  EXPECT_EQ(Updpkg("list patch.upk").out.find("runs as:"), std::string::npos);
  EXPECT_EQ(Updpkg("check patch.upk").out.find("runs as:"), std::string::npos);
  EXPECT_NE(Updpkg("list --json patch.upk").out.find("\"execution_level\": null"),
            std::string::npos);
}

}  // namespace
