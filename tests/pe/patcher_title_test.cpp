// --title of embed and make: the patcher carries the product's name in code page 932 as
// its resource "RCTITLE", which the restorer takes; without it the patcher is exactly what
// embedding the package alone makes, whatever title the stub carried.
#include <gtest/gtest.h>

#include "restore/restore_state.h"
#include "tests/pe/pe_fixture.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"

namespace {

class PatcherTitle : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    stub = LoadPeFixture("package_a.exe");
    WriteFileBytes(work.file("upd.exe"), stub);
    package = EncodePackage({BlockRecord("new.txt", PatternBytes(300, 6), 1000000000, "", {}, 0)});
    WriteFileBytes(work.file("patch.upk"), package);
    ::mkdir(work.file("old").c_str(), 0755);
    ::mkdir(work.file("new").c_str(), 0755);
    WriteFileWithTime(work.file("new/new.txt"), PatternBytes(300, 6), 1000000000);
  }

  // The title is given as a UTF-8 terminal gives it.
  CommandResult Updpkg(const std::string& arguments) {
    return RunShellCommand("LC_ALL=C '" UPDPKG_BINARY "' " + arguments, work.path());
  }

  // The patcher that embedding the package alone makes of `program`, by the library.
  Bytes PlainPatcher(const Bytes& program) const {
    Bytes output;
    EXPECT_TRUE(EmbedPackageResource(program.data(), program.size(), package.data(),
                                     static_cast<std::uint32_t>(package.size()), &output)
                    .ok());
    return output;
  }

  TempFolder work;
  Bytes stub;
  Bytes package;
};

bool HasTitle(const Bytes& program) {
  for (const std::string& line : ResourceListing(program)) {
    if (line.rfind("RCTITLE ", 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) {
    result += text;
  }
  return result;
}

struct TitleCase {
  const char* name;
  std::string given;   // UTF-8
  std::string stored;  // code page 932, written out by hand
};

void PrintTo(const TitleCase& row, std::ostream* out) {
  *out << row.name;
}

const TitleCase kTitles[] = {
    {"Ascii", "Fern Editor 2", "Fern Editor 2"},
    {"Japanese", u8"羊歯エディタ", "\x97\x72\x8e\x95\x83\x47\x83\x66\x83\x42\x83\x5e"},
    {"HalfWidthKana", u8"ｼﾀﾞ", "\xbc\xc0\xde"},
    {"SixtyFourBytes", Repeat(u8"漢", 32), Repeat("\x8a\xbf", 32)},
};

class TitleGiven : public PatcherTitle, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleGiven, StoredInCodePage932ListedAndTakenByTheRestorer) {
  const TitleCase& c = GetParam();
  const CommandResult embed =
      Updpkg("embed patch.upk -o patch.exe --stub upd.exe --title " + ShellQuote(c.given));
  ASSERT_EQ(embed.status, 0) << embed.err;
  const Bytes patcher = ReadFileBytes(work.file("patch.exe"));
  EXPECT_EQ(ResourceBytes(patcher, "RCTITLE", "QUILLFJ", 1041),
            Bytes(c.stored.begin(), c.stored.end()));
  EXPECT_EQ(ResourceBytes(patcher, "RCBIN", "QUILLFJ", 1041), package);

  const CommandResult list = Updpkg("list patch.exe");
  EXPECT_NE(list.out.find("title: " + c.given + "\n"), std::string::npos) << list.out;
  const CommandResult json = Updpkg("list --json patch.exe");
  EXPECT_NE(json.out.find("\"title\": \"" + c.given + "\""), std::string::npos) << json.out;

  // The restorer shows it as given, not its own name.
  RestoreRun run{};
  SetProductName(&run, reinterpret_cast<const std::uint8_t*>(c.stored.data()),
                 static_cast<std::int32_t>(c.stored.size()));
  EXPECT_EQ(std::string(run.ProductName), c.stored);

  // make writes the same title beside the package it builds.
  const CommandResult make =
      Updpkg("make old new -o made.exe --stub upd.exe --title " + ShellQuote(c.given));
  ASSERT_EQ(make.status, 0) << make.err;
  EXPECT_EQ(ResourceBytes(ReadFileBytes(work.file("made.exe")), "RCTITLE", "QUILLFJ", 1041),
            Bytes(c.stored.begin(), c.stored.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TitleGiven, ::testing::ValuesIn(kTitles),
                         [](const ::testing::TestParamInfo<TitleCase>& row) {
                           return std::string(row.param.name);
                         });

struct RefusedTitle {
  const char* name;
  std::string given;
  const char* message;
};

void PrintTo(const RefusedTitle& row, std::ostream* out) {
  *out << row.name;
}

const RefusedTitle kRefusedTitles[] = {
    {"Empty", "", "--title needs a name of at least one character"},
    {"SixtySixBytes", Repeat(u8"漢", 33), "at most 64 bytes in code page 932"},
    {"ControlCharacter", "Fern\tEditor", "control characters"},
    {"Hangul", u8"한국어", "has no form in code page 932"},
    {"Emoji", u8"\xf0\x9f\x8c\xbf", "has no form in code page 932"},
};

class TitleRefused : public PatcherTitle, public ::testing::WithParamInterface<RefusedTitle> {};

TEST_P(TitleRefused, UsageErrorAndNothingWritten) {
  const RefusedTitle& c = GetParam();
  const std::vector<std::string> before = ListFolder(work.path());
  for (const char* command : {"embed patch.upk -o patch.exe --stub upd.exe",
                              "make old new -o patch.exe --stub upd.exe"}) {
    const CommandResult result = Updpkg(std::string(command) + " --title " + ShellQuote(c.given));
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << command << result.err;
    EXPECT_EQ(ListFolder(work.path()), before) << command;
  }
  EXPECT_EQ(Updpkg("embed patch.upk -o patch.exe --stub upd.exe --title").status, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, TitleRefused, ::testing::ValuesIn(kRefusedTitles),
                         [](const ::testing::TestParamInfo<RefusedTitle>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(PatcherTitle, WithoutTitleThePatcherIsThePackageAloneInTheStub) {
  ASSERT_EQ(Updpkg("embed patch.upk -o plain.exe --stub upd.exe").status, 0);
  const Bytes plain = ReadFileBytes(work.file("plain.exe"));
  EXPECT_EQ(plain, PlainPatcher(stub));
  EXPECT_FALSE(HasTitle(plain));

  // A stub that carries a title (a patcher made with one): without --title its title is
  // dropped, and the patcher is byte for byte the one made from that stub without it. Its
  // version block, which a title rewrites, stays the stub's, as any stub's does.
  ASSERT_EQ(Updpkg("embed patch.upk -o titled.exe --stub upd.exe --title Fern").status, 0);
  const Bytes titled = ReadFileBytes(work.file("titled.exe"));
  ASSERT_TRUE(HasTitle(titled));
  Bytes untitled;
  ASSERT_TRUE(EditPeResources(titled.data(), titled.size(),
                              {{PeEditKind::kRemove, kTitleResourceType, kPatcherResourceName,
                                kPatcherResourceLanguage, nullptr, 0}},
                              &untitled)
                  .ok());
  ASSERT_EQ(Updpkg("embed patch.upk -o again.exe --stub titled.exe").status, 0);
  EXPECT_EQ(ReadFileBytes(work.file("again.exe")), PlainPatcher(untitled));

  // With --title, the stub's title gives way to the one given.
  ASSERT_EQ(Updpkg("embed patch.upk -o renamed.exe --stub titled.exe --title Moss").status, 0);
  EXPECT_EQ(ResourceBytes(ReadFileBytes(work.file("renamed.exe")), "RCTITLE", "QUILLFJ", 1041),
            (Bytes{'M', 'o', 's', 's'}));
}

}  // namespace
