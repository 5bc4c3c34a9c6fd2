// --caption of embed and make, the mark of make's undo patcher, and the version block of a
// patcher with a title or a caption: the resources "RCCAPT" and "RCUNDO" beside the package,
// and the strings Explorer's properties show naming the author's product.
#include <gtest/gtest.h>

#include "tests/pe/pe_fixture.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tools/pe/pe_resources.h"
#include "tools/pe/pe_version.h"

namespace {

class PatcherCaption : public ::testing::Test {
 protected:
  // Each test starts from a fresh work folder holding upd.exe, patch.upk with the single record
  // new.txt, and the folders old and new, where new/new.txt has the record's bytes and time; make
  // from old to new therefore sees one added file, the same one embed carries.
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    // Compiled from upd.exe's own resources/upd.rc: the version block every patcher starts
    // from.
    stub = LoadPeFixture("upd_like.exe");
    // The stub also stays in memory, so tests can compare each patcher's version resource with the
    // one it started from.
    WriteFileBytes(work.file("upd.exe"), stub);
    const Bytes package =
        EncodePackage({BlockRecord("new.txt", PatternBytes(300, 6), 1000000000, "", {}, 0)});
    WriteFileBytes(work.file("patch.upk"), package);
    ::mkdir(work.file("old").c_str(), 0755);
    ::mkdir(work.file("new").c_str(), 0755);
    WriteFileWithTime(work.file("new/new.txt"), PatternBytes(300, 6), 1000000000);
  }

  // Texts are given as a UTF-8 terminal gives them.
  CommandResult Updpkg(const std::string& arguments) {
    // LC_ALL=C fixes the locale the tool runs under, so the UTF-8 bytes of a caption reach it
    // without help from the host's locale; the command runs in the work folder, so every relative
    // name in arguments resolves there.
    return RunShellCommand("LC_ALL=C '" UPDPKG_BINARY "' " + arguments, work.path());
  }

  Bytes Written(const std::string& name) const { return ReadFileBytes(work.file(name)); }

  TempFolder work;
  Bytes stub;
};

// Matches the type only as a whole first word of a listing line: the trailing space keeps a search
// for "RCCAPT" from being satisfied by a longer type such as "RCCAPTX".
bool Carries(const Bytes& program, const std::string& type) {
  for (const std::string& line : ResourceListing(program)) {
    if (line.rfind(type + " ", 0) == 0) {
      return true;
    }
  }
  return false;
}

// Copies the characters without a terminator, so the result compares directly with a resource's
// bytes.
Bytes Of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Encodes each UTF-16 unit by its size: below 0x80 one byte, below 0x800 two, otherwise three; for
// example 羊, U+7F8A, gives E7 (0xE0|0x7), BE (0x80|0x3E) and 8A (0x80|0x0A).
std::string Utf8(const std::u16string& text) {
  std::string utf8;
  for (char16_t c : text) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | c >> 6));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | c >> 12));
      utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

// The strings of the program's version block, key=value in UTF-8, in their order.
std::vector<std::string> VersionLines(const Bytes& program) {
  // The version resource is read as type 16, name 1, language 1041; a parse failure is recorded
  // through EXPECT_TRUE, but the test goes on with whatever strings root holds.
  const Bytes block = ResourceBytes(program, "16", "1", 1041);
  VersionNode root;
  const PeStatus status = ParseVersionBlock(block.data(), block.size(), &root);
  EXPECT_TRUE(status.ok()) << status.reason;
  std::vector<std::string> lines;
  for (const VersionString& string : VersionStrings(root)) {
    lines.push_back(Utf8(string.key) + "=" + Utf8(string.value));
  }
  return lines;
}

// The "=" after the key keeps "ProductName" from matching a key it merely begins; "(none)" for an
// absent key lets two blocks that both lack a key compare equal.
std::string Line(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    if (line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return "(none)";
}

// Repeat(u8"漢", 48) is 144 UTF-8 bytes, three per character, while the stored column
// Repeat("\x8a\xbf", 48) is 96 bytes, two per character.
std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) {
    result += text;
  }
  return result;
}

struct CaptionCase {
  const char* name;
  std::string given;   // UTF-8
  // Compared byte for byte with the RCCAPT resource, so it must hold the exact bytes the tool is
  // expected to write.
  std::string stored;  // code page 932, written out by hand
};

// Lets gtest print a failing row by its name rather than by its raw strings.
void PrintTo(const CaptionCase& row, std::ostream* out) {
  *out << row.name;
}

// Accepted captions: an ASCII text stored unchanged, a Japanese text, and one exactly at the
// limit, 48 two-byte characters making 96 bytes.
const CaptionCase kCaptions[] = {
    {"Ascii", "Fern Editor 2 Japanese", "Fern Editor 2 Japanese"},
    {"Japanese", u8"羊歯エディタ 日本語版",
     "\x97\x72\x8e\x95\x83\x47\x83\x66\x83\x42\x83\x5e\x20\x93\xfa\x96\x7b\x8c\xea\x94\xc5"},
    {"NinetySixBytes", Repeat(u8"漢", 48), Repeat("\x8a\xbf", 48)},
};

class CaptionGiven : public PatcherCaption, public ::testing::WithParamInterface<CaptionCase> {};

// Each caption must come through embed into RCCAPT, show again in UTF-8 through list, check and
// list --json, and come through make the same way.
TEST_P(CaptionGiven, CarriedInCodePage932AndListed) {
  const CaptionCase& c = GetParam();
  const CommandResult embed =
      Updpkg("embed patch.upk -o patch.exe --stub upd.exe --caption " + ShellQuote(c.given));
  ASSERT_EQ(embed.status, 0) << embed.err;
  const Bytes patcher = Written("patch.exe");
  EXPECT_EQ(ResourceBytes(patcher, "RCCAPT", "QUILLFJ", 1041), Of(c.stored));
  // Only --caption was given, so neither the title resource nor the undo mark may appear.
  EXPECT_FALSE(Carries(patcher, "RCTITLE"));
  EXPECT_FALSE(Carries(patcher, "RCUNDO"));

  for (const char* command : {"list", "check"}) {
    const CommandResult shown = Updpkg(std::string(command) + " patch.exe");
    EXPECT_EQ(shown.status, 0) << command << shown.err;
    EXPECT_NE(shown.out.find("caption: " + c.given + "\n"), std::string::npos)
        << command << shown.out;
    EXPECT_NE(shown.out.find("undo: no\n"), std::string::npos) << command << shown.out;
  }
  const CommandResult json = Updpkg("list --json patch.exe");
  // The JSON form must put the caption and the undo flag side by side, in that order.
  EXPECT_NE(json.out.find("\"caption\": \"" + c.given + "\", \"undo\": false"), std::string::npos)
      << json.out;

  const CommandResult make =
      Updpkg("make old new -o made.exe --stub upd.exe --caption " + ShellQuote(c.given));
  ASSERT_EQ(make.status, 0) << make.err;
  EXPECT_EQ(ResourceBytes(Written("made.exe"), "RCCAPT", "QUILLFJ", 1041), Of(c.stored));
}

// Row names become the test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CaptionGiven, ::testing::ValuesIn(kCaptions),
                         [](const ::testing::TestParamInfo<CaptionCase>& row) {
                           return std::string(row.param.name);
                         });

struct RefusedCaption {
  const char* name;
  std::string given;
  const char* message;
};

void PrintTo(const RefusedCaption& row, std::ostream* out) {
  *out << row.name;
}

// Refusals: an empty text, 97 bytes (the 96-byte limit plus "!"), a newline, and Hangul, which
// must fail conversion to code page 932.
const RefusedCaption kRefusedCaptions[] = {
    {"Empty", "", "--caption needs a text of at least one character"},
    {"NinetySevenBytes", Repeat(u8"漢", 48) + "!", "at most 96 bytes in code page 932"},
    {"ControlCharacter", "Fern\nEditor", "--caption may not hold control characters"},
    {"Hangul", u8"한국어", "has no form in code page 932"},
};

class CaptionRefused : public PatcherCaption,
                       public ::testing::WithParamInterface<RefusedCaption> {};

TEST_P(CaptionRefused, UsageErrorAndNothingWritten) {
  const RefusedCaption& c = GetParam();
  const std::vector<std::string> before = ListFolder(work.path());
  // make is given --undo as well, so the unchanged listing also shows no undo patcher is left
  // behind.
  for (const char* command : {"embed patch.upk -o patch.exe --stub upd.exe",
                              "make old new -o patch.exe --stub upd.exe --undo undo.exe"}) {
    const CommandResult result = Updpkg(std::string(command) + " --caption " + ShellQuote(c.given));
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << command << result.err;
    // Comparing the whole listing shows no output, not even a partial one, was written before the
    // caption was refused.
    EXPECT_EQ(ListFolder(work.path()), before) << command;
  }
  // --caption as the last argument, with no text after it, is a usage error too.
  EXPECT_EQ(Updpkg("embed patch.upk -o patch.exe --stub upd.exe --caption").status, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptionRefused, ::testing::ValuesIn(kRefusedCaptions),
                         [](const ::testing::TestParamInfo<RefusedCaption>& row) {
                           return std::string(row.param.name);
                         });

// Forward and undo patchers must carry identical RCTITLE and RCCAPT bytes; only undo.exe carries
// RCUNDO, holding "1".
TEST_F(PatcherCaption, OnlyTheUndoPatcherCarriesTheMarkBesideTheSameTexts) {
  const CommandResult make = Updpkg(
      "make old new -o patch.exe --undo undo.exe --stub upd.exe --title Fern --caption "
      "'Fern, in Japanese'");
  ASSERT_EQ(make.status, 0) << make.err;
  const Bytes forward = Written("patch.exe");
  const Bytes undo = Written("undo.exe");
  EXPECT_FALSE(Carries(forward, "RCUNDO"));
  EXPECT_EQ(ResourceBytes(undo, "RCUNDO", "QUILLFJ", 1041), Of("1"));
  for (const char* type : {"RCTITLE", "RCCAPT"}) {
    EXPECT_EQ(ResourceBytes(undo, type, "QUILLFJ", 1041),
              ResourceBytes(forward, type, "QUILLFJ", 1041))
        << type;
  }
  EXPECT_EQ(ResourceBytes(undo, "RCCAPT", "QUILLFJ", 1041), Of("Fern, in Japanese"));

  const CommandResult list = Updpkg("list undo.exe");
  // The stored caption lacks the suffix "の取り消し" that list prints for an undo patcher, so list adds
  // the suffix when it shows the caption.
  EXPECT_NE(list.out.find(u8"caption: Fern, in Japaneseの取り消し\n"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("undo: yes"), std::string::npos) << list.out;
  EXPECT_NE(Updpkg("list --json undo.exe").out.find("\"undo\": true"), std::string::npos);

  // The undo patcher taken as the stub of another: the mark does not pass on, nor the texts.
  ASSERT_EQ(Updpkg("embed patch.upk -o again.exe --stub undo.exe").status, 0);
  // No options were given, so nothing of the undo stub's RCUNDO, RCTITLE or RCCAPT may reach
  // again.exe.
  const Bytes again = Written("again.exe");
  for (const char* type : {"RCUNDO", "RCTITLE", "RCCAPT"}) {
    EXPECT_FALSE(Carries(again, type)) << type;
  }
}

struct VersionCase {
  const char* name;
  const char* options;
  // The undo name starts with "undo " and a space, so both names go through ShellQuote.
  const char* output;  // the forward patcher's; the undo is "undo <output>"
  const char* description;
  const char* product;
  const char* undoDescription;
};

void PrintTo(const VersionCase& row, std::ostream* out) {
  *out << row.name;
}

// Expected strings: FileDescription is the caption if given, else the title plus "日本語化";
// ProductName is the title if given, else the caption; the undo's description adds "の取り消し". The
// third row's name is not ASCII, to check OriginalFilename keeps it.
const VersionCase kVersions[] = {
    {"Title", u8"--title 羊歯", "fern.exe", u8"羊歯日本語化", u8"羊歯", u8"羊歯日本語化の取り消し"},
    {"Caption", u8"--caption '羊歯 日本語版'", "fern.exe", u8"羊歯 日本語版", u8"羊歯 日本語版",
     u8"羊歯 日本語版の取り消し"},
    {"Both", u8"--title Fern --caption 'Fern 日本語版'", u8"羊歯パッチ.exe", u8"Fern 日本語版",
     "Fern", u8"Fern 日本語版の取り消し"},
};

class VersionStringsOf : public PatcherCaption,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionStringsOf, ThePatcherNameTheAuthorsProduct) {
  const VersionCase& c = GetParam();
  const std::string undoName = std::string("undo ") + c.output;
  const CommandResult make =
      Updpkg("make old new --stub upd.exe " + std::string(c.options) + " -o " +
             ShellQuote(c.output) + " --undo " + ShellQuote(undoName));
  ASSERT_EQ(make.status, 0) << make.err;
  // The stub's own strings are the reference for every key the patcher must leave as it was.
  const std::vector<std::string> original = VersionLines(stub);
  struct Expected {
    std::string file;
    std::string description;
  };
  // Both patchers differ only in description and file name; ProductName is the same for each.
  for (const Expected& e :
       {Expected{c.output, c.description}, Expected{undoName, c.undoDescription}}) {
    const std::vector<std::string> lines = VersionLines(Written(e.file));
    EXPECT_EQ(Line(lines, "FileDescription"), e.description) << e.file;
    EXPECT_EQ(Line(lines, "ProductName"), c.product) << e.file;
    EXPECT_EQ(Line(lines, "OriginalFilename"), e.file) << e.file;
    // Each kept key must equal the stub's value, or be "(none)" in both.
    for (const char* kept : {"FileVersion", "ProductVersion", "InternalName", "Comments"}) {
      EXPECT_EQ(Line(lines, kept), Line(original, kept)) << e.file << " " << kept;
    }
    // Same count with the three checked keys present means the tool added and dropped no strings.
    EXPECT_EQ(lines.size(), original.size()) << e.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionStringsOf, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<VersionCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(PatcherCaption, WithoutTitleOrCaptionTheVersionBlockIsTheStubs) {
  // With --undo but no title or caption, both patchers must carry the stub's version resource byte
  // for byte.
  ASSERT_EQ(Updpkg("make old new -o plain.exe --undo undo.exe --stub upd.exe").status, 0);
  for (const char* name : {"plain.exe", "undo.exe"}) {
    EXPECT_EQ(ResourceBytes(Written(name), "16", "1", 1041), ResourceBytes(stub, "16", "1", 1041))
        << name;
  }
}

TEST_F(PatcherCaption, AStubWhoseVersionBlockCannotBeReadIsRefusedOnlyWhenItMustBeChanged) {
  Bytes block = ResourceBytes(stub, "16", "1", 1041);
  // 0xFFFF goes into the 16-bit field at offset 2 of the block, larger than the whole block, so
  // parsing it must fail.
  PeWrite16(block.data() + 2, 0xFFFF);  // the root's value runs past the block
  Bytes broken;
  // Puts the damaged block back into a copy of the stub under the same type, name "#1" and
  // language 1041.
  ASSERT_TRUE(EditPeResources(stub.data(), stub.size(),
                              {{PeEditKind::kReplace, kVersionResourceType, "#1", 1041,
                                block.data(), static_cast<std::uint32_t>(block.size())}},
                              &broken)
                  .ok());
  WriteFileBytes(work.file("broken.exe"), broken);
  const std::vector<std::string> before = ListFolder(work.path());
  // --title and --caption each require rewriting the version block, so either must end with status
  // 3, a message naming the block, and no file written.
  for (const char* options : {"--title Fern", "--caption Fern"}) {
    const CommandResult refused =
        Updpkg(std::string("embed patch.upk -o patch.exe --stub broken.exe ") + options);
    EXPECT_EQ(refused.status, 3) << options;
    EXPECT_NE(refused.err.find("version block"), std::string::npos) << refused.err;
    EXPECT_EQ(ListFolder(work.path()), before) << options;
  }
  const CommandResult plain = Updpkg("embed patch.upk -o patch.exe --stub broken.exe");
  // Without them the block need not be read, so embed succeeds and copies the damaged bytes
  // unchanged.
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(ResourceBytes(Written("patch.exe"), "16", "1", 1041), block);
}

}  // namespace
