// The Motorola S-record reader and its loader: the checks of each record with
// the line they name, the image they build and the console report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/hex_fixtures.h"
#include "image/image_loaders.h"
#include "image/run_loader.h"
#include "image/srecord_fixtures.h"
#include "image/srecord_reader.h"
#include "support/process.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::Box;
using test::Bytes;
using test::JoinLines;
using test::kStar;
using test::SRecordLine;

// Carries text, not image data: a file with just this and an end record gives kNoDataInRange, and
// S5 counts leave it out.
const std::string kHeader = SRecordLine('0', 0, {'h', 'd', 'r'});
// The address 0x1234 of an end record is no data address, so it must not widen the span that the
// tests expect.
const std::string kEnd = SRecordLine('9', 0x1234, {});

// The values of -1 show when the reader left a result unset. Span.Max is the last address with
// data, not the one after it.
struct Analysis {
  int Code = -1;
  int Lines = -1;
  FoundRange Span;
};

class SRecordTest : public testing::Test {
 protected:
  // Numbers the files, so texts written by one test don't overwrite each other.
  std::string Write(const std::string& text) {
    const std::string path = dir_.File("image" + std::to_string(++files_) + ".s19");
    test::WriteFileBytes(path, text);
    return path;
  }
  // Runs the first pass alone, which checks the records and finds the span. Load goes through the
  // whole loader with its report and image.
  Analysis Analyze(const std::string& text) {
    Analysis result;
    result.Code = AnalyzeSRecordFile(Write(text), result.Span, result.Lines);
    return result;
  }
  test::Loaded Load(const std::string& text) {
    return test::RunLoader(LoadSRecordFile, Write(text));
  }

  test::TempDir dir_;
  int files_ = 0;
};

// Changes one character and leaves the checksum as it was. In an S1 line, index 1 is the type, 2
// and 3 the count, 4 to 7 the address, and the data starts at 8. The index must lie within the
// line.
std::string WithChar(std::string line, std::size_t at, char c) {
  line[at] = c;
  return line;
}

// A bad record is reported with its own line number, counted from 1 with blank lines included.
// Errors that show only at the end, such as no data or too large a span, come with the number of
// lines read.
TEST_F(SRecordTest, MalformedRecordsGiveTheirCodeAndLine) {
  const std::string good = SRecordLine('1', 0x0100, Bytes(16, 0));
  const std::string good3 = SRecordLine('3', 0x00020000, Bytes(4, 0x40));
  std::string badChecksum = SRecordLine('2', 0x010000, Bytes(4, 0x40));
  // Picks a digit that differs from the present one, so the checksum is wrong while the line keeps
  // its length and valid digits.
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string text;
    int code;
    int lines;
  };
  // Some cases rest on arithmetic. An S3 record needs a count of at least 5, but two address bytes
  // and a checksum give 3. In S1020000 the count of 2 is used up by the address. An S5 of 2 after
  // a header and one data record is too high, as just the data record counts. Addresses 0 to
  // 0x7FFFFFFF span 0x80000000 bytes, one more than a signed 32-bit length can hold.
  const Case cases[] = {
      {"colon: an Intel HEX line", JoinLines({kHeader, ":00000001FF"}), kInvalidStart, 2},
      {"leading space", JoinLines({good, " " + good}), kInvalidStart, 2},
      {"lower-case s", JoinLines({"s" + good.substr(1)}), kInvalidStart, 1},
      {"S alone", JoinLines({good, "S"}), kInvalidRecordType, 2},
      {"S4", JoinLines({good, WithChar(good, 1, '4')}), kInvalidRecordType, 2},
      {"S followed by a letter", JoinLines({"SA030000FC"}), kInvalidRecordType, 1},
      {"type without count", JoinLines({good, "S1"}), kInvalidByteCount, 2},
      {"count not hex", JoinLines({"S1G30000FC"}), kInvalidByteCount, 1},
      {"line one digit pair short", JoinLines({good, good.substr(0, good.size() - 2)}),
       kInvalidByteCount, 2},
      {"line one digit long", JoinLines({good + "0"}), kInvalidByteCount, 1},
      {"trailing blank", JoinLines({good + " "}), kInvalidByteCount, 1},
      {"count too small for the address", JoinLines({SRecordLine('3', 0, {}, 2)}),
       kInvalidByteCount, 1},
      {"count without room for the checksum", JoinLines({"S1020000"}), kInvalidByteCount, 1},
      {"line longer than any record", JoinLines({"S1FF" + std::string(600, '0')}),
       kInvalidByteCount, 1},
      {"bad digit in data", JoinLines({good, good3, WithChar(good, 10, 'G')}),
       kInvalidDataByte, 3},
      {"NUL in data", JoinLines({WithChar(good, 12, '\0')}), kInvalidDataByte, 1},
      {"wrong checksum", JoinLines({good, "", badChecksum}), kInvalidChecksum, 3},
      {"S5 count too high", JoinLines({kHeader, good, SRecordLine('5', 2, {})}),
       kInvalidRecordCount, 3},
      {"S5 before the records it counts",
       JoinLines({SRecordLine('5', 1, {}), good, SRecordLine('5', 1, {})}), kInvalidRecordCount,
       1},
      {"S6 count too low", JoinLines({good, good3, good, SRecordLine('6', 2, {})}),
       kInvalidRecordCount, 4},
      {"only header and end", JoinLines({kHeader, kEnd}), kNoDataInRange, 2},
      {"empty file", "", kNoDataInRange, 0},
      {"data after the end record do not count", JoinLines({kHeader, kEnd, good}), kNoDataInRange,
       2},
      // A byte-order mark is looked past before the first record only.
      {"byte-order mark, then a bad count", "\xEF\xBB\xBF" + JoinLines({"S1G30000FC"}),
       kInvalidByteCount, 1},
      {"byte-order mark on the second line", JoinLines({good, "\xEF\xBB\xBF" + good}),
       kInvalidStart, 2},
      {"span of 2 GiB", JoinLines({SRecordLine('3', 0, {1}), SRecordLine('3', 0x7FFFFFFF, {2})}),
       kBufferTooLarge, 2},
  };
  for (const Case& c : cases) {
    const Analysis result = Analyze(c.text);
    EXPECT_EQ(result.Code, c.code) << c.name;
    EXPECT_EQ(result.Lines, c.lines) << c.name;
  }
}

// Both data records appear in each case, at 0x1000 to 0x1001 and 0x1002 to 0x1003, so one expected
// span serves the whole table.
TEST_F(SRecordTest, WellFormedVariantsAreAccepted) {
  const std::string data1 = SRecordLine('1', 0x1000, {1, 2});
  std::string lower = SRecordLine('2', 0x001002, {0xAB, 0xCD});
  for (char& c : lower) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The loop also lowered the S, which the reader refuses with kInvalidStart; lower-case hex
  // digits are what this line is meant to test.
  lower[0] = 'S';
  struct Case {
    const char* name;
    std::string text;
    int lines;
  };
  // Text after an S7, S8 or Ctrl-Z is neither checked nor counted, so the garbage does no harm and
  // the line count stops there.
  const Case cases[] = {
      {"LF", JoinLines({kHeader, data1, lower, kEnd}), 4},
      {"CR LF", JoinLines({kHeader, data1, lower, kEnd}, "\r\n"), 4},
      {"no line end at the end", JoinLines({data1}) + lower, 2},
      {"blank lines", JoinLines({"", data1, "  \t", lower, ""}), 5},
      {"S5 and S6 with the right count",
       JoinLines({data1, SRecordLine('5', 1, {}), lower, SRecordLine('6', 2, {}), kEnd}), 5},
      {"S7 ends", JoinLines({data1, lower, SRecordLine('7', 0, {}), "garbage"}), 3},
      {"S8 ends", JoinLines({data1, lower, SRecordLine('8', 0, {}), "garbage"}), 3},
      {"Ctrl-Z ends", JoinLines({data1, lower}) + "\x1AS4garbage", 2},
      {"UTF-8 byte-order mark first", "\xEF\xBB\xBF" + JoinLines({kHeader, data1, lower, kEnd}),
       4},
  };
  for (const Case& c : cases) {
    const Analysis result = Analyze(c.text);
    EXPECT_EQ(result.Code, kNoError) << c.name;
    EXPECT_EQ(result.Lines, c.lines) << c.name;
    EXPECT_EQ(result.Span.Min, 0x1000u) << c.name;
    EXPECT_EQ(result.Span.Max, 0x1003u) << c.name;
  }
}

TEST_F(SRecordTest, ImageSpansLowestToHighestGapsOf0xFFLastRecordWins) {
  // The records are out of address order and mix S1, S2 and S3. The empty S1 record at 0 must not
  // pull the load address down from 0xFFFE.
  const test::Loaded loaded = Load(JoinLines({
      kHeader,
      SRecordLine('3', 0x00012000, Bytes(4, 0x10)),
      SRecordLine('1', 0xFFFE, {0xA0, 0xA1}),
      SRecordLine('2', 0x012002, {0xEE}),  // overwrites 0x12 of the first record
      SRecordLine('1', 0x0000, {}),        // no data
      kEnd,
  }));
  ASSERT_EQ(loaded.Result, 0) << loaded.Stdout;
  EXPECT_EQ(loaded.Stdout, Box("Extract the Motorola S-record file ...") + Box("ok") + kStar);
  EXPECT_EQ(loaded.LoadAddress, 0xFFFEu);
  // From 0xFFFE up to and including 0x12003 makes 0x2006, or 8198, bytes. They start as 0xFF, and
  // the two pieces go in at index 0 and index 0x2002.
  std::string expected(0x12004 - 0xFFFE, '\xFF');
  expected.replace(0, 2, "\xA0\xA1");
  expected.replace(0x12000 - 0xFFFE, 4, "\x10\x11\xEE\x13");
  EXPECT_TRUE(loaded.Image == expected);
}

TEST_F(SRecordTest, AddressesPastTheTopWrapToZero) {
  // The three bytes fall on 0xFFFFFFFE, 0xFFFFFFFF and 0, so the lowest address becomes 0 and the
  // highest 0xFFFFFFFF.
  const Analysis result = Analyze(JoinLines({SRecordLine('3', 0xFFFFFFFE, {1, 2, 3})}));
  EXPECT_EQ(result.Code, kBufferTooLarge) << "the image would span all addresses";
  // A high address alone is no problem: the image is sized by its span, here 2 bytes.
  const test::Loaded loaded = Load(JoinLines({SRecordLine('3', 0x7FFFFFF0, {1, 2})}));
  EXPECT_EQ(loaded.LoadAddress, 0x7FFFFFF0u);
  EXPECT_EQ(loaded.Image, "\x01\x02");
}

TEST_F(SRecordTest, FailureReportNamesTheLine) {
  std::string bad = SRecordLine('1', 0x0010, {1, 2, 3});
  bad.back() = bad.back() == '0' ? '1' : '0';
  const test::Loaded loaded = Load(JoinLines({kHeader, SRecordLine('1', 0, {1}), bad, kEnd}));
  EXPECT_EQ(loaded.Result, 1);
  EXPECT_EQ(loaded.Stdout,
            Box("Extract the Motorola S-record file ...") +
                Box("Error: an error occurred while analyzing the Motorola S-record file !") +
                Box("        Invalid checksum!") + Box("        (last line read: 3)") + kStar);
  // RunLoader hands over an image of 3 bytes and a load address of 0x5A5A5A5A, so an empty image
  // and 0 show that the loader reset both before it failed.
  EXPECT_TRUE(loaded.Image.empty());
  EXPECT_EQ(loaded.LoadAddress, 0u);

  // The S5 record claims 7 data records where one was read.
  const test::Loaded count = Load(JoinLines({SRecordLine('1', 0, {1}), SRecordLine('5', 7, {})}));
  EXPECT_NE(count.Stdout.find(Box("        Invalid record count!")), std::string::npos);

  const test::Loaded missing = test::RunLoader(LoadSRecordFile, dir_.File("missing.s19"));
  EXPECT_EQ(missing.Result, 1);
  EXPECT_NE(
      missing.Stdout.find(Box("        Can't open file!") + Box("        (last line read: 0)")),
      std::string::npos)
      << missing.Stdout;
}

TEST_F(SRecordTest, SpanTooLargeIsRefusedWithTheIntelHexText) {
  const test::Loaded loaded =
      Load(JoinLines({SRecordLine('3', 0x10, {1}), SRecordLine('3', 0x80000010, {2}), kEnd}));
  EXPECT_EQ(loaded.Result, 1);
  EXPECT_NE(loaded.Stdout.find(Box("        Binary buffer (dynamic array) to large!") +
                               Box("        (last line read: 3)")),
            std::string::npos)
      << loaded.Stdout;
}

TEST_F(SRecordTest, ExtractionKeepsToTheAnalysedSpan) {
  // The file changed between the passes: bytes outside the span are left out.
  const std::string path = Write(JoinLines({SRecordLine('1', 0x10, {1, 2, 3, 4})}));
  SparseImageBuffer image;
  int lines = -1;
  // Both ends belong to the span. Addresses 0x10 to 0x13 hold 1 to 4, so 0x11 to 0x12 selects the
  // values 2 and 3 and gives a length of 2.
  const FoundRange span{0x11, 0x12, true};
  EXPECT_EQ(ExtractSRecordFile(image, path, span, lines), kNoError);
  EXPECT_EQ(lines, 1);
  ASSERT_EQ(image.Length(), 2);
  EXPECT_EQ(image[0], 2);
  EXPECT_EQ(image[1], 3);
}

}  // namespace
}  // namespace rompush
