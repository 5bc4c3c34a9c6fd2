// Japanese file names from folder to package to restored folder, through the real tools:
// updpkg reads UTF-8 names, the package holds code page 932, list shows UTF-8 again and
// the console upd writes the UTF-8 names back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "package/package_format.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

// Each program sees the C locale, whose names the tools take as UTF-8, as in CI.
CommandResult RunTool(const char* program, const std::string& arguments) {
  return RunShellCommand("LC_ALL=C '" + std::string(program) + "' " + arguments);
}

std::string Quoted(const std::string& path) {
  return ShellQuote(path);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The target names of a package's records, as stored.
std::vector<std::string> TargetNames(const Bytes& package) {
  RecordTable table;
  ScanPackage(package.data(), static_cast<std::int32_t>(package.size()), &table);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < table.count; ++i) {
    RecordHeader header;
    ReadRecordHeader(package.data(), static_cast<std::int32_t>(package.size()), table.offsets[i],
                     &header);
    names.push_back(header.targetName);
  }
  return names;
}

// old/ and new/ of a product with Japanese names: a changed file, new files at the top
// (表 ends in 0x5C) and in a folder the old version has (ソフト ends in 0x5C too).
class JapaneseNames : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"old", "new", u8"old/ソフト", u8"new/ソフト"}) {
      ::mkdir(root.file(folder).c_str(), 0755);
    }
    WriteFileWithTime(root.file(u8"old/説明書.txt"), PatternBytes(3000, 1), 1000000000);
    WriteFileWithTime(root.file(u8"old/ソフト/本体.dat"), PatternBytes(500, 2), 1000000000);
    WriteFileWithTime(root.file(u8"new/ソフト/本体.dat"), PatternBytes(500, 2), 1000000000);
    Bytes changed = PatternBytes(3000, 1);
    changed[10] ^= 0xFF;
    WriteFileWithTime(root.file(u8"new/説明書.txt"), changed, 1100000000);
    WriteFileWithTime(root.file(u8"new/表.txt"), PatternBytes(40, 3), 1100000000);
    WriteFileWithTime(root.file(u8"new/ソフト/sub"), PatternBytes(60, 4), 1100000000);
  }

  CommandResult Build() {
    return RunTool(UPDPKG_PROGRAM, "build " + Quoted(root.file("old")) + " " +
                                       Quoted(root.file("new")) + " -o " +
                                       Quoted(root.file("p.upk")) + " --fixed-only");
  }

  TempFolder root;
};

TEST_F(JapaneseNames, PackageHoldsCodePage932AndListShowsUtf8) {
  const CommandResult build = Build();
  ASSERT_EQ(build.status, 0) << build.err;
  // No folder is missing: neither 表.txt nor ソフト\sub may be read as lying in "\x95" or
  // "\x83" (the first byte of their 0x5C-ending character).
  EXPECT_FALSE(Contains(build.err, "lacks: the restorer makes no folders")) << build.err;

  const std::vector<std::string> expected = {
      "\x83\x5c\x83\x74\x83\x67\\sub",  // ソフト\sub
      "\x90\xe0\x96\xbe\x8f\x91.txt",   // 説明書.txt
      "\x95\x5c.txt",                   // 表.txt
  };
  EXPECT_EQ(TargetNames(ReadFileBytes(root.file("p.upk"))), expected);

  const CommandResult list = RunTool(UPDPKG_PROGRAM, "list " + Quoted(root.file("p.upk")));
  ASSERT_EQ(list.status, 0) << list.err;
  for (const char* name : {u8"ソフト\\sub", u8"説明書.txt", u8"表.txt"}) {
    EXPECT_TRUE(Contains(list.out, name)) << name << "\n" << list.out;
  }
  const CommandResult json = RunTool(UPDPKG_PROGRAM, "list --json " + Quoted(root.file("p.upk")));
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Contains(json.out, u8"\"target\": \"ソフト\\\\sub\"")) << json.out;
  EXPECT_TRUE(Contains(json.out, u8"\"target\": \"表.txt\", \"source\": null")) << json.out;
  EXPECT_TRUE(Contains(json.out, u8"\"target\": \"説明書.txt\", \"source\": \"説明書.txt\""))
      << json.out;
}

TEST_F(JapaneseNames, ConsoleUpdRestoresTheUtf8Names) {
  ASSERT_EQ(Build().status, 0);
  // The product folder: the old version.
  const std::string product = root.file("product");
  ::mkdir(product.c_str(), 0755);
  ::mkdir((product + u8"/ソフト").c_str(), 0755);
  WriteFileWithTime(product + u8"/説明書.txt", PatternBytes(3000, 1), 1000000000);
  WriteFileWithTime(product + u8"/ソフト/本体.dat", PatternBytes(500, 2), 1000000000);

  const CommandResult verify =
      RunTool(UPDPKG_PROGRAM, "verify " + Quoted(root.file("p.upk")) + " " + Quoted(product));
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_TRUE(Contains(verify.out, u8"record 1: 説明書.txt: source 説明書.txt passes"))
      << verify.out;

  const CommandResult restore = RunTool(
      UPD_CONSOLE_PROGRAM, "--package " + Quoted(root.file("p.upk")) + " --dir " + Quoted(product));
  ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
  EXPECT_EQ(ListFolder(product),
            (std::vector<std::string>{u8"ソフト", u8"表.txt", u8"説明書.txt"}));
  EXPECT_EQ(ListFolder(product + u8"/ソフト"), (std::vector<std::string>{"sub", u8"本体.dat"}));
  for (const char* name : {u8"説明書.txt", u8"表.txt", u8"ソフト/sub"}) {
    EXPECT_EQ(ReadFileBytes(product + "/" + name), ReadFileBytes(root.file("new/") + name)) << name;
    EXPECT_EQ(FileModifiedTime(product + "/" + name), 1100000000) << name;
  }
}

struct Unconvertible {
  const char* label;
  const char* folder;  // "" or a subfolder of new/ the file goes into
  const char* name;
};

const Unconvertible kUnconvertible[] = {
    {"Emoji", "", u8"\xf0\x9f\x98\x80.txt"},
    {"Hangul", "", u8"한국어.txt"},
    {"HangulFolder", u8"한국어", "a.txt"},
    {"NotUtf8", "", u8"caf\xe9.txt"},
};

void PrintTo(const Unconvertible& row, std::ostream* out) {
  *out << row.label;
}

class UnconvertibleName : public testing::TestWithParam<Unconvertible> {};

TEST_P(UnconvertibleName, BuildRefusesNamingItAndWritesNothing) {
  const Unconvertible& c = GetParam();
  TempFolder root;
  ::mkdir(root.file("old").c_str(), 0755);
  ::mkdir(root.file("new").c_str(), 0755);
  std::string folder = root.file("new");
  if (*c.folder != '\0') {
    folder += std::string("/") + c.folder;
    ::mkdir(folder.c_str(), 0755);
  }
  WriteFileBytes(folder + "/" + c.name, Bytes{1, 2});
  const CommandResult run =
      RunTool(UPDPKG_PROGRAM, "build " + Quoted(root.file("old")) + " " + Quoted(root.file("new")) +
                                  " -o " + Quoted(root.file("out")));
  EXPECT_EQ(run.status, 3);
  const std::string offender = *c.folder != '\0' ? std::string(c.folder) : std::string(c.name);
  EXPECT_TRUE(Contains(run.err, offender)) << run.err;
  EXPECT_TRUE(Contains(run.err, "code page 932")) << run.err;
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnconvertibleName, testing::ValuesIn(kUnconvertible),
                         [](const testing::TestParamInfo<Unconvertible>& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
