// The execution level of a program's manifest: found in manifest texts of every shape the
// XML allows around it, and changed in real programs, which must then be what windres and
// the linker build from the changed manifest.
#include <gtest/gtest.h>

#include <string>

#include "tests/pe/pe_fixture.h"
#include "tools/pe/pe_manifest.h"
#include "tools/pe/pe_resources.h"

namespace {

Bytes TextBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct TextCase {
  const char* name;
  std::string text;
  const char* level;    // expected level; null: none found
  const char* problem;  // part of the expected problem; null: none
};

void PrintTo(const TextCase& row, std::ostream* out) {
  *out << row.name;
}

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n";
const std::string kTail = "</assembly>";

std::string Security(const std::string& element) {
  return kHead +
         "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\"><security><requestedPrivileges "
         "xmlns=\"urn:schemas-microsoft-com:asm.v3\">" +
         element + "</requestedPrivileges></security></trustInfo>" + kTail;
}

const TextCase kTexts[] = {
    {"AsInvoker", Security("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
     "asInvoker", nullptr},
    {"LevelAfterUiAccess",
     Security("<requestedExecutionLevel uiAccess=\"false\" level=\"requireAdministrator\"/>"),
     "requireAdministrator", nullptr},
    {"PrefixedElementSingleQuotesAndSpaces",
     Security("<asmv3:requestedExecutionLevel\n   level = 'highestAvailable'\n></asmv3:"
              "requestedExecutionLevel>"),
     "highestAvailable", nullptr},
    {"Utf8ByteOrderMark",
     "\xEF\xBB\xBF" + Security("<requestedExecutionLevel level=\"asInvoker\"/>"), "asInvoker",
     nullptr},
    // What only looks like the element asks for nothing.
    {"CommentedOutBesideTheRealOne",
     Security("<!-- <requestedExecutionLevel level=\"requireAdministrator\"/> -->"
              "<requestedExecutionLevel level=\"asInvoker\"/>"),
     "asInvoker", nullptr},
    // A '>' in a quoted value does not end the tag.
    {"GreaterThanInAnotherValue",
     Security("<requestedExecutionLevel uiAccess=\"a>b\" level=\"asInvoker\"/>"), "asInvoker",
     nullptr},
    {"InCdataAndAProcessingInstruction",
     kHead + "<x><![CDATA[<requestedExecutionLevel level=\"a\"/>]]></x>" +
         "<?note <requestedExecutionLevel level=\"b\"/> ?>" + kTail,
     nullptr, nullptr},
    {"OtherElementWithALevelAttribute", kHead + "<requestedPrivilege level=\"x\"/>" + kTail,
     nullptr, nullptr},
    {"NoElement", kHead + kTail, nullptr, nullptr},
    {"EmptyText", "", nullptr, nullptr},
    {"TwoElements",
     Security("<requestedExecutionLevel level=\"asInvoker\"/>"
              "<requestedExecutionLevel level=\"requireAdministrator\"/>"),
     nullptr, "2 requestedExecutionLevel elements"},
    {"ElementWithoutLevel", Security("<requestedExecutionLevel uiAccess=\"false\"/>"), nullptr,
     "has no level attribute"},
    {"TwoLevelAttributes",
     Security("<requestedExecutionLevel level=\"asInvoker\" level=\"requireAdministrator\"/>"),
     nullptr, "two level attributes"},
    {"UnquotedValue", Security("<requestedExecutionLevel level=asInvoker/>"), nullptr,
     "without quotes"},
    {"ValueRunsToTheEnd", kHead + "<requestedExecutionLevel level=\"asInvoker", nullptr,
     "runs to the end"},
    {"CommentRunsToTheEnd", kHead + "<!-- <requestedExecutionLevel level=\"asInvoker\"/>", nullptr,
     "a comment runs to the end"},
    {"TagRunsToTheEnd", kHead + "<requestedExecutionLevel level=\"asInvoker\"", nullptr,
     "a tag runs to the end"},
    {"Utf16", std::string("\xFF\xFE<\0a\0", 6), nullptr, "UTF-16"},
};

class ManifestText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ManifestText, FindsTheLevelOrSaysWhyNot) {
  const TextCase& c = GetParam();
  const Bytes text = TextBytes(c.text);
  const ManifestLevelText found = FindManifestLevel(text.data(), text.size());
  EXPECT_EQ(found.found, c.level != nullptr);
  if (c.level != nullptr) {
    ASSERT_LE(found.offset + found.length, text.size());
    EXPECT_EQ(c.text.substr(found.offset, found.length), c.level);
    EXPECT_EQ(found.problem, "");
  }
  if (c.problem != nullptr) {
    EXPECT_NE(found.problem.find(c.problem), std::string::npos) << found.problem;
  } else {
    EXPECT_EQ(found.problem, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestText, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& row) {
                           return std::string(row.param.name);
                         });

Bytes ResourceSectionBytes(const Bytes& file) {
  PeImage image;
  EXPECT_TRUE(ParsePeImage(file.data(), file.size(), &image).ok());
  const int index = PeSectionOfRva(image, PeDataDirectory(image, kPeDirectoryResources).rva);
  if (index < 0) {
    ADD_FAILURE() << "no resource section";
    return {};
  }
  const PeSection& section = image.sections[index];
  return Bytes(file.begin() + section.rawPointer,
               file.begin() + section.rawPointer + section.rawSize);
}

// The program's manifest moved to another language, as a program linked with it there.
Bytes WithManifestIn(const Bytes& program, std::uint16_t language) {
  const Bytes manifest = ResourceBytes(program, "24", "1", 0);
  Bytes moved;
  EXPECT_TRUE(EditPeResources(program.data(), program.size(),
                              {{PeEditKind::kRemove, "#24", "#1", 0, nullptr, 0},
                               {PeEditKind::kPut, "#24", "#1", language, manifest.data(),
                                static_cast<std::uint32_t>(manifest.size())}},
                              &moved)
                  .ok());
  return moved;
}

TEST(ProgramLevelRead, FromTheLinkersPrograms) {
  UPD_REQUIRE_PE_FIXTURES();
  const struct {
    const char* program;
    bool manifest;
    const char* level;
  } cases[] = {
      {"as_invoker.exe", true, "asInvoker"},
      {"administrator.exe", true, "requireAdministrator"},
      {"package_a.exe", false, ""},
      {"no_resources.exe", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Bytes program = LoadPeFixture(c.program);
    const ProgramLevel level = ReadProgramLevel(program.data(), program.size());
    EXPECT_EQ(level.manifest, c.manifest);
    EXPECT_EQ(level.found, c.manifest);
    EXPECT_EQ(level.level, c.level);
    EXPECT_EQ(level.language, 0);
    EXPECT_EQ(level.problem, "");
  }
}

struct ChangeCase {
  const char* name;
  const char* from;
  const char* level;
  const char* expected;  // the linker's program with that level
};

void PrintTo(const ChangeCase& row, std::ostream* out) {
  *out << row.name;
}

class ProgramLevelChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ProgramLevelChange, GivesTheProgramTheLinkerBuiltWithThatManifest) {
  UPD_REQUIRE_PE_FIXTURES();
  const ChangeCase& c = GetParam();
  const Bytes program = LoadPeFixture(c.from);
  const Bytes expected = LoadPeFixture(c.expected);
  Bytes out;
  const PeStatus status = SetProgramLevel(program.data(), program.size(), c.level, &out);
  ASSERT_TRUE(status.ok()) << status.reason;
  EXPECT_EQ(ResourceListing(out), ResourceListing(expected));
  EXPECT_EQ(ResourceBytes(out, "24", "1", 0), ResourceBytes(expected, "24", "1", 0));
  EXPECT_EQ(ResourceSectionBytes(out), ResourceSectionBytes(expected));
  EXPECT_EQ(out.size(), expected.size());
  if (std::string(c.from) == c.expected) {
    // Nothing to change: the very bytes, not a rewrite that happens to be alike.
    EXPECT_EQ(out, program);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramLevelChange,
    ::testing::Values(
        ChangeCase{"ToAdministrator", "as_invoker.exe", kLevelRequireAdministrator,
                   "administrator.exe"},
        ChangeCase{"BackToAsInvoker", "administrator.exe", kLevelAsInvoker, "as_invoker.exe"},
        ChangeCase{"AlreadyAdministrator", "administrator.exe", kLevelRequireAdministrator,
                   "administrator.exe"},
        ChangeCase{"AlreadyAsInvoker", "as_invoker.exe", kLevelAsInvoker, "as_invoker.exe"}),
    [](const ::testing::TestParamInfo<ChangeCase>& row) { return std::string(row.param.name); });

TEST(ProgramLevelInPlace, KeepsTheManifestsLanguage) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes program = WithManifestIn(LoadPeFixture("as_invoker.exe"), 1041);
  Bytes out;
  ASSERT_TRUE(
      SetProgramLevel(program.data(), program.size(), kLevelRequireAdministrator, &out).ok());
  const ProgramLevel level = ReadProgramLevel(out.data(), out.size());
  EXPECT_EQ(level.language, 1041);
  EXPECT_EQ(level.level, "requireAdministrator");
  EXPECT_EQ(ResourceBytes(out, "24", "1", 1041),
            ReadFileBytes(PeFixturePath("administrator.manifest")));
}

// A manifest whose level cannot be changed in place: refused, nothing written.
TEST(ProgramLevelInPlace, RefusesWhatItCannotChange) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes withManifest = LoadPeFixture("as_invoker.exe");
  const auto withText = [&](const std::string& text) {
    Bytes changed;
    EXPECT_TRUE(EditPeResources(withManifest.data(), withManifest.size(),
                                {{PeEditKind::kReplace, "#24", "#1", 0,
                                  reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::uint32_t>(text.size())}},
                                &changed)
                    .ok());
    return changed;
  };
  const Bytes manifest = ResourceBytes(withManifest, "24", "1", 0);
  Bytes twoLanguages;
  ASSERT_TRUE(EditPeResources(withManifest.data(), withManifest.size(),
                              {{PeEditKind::kPut, "#24", "#1", 1033, manifest.data(),
                                static_cast<std::uint32_t>(manifest.size())}},
                              &twoLanguages)
                  .ok());
  const struct {
    const char* name;
    Bytes program;
    PeError error;
    const char* reason;
  } cases[] = {
      {"no manifest", LoadPeFixture("package_a.exe"), PeError::kNoResource, "carries no manifest"},
      {"no level in it", withText(kHead + kTail), PeError::kUnsupported,
       "asks for no execution level"},
      {"two elements",
       withText(Security("<requestedExecutionLevel level=\"asInvoker\"/>"
                         "<requestedExecutionLevel level=\"asInvoker\"/>")),
       PeError::kUnsupported, "2 requestedExecutionLevel elements"},
      {"a manifest in two languages", twoLanguages, PeError::kUnsupported, "2 manifests"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out{1, 2, 3};
    const PeStatus status =
        SetProgramLevel(c.program.data(), c.program.size(), kLevelRequireAdministrator, &out);
    EXPECT_EQ(status.error, c.error);
    EXPECT_NE(status.reason.find(c.reason), std::string::npos) << status.reason;
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
