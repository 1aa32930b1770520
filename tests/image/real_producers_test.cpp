// Intel HEX files written by objcopy (binutils) and srec_cat (srecord) load
// to the same image and load address as the binary that srec_cat makes from
// the same file, with 0xFF in the gaps.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "image/image_loaders.h"
#include "image/run_loader.h"
#include "support/process.h"

namespace rompush {
namespace {

// One way to make an input file. The trace of a failure shows name, the command has to exit with
// 0, and lowest has to equal the load address that the loader reports.
struct Producer {
  const char* name;
  std::string command;  // run in the fixture folder; writes in.hex (in.srec for S-records)
  // Smallest address that holds data, and so the address of image byte 0. With pieces at 0x1001
  // and 0x34000 it is 0x1001.
  std::uint32_t lowest;
};

// The file a producer writes, the loader that reads it and how srec_cat
// names its format.
struct Format {
  // Has to match the name in the producer's command, because ExpectSameAsSrecCat deletes, converts
  // and loads this name.
  const char* file;
  ImageLoader loader;
  const char* srecCatName;
};

const Format kIntelHex = {"in.hex", &LoadIntelHexFile, "-intel"};
const Format kSRecord = {"in.srec", &LoadSRecordFile, "-motorola"};

// A fixed seed gives the same bytes in each run, since the C++ standard fixes the output of
// mt19937, so a mismatch can be reproduced.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) {
    b = static_cast<char>(random());
  }
  return bytes;
}

// The && keeps the command from running in another folder when cd fails. The folder stands between
// single quotes, so its path must not contain one.
test::ProcessResult Shell(const std::string& dir, const std::string& command) {
  return test::RunProcess("/bin/sh", {"-c", "cd '" + dir + "' && " + command},
                          std::chrono::seconds(60));
}

class RealProducers : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a machine without the tools gets
  // the message below and no confusing load errors.
  void SetUp() override {
    for (const char* tool : {"objcopy", "srec_cat"}) {
      const test::ProcessResult found = Shell(dir_.Path(), std::string("command -v ") + tool);
      ASSERT_TRUE(found.Exited && found.ExitStatus == 0)
          << tool << " is needed (Debian packages binutils and srecord)";
    }
    // 70000 bytes are more than 64 KB, so this data crosses a 64 KB boundary wherever it is
    // placed. At 0x2FFF8 it runs to 0x41167 and crosses both 0x30000 and 0x40000.
    test::WriteFileBytes(dir_.File("a.bin"), RandomBytes(70000, 1));
    test::WriteFileBytes(dir_.File("b.bin"), RandomBytes(1000, 2));
    test::WriteFileBytes(dir_.File("c.bin"), RandomBytes(300 * 1024, 3));
  }

  // Runs the producer, lets srec_cat turn the result into ref.bin, then compares that with what
  // the loader builds. An ASSERT that fails leaves this helper but not the calling loop, so the
  // remaining producers still run.
  void ExpectSameAsSrecCat(const Producer& p, const Format& f = kIntelHex) {
    SCOPED_TRACE(p.name);
    const std::string in = std::string(f.file) + " " + f.srecCatName;
    // The producers of one test share the folder. Without the rm, a command that wrote nothing
    // could pass on the files of the one before.
    const test::ProcessResult made =
        Shell(dir_.Path(), std::string("rm -f ") + f.file + " ref.bin && " + p.command);
    ASSERT_TRUE(made.Exited && made.ExitStatus == 0) << made.Stderr;
    // The fill covers the holes within the input's own address range. The negative offset then
    // moves the lowest address to 0, as a binary file starts at address 0 and would otherwise
    // begin with padding up to the load address, 0x12345670 bytes in one case.
    const test::ProcessResult reference =
        Shell(dir_.Path(), "srec_cat '(' " + in + " -fill 0xFF -over " + in +
                               " ')' -offset - -minimum-addr " + in + " -o ref.bin -binary");
    ASSERT_TRUE(reference.Exited && reference.ExitStatus == 0) << reference.Stderr;
    const std::string expected = test::ReadFileBytes(dir_.File("ref.bin"));
    // Two empty images would compare equal, so an empty reference must not get as far as the
    // comparison.
    ASSERT_FALSE(expected.empty());

    const test::Loaded loaded = test::RunLoader(f.loader, dir_.File(f.file));
    ASSERT_EQ(loaded.Result, 0) << loaded.Stdout;
    EXPECT_EQ(loaded.LoadAddress, p.lowest);
    const std::string& actual = loaded.Image;
    EXPECT_EQ(actual.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images, which can be
    // hundreds of kilobytes of random bytes.
    EXPECT_TRUE(actual == expected) << "images differ";
  }

  test::TempDir dir_;
};

TEST_F(RealProducers, Objcopy) {
  const Producer producers[] = {
      // Segment records; the data crosses several 64 KB boundaries unaligned.
      {"segmented above 64 KB",
       "objcopy -I binary -O ihex --change-section-address .data=0x2FFF8 a.bin in.hex", 0x2FFF8},
      {"linear", "objcopy -I binary -O ihex --change-section-address .data=0x12345670 a.bin in.hex",
       0x12345670},
      {"two sections with a gap",
       "objcopy -I binary -O elf32-i386 -B i386 a.bin a.elf && "
       "objcopy --add-section .hi=b.bin --set-section-flags .hi=alloc,load,contents "
       "--change-section-address .hi=0x34000 --change-section-address .data=0x1001 a.elf g.elf && "
       "objcopy -O ihex g.elf in.hex",
       0x1001},
      {"linear with a start address record",
       "objcopy -I binary -O ihex --change-addresses 0x00400000 c.bin in.hex && grep -q '^:04000005' in.hex",
       0x00400000},
  };
  for (const Producer& p : producers) {
    ExpectSameAsSrecCat(p);
  }
}

// The 16-bit case ends at 0xF3E7, so it needs no extended address records. In the first case the
// data reaches the 64 KB boundary at 0x20000 after 128 bytes.
TEST_F(RealProducers, SrecCat) {
  const Producer producers[] = {
      {"linear, 32-byte records",
       "srec_cat a.bin -binary -offset 0x1FF80 -o in.hex -intel -Output_Block_Size=32", 0x1FF80},
      {"segmented, 255-byte records, CR LF, gap",
       "srec_cat a.bin -binary -offset 0x10001 b.bin -binary -offset 0x90000 "
       "-o in.hex -intel --address-length=3 -Output_Block_Size=255 -CRLF",
       0x10001},
      {"16-bit addresses only",
       "srec_cat b.bin -binary -offset 0x0100 b.bin -binary -offset 0xF000 "
       "-o in.hex -intel --address-length=2 -Output_Block_Size=16",
       0x0100},
      {"linear, large, CR LF, start address",
       "srec_cat c.bin -binary -offset 0x08000000 -o in.hex -intel -CRLF "
       "-Execution_Start_Address=0x08000101",
       0x08000000},
      {"linear, 64-byte records, no start address",
       "srec_cat b.bin -binary -offset 0x2000 -o in.hex -intel -DISable=Execution_Start_Address "
       "-Output_Block_Size=64",
       0x2000},
  };
  for (const Producer& p : producers) {
    ExpectSameAsSrecCat(p);
  }
}

TEST_F(RealProducers, StartSegmentAddressRecordIsDiscardedLikeType05) {
  // objcopy writes a type 03 record for an image below 1 MB that has a start
  // address; like type 05 it carries no data.
  ExpectSameAsSrecCat(
      {"start segment address",
       "objcopy -I binary -O ihex --change-addresses 0x8000 b.bin in.hex && grep -q '^:04000003' in.hex",
       0x8000});
}

// A block size of 250 gives the longest S3 record: 4 address bytes, 250 data bytes and the
// checksum make a count of 255, the most one byte can hold.
TEST_F(RealProducers, SRecordsBySrecCat) {
  const Producer producers[] = {
      {"S19 with a gap",
       "srec_cat b.bin -binary -offset 0x0100 b.bin -binary -offset 0xF000 -o in.srec -motorola",
       0x0100},
      {"S28, CR LF, gap, 64-byte records",
       "srec_cat a.bin -binary -offset 0x10001 b.bin -binary -offset 0x90000 -o in.srec -motorola "
       "--address-length=3 -Output_Block_Size=64 -CRLF",
       0x10001},
      {"S37, large, start address",
       "srec_cat c.bin -binary -offset 0x08000000 -o in.srec -motorola --address-length=4 "
       "-Execution_Start_Address=0x08000101",
       0x08000000},
      {"S37, 255-byte records, no start address, CR LF",
       "srec_cat a.bin -binary -offset 0x2000 -o in.srec -motorola --address-length=4 "
       "-Output_Block_Size=250 -DISable=Execution_Start_Address -CRLF",
       0x2000},
  };
  for (const Producer& p : producers) {
    // The format has to be passed here, since the default would look for in.hex while these
    // commands write in.srec.
    ExpectSameAsSrecCat(p, kSRecord);
  }
}

// In the last case the grep for S9 proves that objcopy chose the records with 16-bit addresses.
TEST_F(RealProducers, SRecordsByObjcopy) {
  const Producer producers[] = {
      {"one section",
       "objcopy -I binary -O srec --change-section-address .data=0x12345670 a.bin in.srec",
       0x12345670},
      {"two sections with a gap",
       "objcopy -I binary -O elf32-i386 -B i386 a.bin a.elf && "
       "objcopy --add-section .hi=b.bin --set-section-flags .hi=alloc,load,contents "
       "--change-section-address .hi=0x34000 --change-section-address .data=0x1001 a.elf g.elf && "
       "objcopy -O srec g.elf in.srec",
       0x1001},
      {"S19 below 64 KB",
       "objcopy -I binary -O srec --change-addresses 0x8000 b.bin in.srec && grep -q '^S9' in.srec",
       0x8000},
  };
  for (const Producer& p : producers) {
    ExpectSameAsSrecCat(p, kSRecord);
  }
}

}  // namespace
}  // namespace rompush
