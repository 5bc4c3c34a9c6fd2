// The version block: read and written back as the resource compiler wrote it, its strings
// changed and added where Explorer's properties look for them, and a block that lies about
// its lengths refused without a read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/pe/pe_fixture.h"
#include "tests/support/shell_command.h"
#include "tools/pe/pe_resources.h"
#include "tools/pe/pe_version.h"

namespace {

Bytes VersionBlockOf(const Bytes& program) {
  return ResourceBytes(program, "16", "1", 1041);
}

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) {
    narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return narrow;
}

// "table/key=value" of every string, in order: what a person compares.
std::vector<std::string> StringLines(const VersionNode& root) {
  std::vector<std::string> lines;
  for (const VersionString& string : VersionStrings(root)) {
    lines.push_back(Narrow(string.table) + "/" + Narrow(string.key) + "=" + Narrow(string.value));
  }
  return lines;
}

// Where the node of `key` starts in a block: its header lies just before its key.
std::size_t NodeOffset(const Bytes& block, const std::u16string& key) {
  Bytes pattern;
  for (char16_t c : key) {
    pattern.push_back(static_cast<std::uint8_t>(c & 0xFF));
    pattern.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  const auto at = std::search(block.begin(), block.end(), pattern.begin(), pattern.end());
  EXPECT_NE(at, block.end()) << Narrow(key);
  return static_cast<std::size_t>(at - block.begin()) - 6;
}

// The program's resources as the cross toolchain's resource compiler decompiles them.
std::string Decompiled(const TempFolder& work, const Bytes& program) {
  WriteFileBytes(work.file("decompiled.exe"), program);
  const CommandResult result =
      RunShellCommand(std::string("'" UPD_WINDRES "' -i decompiled.exe -O rc"), work.path());
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

class VersionBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    program = LoadPeFixture("upd_like.exe");
    block = VersionBlockOf(program);
  }

  TempFolder work;
  Bytes program;  // compiled from upd.exe's own resources/upd.rc
  Bytes block;
};

TEST_F(VersionBlock, CompiledBlocksAreReadAndWrittenBackByteForByte) {
  for (const char* name : {"upd_like.exe", "package_a.exe"}) {
    const Bytes compiled = VersionBlockOf(LoadPeFixture(name));
    VersionNode root;
    ASSERT_TRUE(ParseVersionBlock(compiled.data(), compiled.size(), &root).ok()) << name;
    const std::size_t rootLength = compiled[0] | compiled[1] << 8;
    ASSERT_LE(rootLength, compiled.size());
    EXPECT_EQ(WriteVersionBlock(root), Bytes(compiled.begin(), compiled.begin() + rootLength))
        << name;
  }

  VersionNode root;
  ASSERT_TRUE(ParseVersionBlock(block.data(), block.size(), &root).ok());
  EXPECT_EQ(root.value.size(), 52u);  // the fixed file info
  const std::vector<std::string> lines = StringLines(root);
  for (const char* line : {"041104b0/FileDescription=File restorer", "041104b0/InternalName=upd",
                           "041104b0/OriginalFilename=upd.exe", "041104b0/ProductName=upd"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(VersionBlock, ChangedAndAddedStringsAreWhatTheResourceCompilerReadsBack) {
  VersionNode original;
  ASSERT_TRUE(ParseVersionBlock(block.data(), block.size(), &original).ok());
  const std::vector<VersionStringChange> changes = {
      {u"FileDescription", u"\u7f8a\u6b6f\u65e5\u672c\u8a9e\u5316", true},  // 羊歯日本語化
      {u"OriginalFilename", u"fern patch.exe", true},
      {u"PrivateBuild", u"for the fern", true},
      {u"SpecialBuild", u"not added", false},
  };
  Bytes changed;
  ASSERT_TRUE(ChangeProgramVersionStrings(program.data(), program.size(), changes, &changed).ok());

  const std::string rc = Decompiled(work, changed);
  for (const char* line :
       {"VALUE \"FileDescription\", L\"\\x7f8a\\x6b6f\\x65e5\\x672c\\x8a9e\\x5316\"",
        "VALUE \"OriginalFilename\", \"fern patch.exe\"",
        "VALUE \"PrivateBuild\", \"for the fern\"", "VALUE \"ProductName\", \"upd\"",
        "VALUE \"Translation\", 0x411, 1200"}) {
    EXPECT_NE(rc.find(line), std::string::npos) << line << "\n" << rc;
  }
  EXPECT_EQ(rc.find("SpecialBuild"), std::string::npos) << rc;

  // Every other string, in its place, and the fixed file info with the versions, as they were.
  VersionNode read;
  const Bytes written = VersionBlockOf(changed);
  ASSERT_TRUE(ParseVersionBlock(written.data(), written.size(), &read).ok());
  std::vector<std::string> expected;
  for (const VersionString& string : VersionStrings(original)) {
    std::string value = Narrow(string.value);
    if (string.key == u"FileDescription") {
      value = "??????";
    } else if (string.key == u"OriginalFilename") {
      value = "fern patch.exe";
    }
    expected.push_back(Narrow(string.table) + "/" + Narrow(string.key) + "=" + value);
  }
  expected.push_back("041104b0/PrivateBuild=for the fern");
  EXPECT_EQ(StringLines(read), expected);
  EXPECT_EQ(read.value, original.value);

  // Nothing else of the program moved: the other resources hold what they held.
  for (const char* type : {"RCBIN", "24"}) {
    const std::string name = std::strcmp(type, "RCBIN") == 0 ? "QUILLFJ" : "1";
    const std::uint16_t language = std::strcmp(type, "RCBIN") == 0 ? 1041 : 0;
    EXPECT_EQ(ResourceBytes(changed, type, name, language),
              ResourceBytes(program, type, name, language))
        << type;
  }
}

struct TableCase {
  const char* name;
  std::uint16_t language;
  std::uint16_t codePage;
  const char16_t* key;
};

TEST_F(VersionBlock, ABlockWithoutStringsGetsATableOfItsTranslation) {
  const TableCase cases[] = {
      {"Japanese", 0x0411, 1200, u"041104b0"},
      {"EnglishAnsi", 0x0409, 1252, u"040904e4"},
  };
  for (const TableCase& c : cases) {
    VersionNode root;
    ASSERT_TRUE(ParseVersionBlock(block.data(), block.size(), &root).ok());
    root.children.erase(root.children.begin());  // StringFileInfo; VarFileInfo stays
    ASSERT_EQ(root.children.size(), 1u);
    VersionNode& translation = root.children[0].children[0];
    PeWrite16(translation.value.data(), c.language);
    PeWrite16(translation.value.data() + 2, c.codePage);

    ChangeVersionStrings(&root, {{u"ProductName", u"Fern", true}, {u"Comments", u"no", false}});
    const Bytes written = WriteVersionBlock(root);
    VersionNode read;
    ASSERT_TRUE(ParseVersionBlock(written.data(), written.size(), &read).ok()) << c.name;
    ASSERT_EQ(read.children.size(), 2u) << c.name;
    EXPECT_EQ(read.children[0].key, u"StringFileInfo") << c.name;
    EXPECT_EQ(read.children[1].key, u"VarFileInfo") << c.name;
    EXPECT_EQ(StringLines(read), std::vector<std::string>{Narrow(c.key) + "/ProductName=Fern"})
        << c.name;
  }
}

// A hostile block: each case breaks one length or key of the compiled block (or is made by
// hand), and the reader must refuse it with a reason, never read past it.
struct BrokenBlock {
  const char* name;
  void (*damage)(Bytes* block);
};

void SetAt16(Bytes* block, std::size_t offset, std::uint16_t value) {
  PeWrite16(block->data() + offset, value);
}

// A chain of nodes each holding only the next: deeper than any version block.
Bytes DeepChain(int depth) {
  VersionNode node;
  node.key = u"VS_VERSION_INFO";
  for (int i = 0; i < depth; ++i) {
    VersionNode parent;
    parent.key = u"VS_VERSION_INFO";
    parent.children.push_back(node);
    node = parent;
  }
  return WriteVersionBlock(node);
}

const BrokenBlock kBrokenBlocks[] = {
    {"Empty", [](Bytes* b) { b->clear(); }},
    {"HeaderCutShort", [](Bytes* b) { b->resize(4); }},
    {"RootLongerThanTheBlock", [](Bytes* b) { b->resize(b->size() / 2); }},
    {"RootShorterThanItsHeader", [](Bytes* b) { SetAt16(b, 0, 4); }},
    {"ChildLeavesItsParent",
     [](Bytes* b) { SetAt16(b, NodeOffset(*b, u"StringFileInfo"), 0xFFF0); }},
    {"ChildOfLengthZero", [](Bytes* b) { SetAt16(b, NodeOffset(*b, u"StringFileInfo"), 0); }},
    {"ValueLeavesItsNode", [](Bytes* b) { SetAt16(b, 2, 0xFFFF); }},
    {"TextValueLeavesItsNode",
     [](Bytes* b) {
       const std::size_t node = NodeOffset(*b, u"ProductVersion");
       SetAt16(b, node + 2, static_cast<std::uint16_t>(b->size()));
     }},
    {"KeyWithoutItsZero",
     [](Bytes* b) {
       // The root cut to its header and a key that fills it.
       SetAt16(b, 0, 6 + 15 * 2);
     }},
    {"NotAVersionBlock", [](Bytes* b) { SetAt16(b, 6 + 14 * 2, u'X'); }},
    {"NestedTooDeep", [](Bytes* b) { *b = DeepChain(40); }},
};

void PrintTo(const BrokenBlock& row, std::ostream* out) {
  *out << row.name;
}

class VersionBlockRefused : public VersionBlock,
                            public ::testing::WithParamInterface<BrokenBlock> {};

TEST_P(VersionBlockRefused, WithAReasonAndTheProgramNotRewritten) {
  Bytes broken = block;
  GetParam().damage(&broken);
  // Exactly its bytes, so that a read past them is one past the allocation.
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[broken.size() + 1]);
  std::copy(broken.begin(), broken.end(), exact.get());
  VersionNode root;
  const PeStatus status = ParseVersionBlock(exact.get(), broken.size(), &root);
  EXPECT_EQ(status.error, PeError::kMalformed);
  EXPECT_NE(status.reason.find("version block"), std::string::npos) << status.reason;

  // A stub carrying it: refused, not copied with a block Explorer would not read.
  if (broken.empty()) {
    return;  // no resource of no bytes to put in
  }
  Bytes stub;
  ASSERT_TRUE(EditPeResources(program.data(), program.size(),
                              {{PeEditKind::kReplace, kVersionResourceType, "#1", 1041,
                                broken.data(), static_cast<std::uint32_t>(broken.size())}},
                              &stub)
                  .ok());
  Bytes output = {1, 2, 3};
  EXPECT_FALSE(
      ChangeProgramVersionStrings(stub.data(), stub.size(), {{u"ProductName", u"x", true}}, &output)
          .ok());
  EXPECT_TRUE(output.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionBlockRefused, ::testing::ValuesIn(kBrokenBlocks),
                         [](const ::testing::TestParamInfo<BrokenBlock>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(VersionBlock, AProgramWithoutABlockOrWithoutChangesIsCopiedAsItIs) {
  Bytes without;
  ASSERT_TRUE(EditPeResources(program.data(), program.size(),
                              {{PeEditKind::kRemove, kVersionResourceType, "#1", 1041, nullptr, 0}},
                              &without)
                  .ok());
  Bytes output;
  ASSERT_TRUE(ChangeProgramVersionStrings(without.data(), without.size(),
                                          {{u"ProductName", u"Fern", true}}, &output)
                  .ok());
  EXPECT_EQ(output, without);
  ASSERT_TRUE(ChangeProgramVersionStrings(program.data(), program.size(), {}, &output).ok());
  EXPECT_EQ(output, program);
}

}  // namespace
