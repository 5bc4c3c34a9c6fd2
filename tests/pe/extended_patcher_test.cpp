// The extended package in a patcher: embed puts PACKAGE.ext (or --ext FILE) in as the
// resource "RCXBIN" beside the package and takes a stale one out of the stub, extract
// gives back the three files, and list, check and verify see in a patcher what they see
// in the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "tests/pe/pe_fixture.h"
#include "tests/support/extended_record_bytes.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"

namespace {

constexpr std::int32_t kOldTime = 900000000;
constexpr std::int32_t kNewTime = 1000000000;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool Carries(const Bytes& program, const std::string& type) {
  for (const std::string& line : ResourceListing(program)) {
    if (line.rfind(type + " QUILLFJ 1041 ", 0) == 0) {
      return true;
    }
  }
  return false;
}

// A copy of `program` with `type` put beside its package.
Bytes WithResource(const Bytes& program, const char* type, const Bytes& data) {
  Bytes out;
  EXPECT_TRUE(
      EditPeResources(program.data(), program.size(),
                      {{PeEditKind::kPut, type, kPatcherResourceName, kPatcherResourceLanguage,
                        data.data(), static_cast<std::uint32_t>(data.size())}},
                      &out)
          .ok());
  return out;
}

// The stub upd.exe, the product folder product/, and p.upk with p.upk.ext (a rebuild of
// data.bin whose bytes moved, a folder, a retired file) and the version 2 table p.upk.sum.
class ExtendedPatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    stub = LoadPeFixture("package_a.exe");
    WriteFileBytes(work.file("upd.exe"), stub);
    ASSERT_EQ(::mkdir(work.file("product").c_str(), 0755), 0);
    data = PatternBytes(4000, 5);
    gone = PatternBytes(300, 6);
    const Bytes text = PatternBytes(50, 7);
    WriteFileWithTime(work.file("product/data.bin"), data, kOldTime);
    WriteFileWithTime(work.file("product/gone.dll"), gone, kOldTime);
    package = EncodePackage({BlockRecord("new.txt", text, kNewTime, "", {}, 0)});
    const std::vector<ExtendedOp> ops = {{ExtendedRunKind::Copy, 2000, 2000, nullptr},
                                         {ExtendedRunKind::Copy, 0, 2000, nullptr}};
    dataNew = ExtendedTarget(data, ops);
    extended = ExtendedPackageBytes(
        {RebuildRecordBytes("data.bin", 4000, kNewTime, "data.bin", 4000, kOldTime, ops),
         FolderRecordBytes("save"), RetireRecordBytes("gone.dll", 300, kOldTime)});
    sums = EncodeChecksumsV2(package, {{false, {}, text}}, extended,
                             {{true, data, dataNew}, {false, {}, {}}, {true, gone, {}}});
    WriteFileBytes(work.file("p.upk"), package);
    WriteFileBytes(work.file("p.upk.ext"), extended);
    WriteFileBytes(work.file("p.upk.sum"), sums);
  }

  CommandResult Updpkg(const std::string& arguments) {
    return RunShellCommand("LC_ALL=C '" UPDPKG_BINARY "' " + arguments, work.path());
  }

  TempFolder work;
  Bytes stub;
  Bytes data;
  Bytes dataNew;
  Bytes gone;
  Bytes package;
  Bytes extended;
  Bytes sums;
};

TEST_F(ExtendedPatcher, EmbedThenExtractGivesBackTheThreeFiles) {
  const CommandResult embed = Updpkg("embed p.upk -o patch.exe --stub upd.exe");
  ASSERT_EQ(embed.status, 0) << embed.err;
  EXPECT_TRUE(Contains(embed.out, "extended package of " + std::to_string(extended.size())))
      << embed.out;
  const Bytes patcher = ReadFileBytes(work.file("patch.exe"));
  EXPECT_EQ(ResourceBytes(patcher, "RCBIN", "QUILLFJ", 1041), package);
  EXPECT_EQ(ResourceBytes(patcher, "RCSUM", "QUILLFJ", 1041), sums);
  EXPECT_EQ(ResourceBytes(patcher, "RCXBIN", "QUILLFJ", 1041), extended);
  // The stub's other resources stay as they were.
  std::vector<std::string> expected = ResourceListing(stub);
  std::vector<std::string> written = ResourceListing(patcher);
  for (const char* type : {"RCBIN", "RCSUM", "RCXBIN"}) {
    for (auto* listing : {&expected, &written}) {
      listing->erase(std::remove_if(listing->begin(), listing->end(),
                                    [&](const std::string& line) {
                                      return line.rfind(std::string(type) + " ", 0) == 0;
                                    }),
                     listing->end());
    }
  }
  EXPECT_EQ(written, expected);

  const CommandResult extract = Updpkg("extract patch.exe -o back.upk");
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(Contains(extract.out, "extended package in back.upk.ext")) << extract.out;
  EXPECT_EQ(ReadFileBytes(work.file("back.upk")), package);
  EXPECT_EQ(ReadFileBytes(work.file("back.upk.sum")), sums);
  EXPECT_EQ(ReadFileBytes(work.file("back.upk.ext")), extended);
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (std::size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// What each command says, whichever file carried the packages; the patcher's own lines
// (its title, its caption, whether it is an undo and whether it asks for administrator
// rights) aside.
std::string WithoutFileName(std::string text, const std::string& name) {
  ReplaceAll(&text, name, "FILE");
  ReplaceAll(&text, "FILE.sum", "TABLE");
  ReplaceAll(&text, "FILE (resource RCSUM)", "TABLE");
  ReplaceAll(&text, "FILE.ext", "EXTENDED");
  ReplaceAll(&text, "FILE (resource RCXBIN)", "EXTENDED");
  for (const char* line : {"title: ", "caption: ", "undo: ", "runs as: "}) {
    const std::size_t at = text.find(line);
    if (at != std::string::npos) {
      text.erase(at, text.find('\n', at) + 1 - at);
    }
  }
  return text;
}

TEST_F(ExtendedPatcher, CommandsSeeTheExtendedPackageThePatcherCarries) {
  ASSERT_EQ(Updpkg("embed p.upk -o patch.exe --stub upd.exe").status, 0);
  for (const char* command : {"list", "list --json", "check", "verify"}) {
    const std::string folder = std::string(command) == "verify" ? " product" : "";
    const CommandResult fromFiles = Updpkg(std::string(command) + " p.upk" + folder);
    const CommandResult fromPatcher = Updpkg(std::string(command) + " patch.exe" + folder);
    EXPECT_EQ(fromFiles.status, 0) << command << fromFiles.out << fromFiles.err;
    EXPECT_EQ(fromPatcher.status, 0) << command << fromPatcher.err;
    EXPECT_EQ(WithoutFileName(fromPatcher.out, "patch.exe"),
              WithoutFileName(fromFiles.out, "p.upk"))
        << command;
  }
  const CommandResult check = Updpkg("check patch.exe");
  EXPECT_TRUE(Contains(check.out,
                       "patch.exe (resource RCXBIN): well formed extended package, 3 "
                       "records (1 rebuild, 1 folder, 1 retire)"))
      << check.out;
  EXPECT_TRUE(Contains(check.out,
                       "checksum table (version 2) of this package and of its "
                       "extended package, 4 records (1 fixed, 3 extended)"))
      << check.out;
  // A file beside the patcher is not its extended package.
  WriteFileBytes(work.file("patch.exe.ext"), Bytes(5, 'x'));
  EXPECT_EQ(Updpkg("check patch.exe").status, 0);
}

// ---- what embed puts beside the package ----------------------------------------

struct CarriedCase {
  const char* name;
  bool staleStub;  // the stub carries an RCXBIN of an earlier patcher
  bool besideExt;  // p.upk.ext stays beside the package
  const char* options;
  bool carried;  // the patcher carries this fixture's extended package
};

void PrintTo(const CarriedCase& row, std::ostream* out) {
  *out << row.name;
}

class EmbedExtended : public ExtendedPatcher, public ::testing::WithParamInterface<CarriedCase> {};

TEST_P(EmbedExtended, CarriesTheExtendedPackageOrNone) {
  const CarriedCase& c = GetParam();
  const Bytes stale = ExtendedPackageBytes({FolderRecordBytes("old")});
  if (c.staleStub) {
    WriteFileBytes(work.file("upd.exe"), WithResource(stub, kExtendedResourceType, stale));
  }
  if (!c.besideExt) {
    ASSERT_EQ(std::rename(work.file("p.upk.ext").c_str(), work.file("named.ext").c_str()), 0);
  }
  const CommandResult result =
      Updpkg(std::string("embed p.upk -o patch.exe --stub upd.exe ") + c.options);
  ASSERT_EQ(result.status, 0) << result.err;
  Bytes written = ReadFileBytes(work.file("patch.exe"));
  EXPECT_EQ(ResourceBytes(written, "RCBIN", "QUILLFJ", 1041), package);
  if (c.carried) {
    EXPECT_EQ(ResourceBytes(written, "RCXBIN", "QUILLFJ", 1041), extended);
    return;
  }
  EXPECT_FALSE(Carries(written, "RCXBIN"));
  EXPECT_FALSE(Carries(written, "RCSUM"));
  // The patcher is the one embed made before there were extended packages, to the byte:
  // the stub without what it carried, with the package (the stub's time stamp and the
  // checksum over it aside).
  Bytes expected;
  ASSERT_TRUE(EmbedPackageResource(stub.data(), stub.size(), package.data(),
                                   static_cast<std::uint32_t>(package.size()), &expected)
                  .ok());
  PeImage image;
  ASSERT_TRUE(ParsePeImage(written.data(), written.size(), &image).ok());
  for (Bytes* program : {&written, &expected}) {
    SetField32(program, image.coffOffset + 4, 0);
    SetField32(program, PeChecksumOffset(image), 0);
  }
  EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmbedExtended,
    ::testing::Values(CarriedCase{"Beside", false, true, "", true},
                      CarriedCase{"Named", false, false, "--ext named.ext", true},
                      CarriedCase{"NoExtAndNoSums", false, true, "--no-ext --no-sums", false},
                      CarriedCase{"NoneBeside", false, false, "--no-sums", false},
                      CarriedCase{"StaleStubGetsThisOne", true, true, "", true},
                      CarriedCase{"StaleStubLosesIt", true, true, "--no-ext --no-sums", false},
                      CarriedCase{"StaleStubLosesItWithNoneBeside", true, false, "--no-sums",
                                  false}),
    [](const ::testing::TestParamInfo<CarriedCase>& row) { return row.param.name; });

struct RefusalCase {
  const char* name;
  void (*prepare)(const TempFolder& work);
  const char* arguments;
  int status;
  const char* message;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.name;
}

class EmbedExtendedRefusal : public ExtendedPatcher,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EmbedExtendedRefusal, MessageStatusAndNothingWritten) {
  const RefusalCase& c = GetParam();
  if (c.prepare != nullptr) {
    c.prepare(work);
  }
  const std::vector<std::string> before = ListFolder(work.path());
  const CommandResult result = Updpkg(c.arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
  EXPECT_EQ(ListFolder(work.path()), before);
}

void SpoilExtended(const TempFolder& work) {
  Bytes bytes = ReadFileBytes(work.file("p.upk.ext"));
  bytes.resize(bytes.size() - 1);
  WriteFileBytes(work.file("p.upk.ext"), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmbedExtendedRefusal,
    ::testing::Values(
        RefusalCase{"MalformedExtended", &SpoilExtended, "embed p.upk -o patch.exe --stub upd.exe",
                    3, "extended record 2 at offset"},
        RefusalCase{"MalformedExtendedSaysWhich", &SpoilExtended,
                    "embed p.upk -o patch.exe --stub upd.exe --no-sums", 3,
                    "the extended package p.upk.ext is malformed"},
        RefusalCase{"EmptyExtended",
                    [](const TempFolder& work) { WriteFileBytes(work.file("p.upk.ext"), {}); },
                    "embed p.upk -o patch.exe --stub upd.exe --no-sums", 3,
                    "extended package head at offset 0: it ends inside a record"},
        RefusalCase{"TableVersion1BesideAnExtendedPackage",
                    [](const TempFolder& work) {
                      WriteFileBytes(work.file("p.upk.sum"),
                                     EncodeChecksums(ReadFileBytes(work.file("p.upk")),
                                                     {{false, {}, PatternBytes(50, 7)}}));
                    },
                    "embed p.upk -o patch.exe --stub upd.exe", 3,
                    "the checksum table p.upk.sum does not belong to p.upk and p.upk.ext: the "
                    "checksum table does not cover the extended package"},
        RefusalCase{"TableVersion2WithoutTheExtendedPackage", nullptr,
                    "embed p.upk -o patch.exe --stub upd.exe --no-ext", 3,
                    "expects an extended package beside the package, and there is none"},
        RefusalCase{"NamedExtendedMissing", nullptr,
                    "embed p.upk -o patch.exe --stub upd.exe --ext none.ext", 3,
                    "cannot open none.ext"},
        RefusalCase{"ExtAndNoExt", nullptr,
                    "embed p.upk -o patch.exe --stub upd.exe --ext p.upk.ext --no-ext", 2,
                    "--ext and --no-ext exclude each other"},
        RefusalCase{"ExtWithoutAName", nullptr, "embed p.upk -o patch.exe --stub upd.exe --ext", 2,
                    "--ext needs a file name"}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

// ---- extract ----------------------------------------------------------------------

TEST_F(ExtendedPatcher, ExtractRemovesWhatAnEarlierPackageLeftBeside) {
  ASSERT_EQ(Updpkg("embed p.upk -o bare.exe --stub upd.exe --no-ext --no-sums").status, 0);
  // The files of another package beside the output: upd --package would read them as the
  // new package's own.
  WriteFileBytes(work.file("back.upk.ext"), extended);
  WriteFileBytes(work.file("back.upk.sum"), sums);
  const CommandResult result = Updpkg("extract bare.exe -o back.upk");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(work.file("back.upk")), package);
  EXPECT_FALSE(FileExists(work.file("back.upk.ext")));
  EXPECT_FALSE(FileExists(work.file("back.upk.sum")));
  EXPECT_TRUE(Contains(result.err, "removed back.upk.ext")) << result.err;
}

TEST_F(ExtendedPatcher, ExtractWritesNothingWhenTheExtendedPackageCannotBePlaced) {
  ASSERT_EQ(Updpkg("embed p.upk -o patch.exe --stub upd.exe").status, 0);
  ASSERT_EQ(::mkdir(work.file("back.upk.ext").c_str(), 0755), 0);
  const std::vector<std::string> before = ListFolder(work.path());
  const CommandResult result = Updpkg("extract patch.exe -o back.upk");
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(Contains(result.err, "back.upk.ext")) << result.err;
  EXPECT_EQ(ListFolder(work.path()), before);
  // Nor over the patcher, by the extended package's name.
  ASSERT_EQ(std::rename(work.file("patch.exe").c_str(), work.file("x.upk.ext").c_str()), 0);
  const CommandResult self = Updpkg("extract x.upk.ext -o x.upk");
  EXPECT_EQ(self.status, 3);
  EXPECT_TRUE(Contains(self.err, "is x.upk.ext itself")) << self.err;
  EXPECT_FALSE(FileExists(work.file("x.upk")));
}

// make carries what build writes: the extended package beside the package and the
// version 2 table; --fixed-only, the fixed package alone. No temporary file stays.
TEST_F(ExtendedPatcher, MakeCarriesTheExtendedPackageThatBuildWrites) {
  ASSERT_EQ(::mkdir(work.file("old").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(work.file("new").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(work.file("new/maps").c_str(), 0755), 0);
  const Bytes program = PatternBytes(60000, 11);
  Bytes moved(program.begin() + 20000, program.end());
  moved.insert(moved.end(), program.begin(), program.begin() + 20000);
  WriteFileWithTime(work.file("old/game.exe"), program, kOldTime);
  WriteFileWithTime(work.file("new/game.exe"), moved, kNewTime);
  WriteFileWithTime(work.file("new/maps/m1.dat"), PatternBytes(500, 12), kNewTime);
  ASSERT_EQ(Updpkg("build old new -o b.upk").status, 0);
  const Bytes built = ReadFileBytes(work.file("b.upk.ext"));

  const CommandResult make = Updpkg("make old new -o patch.exe --stub upd.exe");
  ASSERT_EQ(make.status, 0) << make.err;
  EXPECT_TRUE(Contains(make.out, "extended package: ")) << make.out;
  const Bytes patcher = ReadFileBytes(work.file("patch.exe"));
  EXPECT_EQ(ResourceBytes(patcher, "RCBIN", "QUILLFJ", 1041), ReadFileBytes(work.file("b.upk")));
  EXPECT_EQ(ResourceBytes(patcher, "RCXBIN", "QUILLFJ", 1041), built);
  EXPECT_EQ(ResourceBytes(patcher, "RCSUM", "QUILLFJ", 1041),
            ReadFileBytes(work.file("b.upk.sum")));

  // The fixed package cannot make the folder maps: its trial fails (tests/pe/
  // patch_trial_test.cpp has that case); here only what the patcher carries is looked at.
  const CommandResult fixed =
      Updpkg("make old new -o fixed.exe --stub upd.exe --fixed-only --no-trial");
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_FALSE(Carries(ReadFileBytes(work.file("fixed.exe")), "RCXBIN"));
  EXPECT_EQ(ListFolder(work.path()),
            (std::vector<std::string>{"b.upk", "b.upk.ext", "b.upk.sum", "fixed.exe", "new", "old",
                                      "p.upk", "p.upk.ext", "p.upk.sum", "patch.exe", "product",
                                      "upd.exe"}));
}

}  // namespace
