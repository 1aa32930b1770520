// --map: the preview of an image, from the loaders' runs of data to the
// boxed lines; and the whole program run with --map.
#include "app/image_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/crc16.h"
#include "image/elf_fixtures.h"
#include "image/image_formats.h"
#include "image/srecord_fixtures.h"
#include "support/process.h"
#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::Box;
using test::kStar;
using test::S19Text;

// One Intel HEX record with its checksum.
std::string Record(unsigned type, unsigned address, const std::vector<unsigned char>& data,
                   const char* lineEnd = "\n") {
  char text[16];
  std::string line = ":";
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(text, sizeof text, "%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                type);
  line += text;
  for (unsigned char byte : data) {
    std::snprintf(text, sizeof text, "%02X", byte);
    line += text;
    sum += byte;
  }
  std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text + lineEnd;
}

std::vector<unsigned char> Bytes(std::size_t count, unsigned char first) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t k = 0; k < count; ++k) {
    bytes[k] = static_cast<unsigned char>(first + k);
  }
  return bytes;
}

std::string CrcLine(const std::vector<unsigned char>& image) {
  return Box("CRC16: " + test::Hex(Crc16(image.data(), image.size()), 4));
}

class ImageMap : public testing::Test {
 protected:
  // The report of loading file (as a download would) and printing its map.
  std::string MapOf(const std::string& name, const std::string& contents,
                    std::uint32_t binaryStart = 0) {
    const std::string path = dir_.File(name);
    test::WriteFileBytes(path, contents);
    test::RecordingSink out;
    SparseImageBuffer image;
    LoadedImage loaded;
    Transcript loading;  // the loader's own lines are the download's, tested elsewhere
    EXPECT_EQ(ImageFormatFor(path).Load({path, binaryStart}, image, loaded, loading), kNoError);
    Transcript said;
    EXPECT_TRUE(SayImageMap(said, image, loaded));
    out.Render(said);
    return out.Report();
  }

  test::TempDir dir_;
};

TEST_F(ImageMap, IntelHexWithGapsOutOfOrderAndCrLf) {
  const std::string file = Record(0, 0x0100, Bytes(4, 0xA0), "\r\n") +
                           Record(0, 0x0000, Bytes(16, 0), "\r\n") +
                           Record(0, 0x0010, Bytes(16, 16), "\r\n") +
                           Record(0, 0x0018, Bytes(10, 0x40), "\r\n") +  // overlaps
                           Record(0, 0x0200, Bytes(1, 0x77), "\r\n") + Record(1, 0, {}, "\r\n");
  std::vector<unsigned char> image(0x201, 0xFF);
  for (unsigned k = 0; k < 0x18; ++k) image[k] = static_cast<unsigned char>(k);
  for (unsigned k = 0; k < 10; ++k) image[0x18 + k] = static_cast<unsigned char>(0x40 + k);
  for (unsigned k = 0; k < 4; ++k) image[0x100 + k] = static_cast<unsigned char>(0xA0 + k);
  image[0x200] = 0x77;
  EXPECT_EQ(MapOf("gaps.hex", file),
            Box("Image map") + Box("Load address 0x00000000, size 513 bytes (0x00000201)") +
                Box("Data 0x00000000 to 0x00000021  34 bytes") +
                Box("Gap  0x00000022 to 0x000000FF  222 bytes, filled with 0xFF") +
                Box("Data 0x00000100 to 0x00000103  4 bytes") +
                Box("Gap  0x00000104 to 0x000001FF  252 bytes, filled with 0xFF") +
                Box("Data 0x00000200 to 0x00000200  1 byte") +
                Box("Smallest EPROM type: -E:1 (2716, 2048 bytes)") + CrcLine(image) + kStar);
}

// Runs past the sixteenth are summed up in one line (how many, their bytes
// and their span); sixteen runs are all listed.
TEST_F(ImageMap, ManyRunsListTheFirstSixteenAndCountTheRest) {
  for (const unsigned runs : {16u, 19u}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    std::string file;
    std::vector<unsigned char> image(0x10 * (runs - 1) + 2, 0xFF);
    for (unsigned k = 0; k < runs; ++k) {
      file += Record(0, 0x10 * k, Bytes(2, static_cast<unsigned char>(k)));
      image[0x10 * k] = static_cast<unsigned char>(k);
      image[0x10 * k + 1] = static_cast<unsigned char>(k + 1);
    }
    file += Record(1, 0, {});
    const std::string map = MapOf("runs.hex", file);
    EXPECT_NE(map.find(Box("Data 0x000000F0 to 0x000000F1  2 bytes") +
                       (runs == 16 ? Box("Smallest EPROM type: -E:1 (2716, 2048 bytes)")
                                   : Box("3 more runs: 6 bytes in 0x00000100 to 0x00000121") +
                                         Box("Smallest EPROM type: -E:1 (2716, 2048 bytes)"))),
              std::string::npos)
        << map;
    EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), runs == 16 ? 36 : 37) << map;
    EXPECT_NE(map.find(CrcLine(image)), std::string::npos) << map;
  }
}

TEST_F(ImageMap, IntelHexAboveTheFirstSegmentAndExactlyOneEprom) {
  // Extended linear address 0x0001: data from 0x00010000 on, 8 KiB in all.
  std::string file = Record(4, 0, {0x00, 0x01});
  std::vector<unsigned char> image;
  for (unsigned address = 0; address < 0x2000; address += 32) {
    const std::vector<unsigned char> data = Bytes(32, static_cast<unsigned char>(address >> 5));
    file += Record(0, address, data);
    image.insert(image.end(), data.begin(), data.end());
  }
  file += Record(1, 0, {});
  EXPECT_EQ(MapOf("linear.hex", file),
            Box("Image map") + Box("Load address 0x00010000, size 8192 bytes (0x00002000)") +
                Box("Data 0x00010000 to 0x00011FFF  8192 bytes") +
                Box("Smallest EPROM type: -E:3 (2764, 8192 bytes)") + CrcLine(image) + kStar);
}

TEST_F(ImageMap, BinaryFileAtItsStartAddress) {
  const std::vector<unsigned char> image = Bytes(4097, 3);
  EXPECT_EQ(MapOf("fw.BIN", std::string(image.begin(), image.end()), 0x8000),
            Box("Image map") + Box("Load address 0x00008000, size 4097 bytes (0x00001001)") +
                Box("Data 0x00008000 to 0x00009000  4097 bytes") +
                Box("Smallest EPROM type: -E:3 (2764, 8192 bytes)") + CrcLine(image) + kStar);
}

TEST_F(ImageMap, SRecordWithAGapAndARecordOutOfOrder) {
  // 0x1000..0x103F less a gap at 0x1010..0x1027, and one S2 record further up
  // placed before all others in the file.
  const std::vector<unsigned char> data = Bytes(64, 0x20);
  std::string file = S19Text(data, 0x1000, {{16, 40}});
  file.insert(file.find('\n') + 1, test::SRecordLine('2', 0x1100, {0xAB, 0xCD}) + "\n");
  file.replace(file.find("S5"), file.find('\n', file.find("S5")) - file.find("S5"),
               test::SRecordLine('5', 4, {}));  // 3 + 1 data records
  std::vector<unsigned char> image(0x102, 0xFF);
  for (unsigned k = 0; k < 64; ++k) {
    if (k < 16 || k >= 40) image[k] = data[k];
  }
  image[0x100] = 0xAB;
  image[0x101] = 0xCD;
  EXPECT_EQ(MapOf("fw.s19", file),
            Box("Image map") + Box("Load address 0x00001000, size 258 bytes (0x00000102)") +
                Box("Data 0x00001000 to 0x0000100F  16 bytes") +
                Box("Gap  0x00001010 to 0x00001027  24 bytes, filled with 0xFF") +
                Box("Data 0x00001028 to 0x0000103F  24 bytes") +
                Box("Gap  0x00001040 to 0x000010FF  192 bytes, filled with 0xFF") +
                Box("Data 0x00001100 to 0x00001101  2 bytes") +
                Box("Smallest EPROM type: -E:1 (2716, 2048 bytes)") + CrcLine(image) + kStar);
}

// Each segment's file bytes are a run (its memory-only tail is not);
// segments that touch make one run.
std::string ElfWithThreeSegments() {
  const test::ElfBuilder be32(false, true);
  const std::uint64_t at = be32.PayloadOffset(3);
  return be32.Build(
      {{1, at, 0x2000, 16, 32}, {1, at + 16, 0x2040, 8, 8}, {1, at + 24, 0x2048, 4, 4}},
      std::string(16, '\x11') + std::string(8, '\x22') + std::string(4, '\x33'));
}

TEST_F(ImageMap, ElfSegments) {
  std::vector<unsigned char> image(0x4C, 0xFF);
  std::fill_n(image.begin(), 16, 0x11);
  std::fill_n(image.begin() + 0x40, 8, 0x22);
  std::fill_n(image.begin() + 0x48, 4, 0x33);
  EXPECT_EQ(MapOf("fw.elf", ElfWithThreeSegments()),
            Box("Image map") + Box("Load address 0x00002000, size 76 bytes (0x0000004C)") +
                Box("Data 0x00002000 to 0x0000200F  16 bytes") +
                Box("Gap  0x00002010 to 0x0000203F  48 bytes, filled with 0xFF") +
                Box("Data 0x00002040 to 0x0000204B  12 bytes") +
                Box("Smallest EPROM type: -E:1 (2716, 2048 bytes)") + CrcLine(image) + kStar);
}

TEST_F(ImageMap, EmptyBinaryFile) {
  EXPECT_EQ(MapOf("empty.bin", "", 0x100),
            Box("Image map") + Box("Load address 0x00000100, size 0 bytes (0x00000000)") +
                Box("No data") + Box("Smallest EPROM type: -E:1 (2716, 2048 bytes)") +
                Box("CRC16: 0000") + kStar);
}

TEST_F(ImageMap, TooBigForEveryEprom) {
  const std::string file = Record(0, 0x0000, {0x11}) + Record(2, 0, {0x10, 0x00}) +
                           Record(0, 0, {0x22}) +
                           Record(1, 0, {});  // 0x00000 and 0x10000 (segment 0x1000)
  std::vector<unsigned char> image(0x10001, 0xFF);
  image[0] = 0x11;
  image[0x10000] = 0x22;
  EXPECT_EQ(MapOf("big.hex", file),
            Box("Image map") + Box("Load address 0x00000000, size 65537 bytes (0x00010001)") +
                Box("Data 0x00000000 to 0x00000000  1 byte") +
                Box("Gap  0x00000001 to 0x0000FFFF  65535 bytes, filled with 0xFF") +
                Box("Data 0x00010000 to 0x00010000  1 byte") +
                Box("Too big for every EPROM type: the 27512 holds 65536 bytes") + CrcLine(image) +
                kStar);
}

// rompush as a whole; stdout without the CRs of a Windows console program.
test::ProcessResult RunMap(const std::vector<std::string>& args) {
  test::ProcessResult run = test::RunRompush(args);
  run.Stdout = test::WithoutCarriageReturns(run.Stdout);
  return run;
}

// The whole program: the loader's lines and errors as in a download, the
// exit status of a download that fails before the port.
TEST(MapOption, LoadsAsADownloadWouldAndExitsWithItsStatus) {
  test::TempDir dir;
  const std::string good = dir.File("fw.hex");
  const std::string bad = dir.File("bad.hex");
  const std::string bin = dir.File("fw.bin");
  test::WriteFileBytes(good, Record(0, 0x10, {1, 2, 3}) + Record(1, 0, {}));
  test::WriteFileBytes(bad, ":0300100001020301\n");  // wrong checksum
  test::WriteFileBytes(bin, "\x01\x02");

  const test::ProcessResult ok = RunMap({"--map", good, "-C:NOPE"});
  ASSERT_TRUE(ok.Exited);
  EXPECT_EQ(ok.ExitStatus, 0);
  EXPECT_NE(
      ok.Stdout.find(Box("Extract the Intel-Hex file ...") + Box("ok") + kStar + Box("Image map")),
      std::string::npos)
      << ok.Stdout;
  EXPECT_EQ(ok.Stderr, "");  // nothing opened: the port is not even looked at

  const test::ProcessResult failed = RunMap({"--map=" + bad});
  ASSERT_TRUE(failed.Exited);
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_NE(failed.Stdout.find(Box("        Invalid checksum!")), std::string::npos)
      << failed.Stdout;
  EXPECT_EQ(failed.Stdout.find("Image map"), std::string::npos);

  // A binary file needs -O, as for a download; with it, it loads.
  const test::ProcessResult noStart = RunMap({"--map", bin});
  ASSERT_TRUE(noStart.Exited);
  EXPECT_EQ(noStart.ExitStatus, 1);
  EXPECT_NE(noStart.Stdout.find("Fehler: die Startadresse der Daten im Binaerfile"),
            std::string::npos);
  const test::ProcessResult withStart = RunMap({"--map", bin, "-O:0x100"});
  ASSERT_TRUE(withStart.Exited);
  EXPECT_EQ(withStart.ExitStatus, 0);
  EXPECT_NE(withStart.Stdout.find(Box("Data 0x00000100 to 0x00000101  2 bytes")), std::string::npos)
      << withStart.Stdout;

  // An ELF file is found by its magic under any name, as for a download.
  const std::string elf = dir.File("fw.out");
  test::WriteFileBytes(elf, ElfWithThreeSegments());
  const test::ProcessResult byMagic = RunMap({"--map", elf});
  ASSERT_TRUE(byMagic.Exited);
  EXPECT_EQ(byMagic.ExitStatus, 0) << byMagic.Stdout;
  EXPECT_NE(
      byMagic.Stdout.find(Box("Extract the ELF file ...") + Box("ok") + kStar + Box("Image map")),
      std::string::npos)
      << byMagic.Stdout;

  const test::ProcessResult missing = RunMap({"--map", dir.File("none.hex")});
  ASSERT_TRUE(missing.Exited);
  EXPECT_EQ(missing.ExitStatus, 1);
  EXPECT_NE(missing.Stdout.find(Box("Error: the file does not exist !")), std::string::npos);
}

// --lanes=N: each lane's addresses and CRC as a download of it would send
// them (a reference split here), or only lane K with --lane=K.
TEST(MapOption, ShowsTheByteLanes) {
  test::TempDir dir;
  const std::string file = dir.File("fw.hex");
  const std::vector<unsigned char> data = Bytes(5, 0xB0);  // 0x101 .. 0x105
  test::WriteFileBytes(file, Record(0, 0x101, data) + Record(1, 0, {}));
  // Lane K of 2 covers 0x80 .. 0x82; lane 0 starts with the 0xFF of 0x100.
  const std::vector<unsigned char> lane0 = {0xFF, data[1], data[3]};
  const std::vector<unsigned char> lane1 = {data[0], data[2], data[4]};
  const auto laneLine = [](const std::vector<unsigned char>& lane) {
    return Box("Lane 0x00000080 to 0x00000082  3 bytes, CRC16: " +
               test::Hex(Crc16(lane.data(), lane.size()), 4));
  };
  // Each lane goes to an EPROM of its own: the type is told per lane, and
  // after several lanes the one -E a download of all of them takes.
  const std::string whole = Box("Data 0x00000101 to 0x00000105  5 bytes") +
                            CrcLine({0xB0, 0xB1, 0xB2, 0xB3, 0xB4});
  const std::string type1 = Box("Smallest EPROM type: -E:1 (2716, 2048 bytes)");

  const test::ProcessResult both = RunMap({"--map", file, "--lanes=2"});
  ASSERT_TRUE(both.Exited);
  EXPECT_EQ(both.ExitStatus, 0) << both.Stdout;
  EXPECT_NE(both.Stdout.find(whole + Box("Byte lane 0 of 2 (addresses 0, 2, 4, ...)") +
                             laneLine(lane0) + type1 +
                             Box("Byte lane 1 of 2 (addresses 1, 3, 5, ...)") + laneLine(lane1) +
                             type1 + Box("Every lane fits -E:1 (2716, 2048 bytes): give -E:1") +
                             kStar),
            std::string::npos)
      << both.Stdout;

  const test::ProcessResult one = RunMap({"--map", file, "--lanes", "2", "--lane=1"});
  ASSERT_TRUE(one.Exited);
  EXPECT_EQ(one.ExitStatus, 0);
  EXPECT_NE(one.Stdout.find(whole + Box("Byte lane 1 of 2 (addresses 1, 3, 5, ...)") +
                            laneLine(lane1) + type1 + kStar),
            std::string::npos)
      << one.Stdout;

  // 24 KiB in four lanes: 6 KiB each, a 2764 per lane (the whole would need a 27256).
  const std::string big = dir.File("big.bin");
  test::WriteFileBytes(big, std::string(24 * 1024, '\x5A'));
  const test::ProcessResult four =
      RunMap({"--map", big, "-O:0", "--lanes=4", "-C:COM1,COM2,tcp://127.0.0.1:2000,PTS3"});
  ASSERT_TRUE(four.Exited);
  EXPECT_EQ(four.ExitStatus, 0) << four.Stdout;
  std::size_t perLane = 0;
  const std::string type3 = Box("Smallest EPROM type: -E:3 (2764, 8192 bytes)");
  for (std::size_t at = four.Stdout.find(type3); at != std::string::npos;
       at = four.Stdout.find(type3, at + 1)) {
    ++perLane;
  }
  EXPECT_EQ(perLane, 4u) << four.Stdout;
  EXPECT_EQ(four.Stdout.find("-E:5"), std::string::npos) << four.Stdout;
  EXPECT_NE(four.Stdout.find(type3 + Box("Port tcp://127.0.0.1:2000")), std::string::npos)
      << four.Stdout;
  EXPECT_NE(four.Stdout.find(Box("Port PTS3") +
                             Box("Every lane fits -E:3 (2764, 8192 bytes): give -E:3") + kStar),
            std::string::npos)
      << four.Stdout;

  const test::ProcessResult bad = RunMap({"--map", file, "--lanes=3"});
  ASSERT_TRUE(bad.Exited);
  EXPECT_NE(bad.ExitStatus, 0);
  EXPECT_NE(bad.Stdout.find("Error: the number of byte lanes (--lanes) is invalid !"),
            std::string::npos);
  EXPECT_EQ(bad.Stdout.find("Image map"), std::string::npos);
}

}  // namespace
}  // namespace rompush
