/*
 * Runs the image loaders on files written to a temporary directory and compares the result, the
 * printed report, the image bytes and the load address. Most tests go through RunLoader, which
 * hands the loader a 3-byte image and a load address of 0x5A5A5A5A, so an empty image or an
 * address of 0 afterwards is the loader's own doing. RunLoader also folds every error into result
 * 1 and copies the whole image into a string. The tests of huge spans therefore call the loaders
 * directly, to see the exact error code and to keep the gaps out of memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/stop_request.h"
#include "image/elf_fixtures.h"
#include "image/hex_fixtures.h"
#include "image/image_loaders.h"
#include "image/run_loader.h"
#include "image/srecord_fixtures.h"
#include "support/process.h"
#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::Bytes;
using test::DataRecord;
using test::JoinLines;
using test::kEndRecord;
using test::LinearRecord;

using test::Box;
using test::kStar;
using test::Loaded;
using test::RunLoader;

const std::string kBinaryOk = Box("Extract the binary file ...") + Box("ok") + kStar;
const std::string kBinaryFailed = Box("Extract the binary file ...") +
                                  Box("Error: the binary file could not be opened !") + kStar;

// The start address passed in comes back as the load address, because a raw binary carries no
// address of its own.
TEST(BinaryLoader, TakesEveryByteAsItIs) {
  test::TempDir dir;
  std::string content;
  for (int i = 0; i < 65536; ++i) {
    // As 7 is odd, each block of 256 bytes holds every byte value once, and i / 256 shifts the
    // next block by one: index 256 gives 1792 + 1, which is 1 after the mask, where index 0 gave
    // 0. A block read twice or out of place would show.
    content += static_cast<char>((i * 7 + i / 256) & 0xFF);
  }
  // Line ends, 0x1A and NUL are the bytes that text handling could change or stop at. The explicit
  // length 4 is needed because the literal contains a NUL; the content stays 65536 bytes long.
  content.replace(100, 4, "\r\n\x1A\0", 4);
  test::WriteFileBytes(dir.File("image.bin"), content);
  const Loaded loaded = RunLoader(LoadBinaryFile, dir.File("image.bin"), 0x8000);
  EXPECT_EQ(loaded.Result, 0);
  EXPECT_EQ(loaded.Stdout, kBinaryOk);
  EXPECT_EQ(loaded.Image, content);
  EXPECT_EQ(loaded.LoadAddress, 0x8000u);
}

// An empty file is a success for a binary, unlike a HEX file without data, which fails in the
// extraction.
TEST(BinaryLoader, EmptyFileGivesAnEmptyImage) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("empty.bin"), "");
  const Loaded loaded = RunLoader(LoadBinaryFile, dir.File("empty.bin"), 0x1234);
  EXPECT_EQ(loaded.Result, 0);
  EXPECT_EQ(loaded.Stdout, kBinaryOk);
  EXPECT_TRUE(loaded.Image.empty());
  EXPECT_EQ(loaded.LoadAddress, 0x1234u);
}

TEST(BinaryLoader, FileThatCannotBeReadIsResult1) {
  test::TempDir dir;
  // A missing file, a directory, and a file whose reading fails (EIO).
  for (const std::string& path :
       {dir.File("missing.bin"), dir.Path(), std::string("/proc/self/mem")}) {
    // /proc/self/mem opens as a regular file, but reading at offset 0 fails, so this path reaches
    // the read error and not the open error. All three causes must give the same report.
    const Loaded loaded = RunLoader(LoadBinaryFile, path, 0x8000);
    EXPECT_EQ(loaded.Result, 1) << path;
    EXPECT_EQ(loaded.Stdout, kBinaryFailed) << path;
    EXPECT_TRUE(loaded.Image.empty()) << path;
    EXPECT_EQ(loaded.LoadAddress, 0x8000u) << "set before the file is opened";
  }
}

TEST(BinaryLoader, FileBeyondASigned32BitLengthIsRefusedBeforeReading) {
  test::TempDir dir;
  const std::string path = dir.File("huge.bin");
  test::WriteFileBytes(path, "");
  // Sparse: takes no disk space and would take 2 GiB of memory.
  std::error_code error;
  // 0x80000000 is one more than the largest signed 32-bit value, 0x7FFFFFFF. The file is created
  // first because resize_file only works on an existing one.
  std::filesystem::resize_file(path, 0x80000000ULL, error);
  ASSERT_FALSE(error) << error.message();
  const Loaded loaded = RunLoader(LoadBinaryFile, path);
  EXPECT_EQ(loaded.Result, 1);
  // The report is the usual failure with one more line for the cause, compared word for word as
  // printed.
  EXPECT_EQ(loaded.Stdout, Box("Extract the binary file ...") +
                               Box("Error: the binary file could not be opened !") +
                               Box("        Binary file to large!") + kStar);
  EXPECT_TRUE(loaded.Image.empty());
}

class IntelHexLoader : public testing::Test {
 protected:
  Loaded Load(const std::string& text) {
    const std::string path = dir_.File("image.hex");
    test::WriteFileBytes(path, text);
    return RunLoader(LoadIntelHexFile, path);
  }
  static std::string Report(const char* pass, const std::string& text, int line) {
    return Box("Extract the Intel-Hex file ...") +
           Box(std::string("Error: an error occurred while ") + pass + " the Intel hex file !") +
           Box("        " + text) + Box("        (last line read: " + std::to_string(line) + ")") +
           kStar;
  }
  test::TempDir dir_;
};

TEST_F(IntelHexLoader, ImageSpansLowestToHighestWithGapsOf0xFF) {
  // The records are deliberately out of address order. The lowest byte is at 0x8000 and the
  // highest at 0x8FFF, which gives 0x1000 = 4096 bytes.
  const Loaded loaded =
      Load(JoinLines({DataRecord(0x8000, Bytes(16, 1)), DataRecord(0x8FF0, Bytes(16, 2)),
                      DataRecord(0x8800, {0x42}), kEndRecord}));
  EXPECT_EQ(loaded.Result, 0);
  EXPECT_EQ(loaded.Stdout, Box("Extract the Intel-Hex file ...") + Box("ok") + kStar);
  EXPECT_EQ(loaded.LoadAddress, 0x8000u);
  ASSERT_EQ(loaded.Image.size(), 4096u);
  EXPECT_EQ(loaded.Image[0], 1);
  // The image is a std::string, so where char is signed this byte compares as -1; the char literal
  // matches it, the integer 0xFF would not.
  EXPECT_EQ(loaded.Image[0x10], '\xFF');
  EXPECT_EQ(loaded.Image[0x800], 0x42);
  // Offset 0xFFF is address 0x8FFF, the last of the 16 bytes that count up from 2: 2 + 15 = 17.
  EXPECT_EQ(loaded.Image[0xFFF], 17);
}

TEST_F(IntelHexLoader, WrongChecksumOnLineSeven) {
  std::vector<std::string> lines;
  for (unsigned i = 0; i < 9; ++i) {
    lines.push_back(DataRecord(0x10 * i, Bytes(16, static_cast<std::uint8_t>(i))));
  }
  lines[6].back() = lines[6].back() == 'A' ? 'B' : 'A';
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  const Loaded loaded = Load(text + kEndRecord + "\r\n");
  EXPECT_EQ(loaded.Result, 1);
  EXPECT_EQ(loaded.Stdout, Report("analyzing", "Invalid checksum!", 7));
  // Valid records before the bad line leave no trace in the load address.
  EXPECT_EQ(loaded.LoadAddress, 0u);
}

// The file passes the analysis, as its only record is valid; without data there is no lowest or
// highest address, so the second pass fails.
TEST_F(IntelHexLoader, EndRecordOnlyFailsTheExtraction) {
  const Loaded loaded = Load(JoinLines({kEndRecord}));
  EXPECT_EQ(loaded.Result, 1);
  EXPECT_EQ(loaded.Stdout, Report("extracting", "Invalid address range!", 0));
  EXPECT_TRUE(loaded.Image.empty());
  EXPECT_EQ(loaded.LoadAddress, 0u);
}

// Intel HEX has no byte-order mark: the report stays the specified one, and
// stderr names the mark as the cause (only when it is there).
TEST_F(IntelHexLoader, ByteOrderMarkKeepsTheStartErrorAndIsNamedOnStderr) {
  const std::string records = JoinLines({DataRecord(0x100, {1, 2}), kEndRecord});
  const Loaded marked = Load("\xEF\xBB\xBF" + records);
  EXPECT_EQ(marked.Result, 1);
  EXPECT_EQ(marked.Stdout, Report("analyzing", "Invalid character at start of line!", 1));
  ASSERT_EQ(marked.Diagnostics.size(), 1u);
  EXPECT_NE(marked.Diagnostics[0].find("byte-order mark"), std::string::npos)
      << marked.Diagnostics[0];

  // Two of the mark's three bytes give the same report but no diagnostic, so the hint depends on
  // the complete mark.
  const Loaded other = Load("\xEF\xBB" + records);
  EXPECT_EQ(other.Stdout, Report("analyzing", "Invalid character at start of line!", 1));
  EXPECT_TRUE(other.Diagnostics.empty());
}

TEST_F(IntelHexLoader, MissingFile) {
  const Loaded loaded = RunLoader(LoadIntelHexFile, dir_.File("missing.hex"));
  EXPECT_EQ(loaded.Result, 1);
  EXPECT_EQ(loaded.Stdout, Report("analyzing", "Can't open file!", 0));
}

TEST_F(IntelHexLoader, SpanOfAlmostAllAddressesIsCode16) {
  // The linear record supplies the upper 16 address bits, so the last data byte is at 0xFFFFFFFF.
  // The span is 2^32 bytes, a length that would wrap to 0 in 32 bits.
  const Loaded loaded = Load(JoinLines({DataRecord(0x0000, Bytes(16, 0)), LinearRecord(0xFFFF),
                                        DataRecord(0xFFF0, Bytes(16, 0)), kEndRecord}));
  EXPECT_EQ(loaded.Result, 1);
  EXPECT_EQ(loaded.Stdout, Report("extracting", "Binary buffer (dynamic array) to large!", 0));
  EXPECT_TRUE(loaded.Image.empty());
  EXPECT_EQ(loaded.LoadAddress, 0u);
}

}  // namespace
}  // namespace rompush

namespace rompush {
namespace {

// Four data bytes spanning 2 GiB - 1 in every format: the image has the whole
// length, yet memory holds only the bytes written (nothing fills the gap);
// one byte more than a signed 32-bit length is refused with code 16.
TEST(HugeSpans, MemoryFollowsTheDataInEveryFormat) {
  test::TempDir dir;
  const std::uint32_t top = 0x7FFFFFFD;  // the last two bytes end at 2^31 - 2
  // HEX data records hold 16 address bits, so the top address is split into 0x7FFF for the linear
  // record and 0xFFFD for the data record.
  test::WriteFileBytes(dir.File("span.hex"),
                       JoinLines({DataRecord(0, {1, 2}), LinearRecord(top >> 16),
                                  DataRecord(top & 0xFFFF, {3, 4}), kEndRecord}));
  test::WriteFileBytes(dir.File("span.s37"), JoinLines({test::SRecordLine('3', 0, {1, 2}),
                                                        test::SRecordLine('3', top, {3, 4})}));
  const test::ElfBuilder elf(false, false);
  // The offset depends on the number of program headers, so the argument must match the two
  // segments built below. Each segment takes two of the four payload bytes.
  const std::uint64_t at = elf.PayloadOffset(2);
  test::WriteFileBytes(dir.File("span.elf"),
                       elf.Build({{1, at, 0, 2, 2}, {1, at + 2, top, 2, 2}}, "\x01\x02\x03\x04"));
  const std::string sparse = dir.File("sparse.bin");
  test::WriteFileBytes(sparse, "\x01\x02");
  std::error_code error;
  std::filesystem::resize_file(sparse, 0x7FFFFFFF, error);
  ASSERT_FALSE(error) << error.message();
  const struct {
    const char* file;
    ImageLoader loader;
    std::size_t heldBytes;
  } cases[] = {{"span.hex", &LoadIntelHexFile, 4},
               {"span.s37", &LoadSRecordFile, 4},
               {"span.elf", &LoadElfFile, 4},
               {"sparse.bin", &LoadBinaryFile, 1024 * 1024}};  // the first MiB is read up front
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Transcript said;
    SparseImageBuffer image;
    LoadedImage loaded;
    // RunLoader is avoided here because it would copy the full 2 GiB image into a string.
    ASSERT_EQ(c.loader({dir.File(c.file), 0}, image, loaded, said), kNoError);
    EXPECT_EQ(image.Length(), 0x7FFFFFFF);
    EXPECT_EQ(image.HeldBytes(), c.heldBytes);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[1], 2);
    // Reading through a const reference takes no memory for bytes that were never written.
    const SparseImageBuffer& view = image;
    // The gap in the binary is part of the file and reads as the zeros of its sparse area; in the
    // other formats no record or segment covers it.
    EXPECT_EQ(view[0x40000000], std::string(c.file) == "sparse.bin" ? 0x00 : 0xFF);
    if (std::string(c.file) != "sparse.bin") {
      EXPECT_EQ(view[0x7FFFFFFD], 3);
      EXPECT_EQ(view[0x7FFFFFFE], 4);
    }
  }
  // One byte further: a span of 2^31 bytes cannot be held.
  test::WriteFileBytes(dir.File("over.s37"), JoinLines({test::SRecordLine('3', 0, {1}),
                                                        test::SRecordLine('3', 0x80000000, {2})}));
  // Two bytes from 0x7FFFFFFF put the last one at 0x80000000, the same top address as in the
  // S-record file.
  test::WriteFileBytes(dir.File("over.elf"),
                       elf.Build({{1, at, 0, 2, 2}, {1, at + 2, 0x7FFFFFFF, 2, 2}}, "1234"));
  for (const auto& c : {std::pair<const char*, ImageLoader>{"over.s37", &LoadSRecordFile},
                        std::pair<const char*, ImageLoader>{"over.elf", &LoadElfFile}}) {
    SCOPED_TRACE(c.first);
    test::RecordingSink out;
    Transcript said;
    SparseImageBuffer image;
    LoadedImage loaded;
    EXPECT_EQ(c.second({dir.File(c.first), 0}, image, loaded, said), kBufferTooLarge);
    out.Render(said);
    EXPECT_NE(out.Report().find("Binary buffer (dynamic array) to large!"), std::string::npos);
    EXPECT_EQ(image.Length(), 0);
  }
}

// A stop request (Ctrl-C) ends a load of a text or ELF file at once, with
// the loader's error report and "Loading stopped!".
TEST(StoppedLoad, EndsEveryFormatWithItsReport) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("a.hex"), JoinLines({DataRecord(0, {1, 2}), kEndRecord}));
  test::WriteFileBytes(dir.File("a.s37"), JoinLines({test::SRecordLine('3', 0, {1, 2})}));
  const test::ElfBuilder elf(false, false);
  test::WriteFileBytes(dir.File("a.elf"),
                       elf.Build({{1, elf.PayloadOffset(1), 0, 2, 2}}, "\x01\x02"));
  const std::pair<const char*, ImageLoader> cases[] = {
      {"a.hex", &LoadIntelHexFile}, {"a.s37", &LoadSRecordFile}, {"a.elf", &LoadElfFile}};
  for (const auto& [file, loader] : cases) {
    SCOPED_TRACE(file);
    // The request stays pending until it is cleared, so it is cleared right after the load and
    // before the checks; otherwise the second load below would stop as well.
    RequestStop(2);
    const test::Loaded stopped = test::RunLoader(loader, dir.File(file));
    ClearStopRequest();
    EXPECT_EQ(stopped.Result, 1);
    EXPECT_NE(stopped.Stdout.find("        Loading stopped!"), std::string::npos) << stopped.Stdout;
    // Without the request the same file loads.
    EXPECT_EQ(test::RunLoader(loader, dir.File(file)).Result, 0);
  }
}

}  // namespace
}  // namespace rompush
