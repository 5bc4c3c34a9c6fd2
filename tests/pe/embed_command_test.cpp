// updpkg embed and updpkg make on the host, run as a patch author runs them: the program
// written carries exactly the package, and every refusal leaves no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/pe/pe_fixture.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tools/pe/package_resource.h"

namespace {

using Result = CommandResult;

class EmbedCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    stub = LoadPeFixture("package_a.exe");
    WriteFileBytes(work.file("upd.exe"), stub);
    const Bytes old = PatternBytes(20000, 5);
    Bytes changed = old;
    changed[100] ^= 0x55;
    package =
        EncodePackage({BlockRecord("data.bin", changed, 1000000000, "data.bin", old, 900000000),
                       BlockRecord("new.txt", PatternBytes(300, 6), 1000000000, "", {}, 0)});
    WriteFileBytes(work.file("patch.upk"), package);
  }

  // Runs updpkg in the work folder; arguments are already quoted.
  Result Updpkg(const std::string& arguments) {
    return RunShellCommand("'" UPDPKG_BINARY "' " + arguments, work.path());
  }

  TempFolder work;
  Bytes stub;
  Bytes package;
};

TEST_F(EmbedCommand, EmbedWritesTheStubWithThePackage) {
  const Result result = Updpkg("embed patch.upk -o patch.exe --stub upd.exe");
  ASSERT_EQ(result.status, 0) << result.err;
  const Bytes written = ReadFileBytes(work.file("patch.exe"));
  EXPECT_EQ(ResourceBytes(written, "RCBIN", "QUILLFJ", 1041), package);
  std::vector<std::string> expected = ResourceListing(stub);
  for (std::string& line : expected) {
    if (line.rfind("RCBIN QUILLFJ 1041 ", 0) == 0) {
      line = "RCBIN QUILLFJ 1041 " + std::to_string(package.size()) + " 0";
    }
  }
  EXPECT_EQ(ResourceListing(written), expected);
  EXPECT_NE(result.out.find("patch.exe: " + std::to_string(written.size()) + " bytes"),
            std::string::npos)
      << result.out;
  // Only the new program was added: no temporary file is left beside it.
  EXPECT_EQ(ListFolder(work.path()),
            (std::vector<std::string>{"patch.exe", "patch.upk", "upd.exe"}));
}

TEST_F(EmbedCommand, EmbedReplacesAnEarlierOutput) {
  WriteFileBytes(work.file("patch.exe"), Bytes(10, 'x'));
  ASSERT_EQ(Updpkg("embed patch.upk -o patch.exe --stub upd.exe").status, 0);
  EXPECT_EQ(ResourceBytes(ReadFileBytes(work.file("patch.exe")), "RCBIN", "QUILLFJ", 1041),
            package);
}

TEST_F(EmbedCommand, MakeCarriesThePackageThatBuildMakes) {
  TempFolder oldDir;
  TempFolder newDir;
  WriteFileWithTime(oldDir.file("a.dat"), PatternBytes(5000, 1), 1100000000);
  Bytes changed = PatternBytes(5000, 1);
  changed[4000] ^= 1;
  WriteFileWithTime(newDir.file("a.dat"), changed, 1200000000);
  WriteFileWithTime(newDir.file("b.txt"), PatternBytes(77, 2), 1200000000);
  const std::string folders = "'" + oldDir.path() + "' '" + newDir.path() + "'";
  ASSERT_EQ(Updpkg("build " + folders + " -o built.upk --block 1 --fixed-only").status, 0);
  const Result result =
      Updpkg("make " + folders + " -o patch.exe --stub upd.exe --block 1 --fixed-only");
  ASSERT_EQ(result.status, 0) << result.err;
  const Bytes patcher = ReadFileBytes(work.file("patch.exe"));
  EXPECT_EQ(ResourceBytes(patcher, "RCBIN", "QUILLFJ", 1041),
            ReadFileBytes(work.file("built.upk")));
  EXPECT_EQ(ResourceBytes(patcher, "RCSUM", "QUILLFJ", 1041),
            ReadFileBytes(work.file("built.upk.sum")));
  EXPECT_EQ(ListFolder(work.path()),
            (std::vector<std::string>{"built.upk", "built.upk.sum", "patch.exe", "patch.upk",
                                      "upd.exe"}));

  // Without the table the patcher is the stub with the package, as it always was.
  const Result bare =
      Updpkg("make " + folders + " -o bare.exe --stub upd.exe --block 1 --no-sums --fixed-only");
  ASSERT_EQ(bare.status, 0) << bare.err;
  const Bytes built = ReadFileBytes(work.file("built.upk"));
  Bytes expected;
  ASSERT_TRUE(EmbedPackageResource(stub.data(), stub.size(), built.data(),
                                   static_cast<std::uint32_t>(built.size()), &expected)
                  .ok());
  EXPECT_EQ(ReadFileBytes(work.file("bare.exe")), expected);
}

bool CarriesTable(const Bytes& program) {
  for (const std::string& line : ResourceListing(program)) {
    if (line.rfind("RCSUM QUILLFJ 1041 ", 0) == 0) {
      return true;
    }
  }
  return false;
}

// The table of the fixture's package: a source of 20000 bytes for the first record, none
// for the second.
Bytes TableOf(const Bytes& package) {
  const Bytes old = PatternBytes(20000, 5);
  Bytes changed = old;
  changed[100] ^= 0x55;
  return EncodeChecksums(package, {{true, old, changed}, {false, {}, PatternBytes(300, 6)}});
}

struct TableCase {
  const char* name;
  const char* stub;  // fixture program copied to upd.exe
  const char* bare;  // the linker's program like it without a table
  bool tableBeside;  // patch.upk.sum
  const char* options;
  bool carried;  // the patcher carries the table
};

void PrintTo(const TableCase& row, std::ostream* out) {
  *out << row.name;
}

class EmbedTable : public EmbedCommand, public ::testing::WithParamInterface<TableCase> {};

TEST_P(EmbedTable, CarriesTheTableOrIsTheProgramOfOld) {
  const TableCase& c = GetParam();
  stub = LoadPeFixture(c.stub);
  WriteFileBytes(work.file("upd.exe"), stub);
  const Bytes table = TableOf(package);
  if (c.tableBeside) {
    WriteFileBytes(work.file("patch.upk.sum"), table);
  }
  // --sums names a table elsewhere, which also wins over the one beside the package.
  ASSERT_EQ(::mkdir(work.file("sums").c_str(), 0755), 0);
  WriteFileBytes(work.file("sums/t.sum"), table);
  const Result result =
      Updpkg(std::string("embed patch.upk -o patch.exe --stub upd.exe ") + c.options);
  ASSERT_EQ(result.status, 0) << result.err;
  Bytes written = ReadFileBytes(work.file("patch.exe"));
  EXPECT_EQ(ResourceBytes(written, "RCBIN", "QUILLFJ", 1041), package);
  if (c.carried) {
    EXPECT_EQ(ResourceBytes(written, "RCSUM", "QUILLFJ", 1041), table);
    EXPECT_NE(result.out.find("and its checksum table"), std::string::npos) << result.out;
    return;
  }
  EXPECT_FALSE(CarriesTable(written));
  EXPECT_NE(result.out.find("no checksum table"), std::string::npos) << result.out;
  // The program is the one embed wrote before there were tables, to the byte: the stub
  // without a table, with the package.
  const Bytes bare = LoadPeFixture(c.bare);
  Bytes expected;
  ASSERT_TRUE(EmbedPackageResource(bare.data(), bare.size(), package.data(),
                                   static_cast<std::uint32_t>(package.size()), &expected)
                  .ok());
  // The linker stamps each program with the time it was linked, and the checksum covers
  // the stamp: the stub's own stamp stays, the rest is equal to the byte.
  PeImage image;
  ASSERT_TRUE(ParsePeImage(written.data(), written.size(), &image).ok());
  const std::size_t stamp = image.coffOffset + 4;
  EXPECT_EQ(Field32(written, stamp), Field32(stub, stamp));
  for (Bytes* program : {&written, &expected}) {
    SetField32(program, stamp, 0);
    SetField32(program, PeChecksumOffset(image), 0);
  }
  EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmbedTable,
    ::testing::Values(
        TableCase{"TableBesideThePackage", "package_a.exe", "package_a.exe", true, "", true},
        TableCase{"TableNamed", "package_a.exe", "package_a.exe", false, "--sums sums/t.sum", true},
        TableCase{"NoTableBeside", "package_a.exe", "package_a.exe", false, "", false},
        TableCase{"NoSums", "package_a.exe", "package_a.exe", true, "--no-sums", false},
        // A patcher made earlier as the stub: its table is replaced, or taken out.
        TableCase{"StubWithATableGetsThisOne", "package_b_sums.exe", "package_b.exe", true, "",
                  true},
        TableCase{"StubWithATableLosesIt", "package_b_sums.exe", "package_b.exe", true, "--no-sums",
                  false}),
    [](const ::testing::TestParamInfo<TableCase>& row) { return row.param.name; });

struct RefusalCase {
  const char* name;
  const char* arguments;
  void (*prepare)(const TempFolder& work);
  const char* message;
  int status;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.name;
}

class EmbedRefusal : public EmbedCommand, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EmbedRefusal, ClearMessageNonZeroExitAndNoFile) {
  const RefusalCase& c = GetParam();
  if (c.prepare != nullptr) {
    c.prepare(work);
  }
  const std::vector<std::string> before = ListFolder(work.path());
  const Result result = Updpkg(c.arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  // Nothing written, nothing left over: the folder holds what it held.
  EXPECT_EQ(ListFolder(work.path()), before);
  EXPECT_EQ(ReadFileBytes(work.file("upd.exe")), stub);
}

void MalformedPackage(const TempFolder& work) {
  Bytes bytes = ReadFileBytes(work.file("patch.upk"));
  bytes.resize(bytes.size() - 3);
  WriteFileBytes(work.file("bad.upk"), bytes);
}
void EmptyPackage(const TempFolder& work) {
  WriteFileBytes(work.file("empty.upk"), {});
}
void StubWithoutPackage(const TempFolder& work) {
  WriteFileBytes(work.file("other.exe"), LoadPeFixture("no_package.exe"));
}
void StubWithoutResources(const TempFolder& work) {
  WriteFileBytes(work.file("other.exe"), LoadPeFixture("no_resources.exe"));
}
void TextStub(const TempFolder& work) {
  WriteFileBytes(work.file("readme.txt"), Bytes(500, 'x'));
}
void Pe32PlusStub(const TempFolder& work) {
  Bytes bytes = LoadPeFixture("package_a.exe");
  PeImage image;
  ASSERT_TRUE(ParsePeImage(bytes.data(), bytes.size(), &image).ok());
  SetField16(&bytes, image.optionalOffset, 0x20B);
  WriteFileBytes(work.file("wide.exe"), bytes);
}
void LinkToStub(const TempFolder& work) {
  ASSERT_EQ(::symlink(work.file("upd.exe").c_str(), work.file("alias.exe").c_str()), 0);
}
void EqualFolders(const TempFolder& work) {
  for (const char* folder : {"a", "b"}) {
    ASSERT_EQ(::mkdir(work.file(folder).c_str(), 0755), 0);
    WriteFileWithTime(work.file(folder) + "/same.txt", PatternBytes(99, 9), 1200000000);
  }
}
void EqualFoldersAndStubWithoutPackage(const TempFolder& work) {
  EqualFolders(work);
  StubWithoutPackage(work);
}
// The table of a package with only the first record of patch.upk: another size.
void TableOfACutPackage(const TempFolder& work) {
  const Bytes old = PatternBytes(20000, 5);
  Bytes changed = old;
  changed[100] ^= 0x55;
  const Bytes cut =
      EncodePackage({BlockRecord("data.bin", changed, 1000000000, "data.bin", old, 900000000)});
  WriteFileBytes(work.file("patch.upk.sum"), EncodeChecksums(cut, {{true, old, changed}}));
  WriteFileBytes(work.file("other.sum"), ReadFileBytes(work.file("patch.upk.sum")));
}
void EmptyTable(const TempFolder& work) {
  WriteFileBytes(work.file("empty.sum"), {});
}
void FolderInTheWay(const TempFolder& work) {
  ASSERT_EQ(::mkdir(work.file("taken.exe").c_str(), 0755), 0);
}
void PipeInTheWay(const TempFolder& work) {
  ASSERT_EQ(::mkfifo(work.file("pipe.exe").c_str(), 0644), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmbedRefusal,
    ::testing::Values(
        RefusalCase{"MalformedPackage", "embed bad.upk -o patch.exe --stub upd.exe",
                    MalformedPackage, "bad.upk is malformed", 3},
        RefusalCase{"EmptyPackage", "embed empty.upk -o patch.exe --stub upd.exe", EmptyPackage,
                    "empty.upk is empty", 3},
        RefusalCase{"MissingPackage", "embed none.upk -o patch.exe --stub upd.exe", nullptr,
                    "cannot open none.upk", 3},
        RefusalCase{"StubWithoutThePackageResource",
                    "embed patch.upk -o patch.exe --stub other.exe", StubWithoutPackage,
                    "holds no resource \"RCBIN\" \"Quillfj\" of language 1041", 3},
        RefusalCase{"StubWithoutResources", "embed patch.upk -o patch.exe --stub other.exe",
                    StubWithoutResources, "has no resources", 3},
        RefusalCase{"StubNotAProgram", "embed patch.upk -o patch.exe --stub readme.txt", TextStub,
                    "not a Windows program", 3},
        RefusalCase{"Stub64Bit", "embed patch.upk -o patch.exe --stub wide.exe", Pe32PlusStub,
                    "64-bit (PE32+)", 3},
        RefusalCase{"MissingStub", "embed patch.upk -o patch.exe --stub gone.exe", nullptr,
                    "the stub gone.exe does not exist", 3},
        RefusalCase{"OutputIsTheStub", "embed patch.upk -o upd.exe --stub upd.exe", nullptr,
                    "is the stub itself", 3},
        RefusalCase{"OutputIsTheStubByAnotherName", "embed patch.upk -o alias.exe --stub upd.exe",
                    LinkToStub, "is the stub itself", 3},
        RefusalCase{"OutputIsThePackage", "embed patch.upk -o patch.upk --stub upd.exe", nullptr,
                    "is the package itself", 3},
        RefusalCase{"OutputFolderMissing", "embed patch.upk -o nowhere/patch.exe --stub upd.exe",
                    nullptr, "cannot create a file beside nowhere/patch.exe", 3},
        RefusalCase{"OutputIsAFolder", "embed patch.upk -o taken.exe --stub upd.exe",
                    FolderInTheWay, "taken.exe is not a regular file", 3},
        RefusalCase{"OutputIsAPipe", "embed patch.upk -o pipe.exe --stub upd.exe", PipeInTheWay,
                    "pipe.exe is not a regular file", 3},
        RefusalCase{"MakeIntoADevice", "make a b -o /dev/null --stub upd.exe", EqualFolders,
                    "/dev/null is not a regular file", 3},
        RefusalCase{"NoOutput", "embed patch.upk --stub upd.exe", nullptr, "needs -o PATCH.exe", 2},
        RefusalCase{"TableBesideOfAnotherPackage", "embed patch.upk -o patch.exe --stub upd.exe",
                    TableOfACutPackage,
                    "the checksum table patch.upk.sum does not belong to patch.upk: the checksum "
                    "table was made for a package of another size",
                    3},
        RefusalCase{"NamedTableOfAnotherPackage",
                    "embed patch.upk -o patch.exe --stub upd.exe --sums other.sum",
                    TableOfACutPackage, "other.sum does not belong to patch.upk", 3},
        RefusalCase{"NamedTableMissing",
                    "embed patch.upk -o patch.exe --stub upd.exe --sums none.sum", nullptr,
                    "cannot open none.sum", 3},
        RefusalCase{"NamedTableEmpty",
                    "embed patch.upk -o patch.exe --stub upd.exe --sums empty.sum", EmptyTable,
                    "empty.sum is empty", 3},
        RefusalCase{"SumsAndNoSums",
                    "embed patch.upk -o patch.exe --stub upd.exe --sums a.sum --no-sums", nullptr,
                    "exclude each other", 2},
        RefusalCase{"MakeWithStubWithoutResource", "make a b -o patch.exe --stub other.exe",
                    EqualFoldersAndStubWithoutPackage, "holds no resource", 3},
        RefusalCase{"MakeFromEqualFolders", "make a b -o patch.exe --stub upd.exe", EqualFolders,
                    "is empty", 3},
        RefusalCase{"MakeIntoMissingFolder", "make a b -o nowhere/patch.exe --stub upd.exe",
                    EqualFolders, "cannot create a file beside", 3}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

// A write that fails half way (the file size limit of the process) leaves nothing.
TEST_F(EmbedCommand, FailedWriteLeavesNoFile) {
  const Result result = Updpkg("embed patch.upk -o patch.exe --stub upd.exe");
  ASSERT_EQ(result.status, 0);
  const std::size_t size = ReadFileBytes(work.file("patch.exe")).size();
  // ulimit -f counts blocks of 512 or 1024 bytes (shells differ): a quarter of the file
  // fits either way. SIGXFSZ is ignored so that the write fails instead.
  const Result small =
      RunShellCommand("bash -c \"trap '' XFSZ && ulimit -f " + std::to_string(size / 4096) +
                          " && '" UPDPKG_BINARY "' embed patch.upk -o small.exe --stub upd.exe\"",
                      work.path());
  EXPECT_EQ(small.status, 3);
  EXPECT_NE(small.err.find("cannot write"), std::string::npos) << small.err;
  EXPECT_FALSE(FileExists(work.file("small.exe")));
  EXPECT_EQ(ListFolder(work.path()),
            (std::vector<std::string>{"patch.exe", "patch.upk", "upd.exe"}));
}

}  // namespace
