/*
 * Exercises IntelHexReader through its two passes: analysis notes the lowest and highest data
 * address inside given ranges, and extraction copies such a found span into a SparseImageBuffer.
 * The fixture writes a test's text to a new file in a temporary directory, runs a pass on it and
 * hands back the result code, the line counter and what was found or copied. The span found by the
 * first pass is the input of the second, and Load chains them in that order. The expected codes
 * and line numbers pin down the order of the reader's checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "image/intel_hex_reader.h"
#include "image/hex_fixtures.h"
#include "support/process.h"

namespace rompush {
namespace {

using test::Bytes;
using test::DataRecord;
using test::HexRecordLine;
using test::JoinLines;
using test::kEndRecord;
using test::LinearRecord;
using test::SegmentRecord;

// Code and Lines start at -1, a value no test expects, so a line counter that the reader leaves
// unset shows up as a mismatch.
struct Analysis {
  int Code = -1;
  int Lines = -1;
  FoundRange Found;
};

struct Extraction {
  int Code = -1;
  int Lines = -1;
  std::vector<unsigned char> Image;
};

class IntelHexTest : public testing::Test {
 protected:
  // The counter gives each call its own name (image1.hex, image2.hex, ...), so a path stays valid
  // after later writes in the same test. Tests pass NUL, CR and Ctrl-Z in the text and rely on
  // those bytes reaching the file unchanged.
  std::string Write(const std::string& text) {
    const std::string path = dir_.File("image" + std::to_string(++files_) + ".hex");
    test::WriteFileBytes(path, text);
    return path;
  }

  // The whole address space as the one range, as the loader uses it.
  Analysis Analyze(const std::string& text) {
    AddressRange range;
    range.LowerLimit = 0;
    // Both limits are inclusive: 0xFFFFFFFF is itself an address that can be found.
    range.UpperLimit = 0xFFFFFFFF;
    Analysis result;
    result.Code = intelHex_.AnalyzeFile(Write(text), &range, 1, &result.Lines);
    result.Found = range.Found;
    return result;
  }

  Extraction Extract(const std::string& text, const FoundRange& found) {
    SparseImageBuffer image;
    Extraction result;
    result.Code = intelHex_.ExtractRange(image, Write(text), found, &result.Lines);
    // Sized from the buffer after the call, so a refused extraction gives an empty vector. Index 0
    // corresponds to found.Min, not to address 0.
    result.Image.resize(static_cast<std::size_t>(image.Length()));
    image.Read(0, result.Image.data(), result.Image.size());
    return result;
  }

  // Both passes; the image is empty unless the analysis succeeded.
  Extraction Load(const std::string& text, FoundRange* found = nullptr) {
    const Analysis analysis = Analyze(text);
    // A non-fatal check, because the fatal ASSERT macros need a function that returns void. A
    // failed analysis is therefore recorded, and extraction still runs with the span it left.
    EXPECT_EQ(analysis.Code, 0) << text;
    if (found != nullptr) {
      *found = analysis.Found;
    }
    return Extract(text, analysis.Found);
  }

  test::TempDir dir_;
  int files_ = 0;
  IntelHexReader intelHex_;
};

TEST_F(IntelHexTest, AnalysisErrorsNameTheOffendingLine) {
  const std::string good = DataRecord(0x0100, Bytes(16, 0));
  std::string badChecksum = DataRecord(0x0110, Bytes(4, 0x40));
  // Changes only the low checksum digit and keeps it a hex digit, so the line passes the digit
  // check (5) and fails on the sum (6).
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string text;
    int code;
    int lines;
  };
  const Case cases[] = {
      {"leading space", JoinLines({good, " " + kEndRecord}), 3, 2},
      {"leading tab", JoinLines({"\t" + good}), 3, 1},
      {"no colon", JoinLines({good, good, "00000001FF"}), 3, 3},
      {"NUL ends the text of a line", JoinLines({good, std::string("\0:00000001FF", 12)}), 3, 2},
      {"byte count not hex", JoinLines({good, ":G0000001FF"}), 4, 2},
      {"colon alone", JoinLines({"", "", ":"}), 4, 3},
      {"colon at end of file", ":", 4, 1},
      {"record cut short", JoinLines({good, ":1001000000"}), 5, 2},
      {"bad digit in data", JoinLines({":0200000012G4E8"}), 5, 1},
      {"checksum digit missing", JoinLines({":00000001F"}), 5, 1},
      {"NUL inside a record", JoinLines({std::string(":00000") + '\0' + "01FF"}), 5, 1},
      {"wrong checksum", JoinLines({good, "", badChecksum}), 6, 3},
      {"type 06", JoinLines({HexRecordLine(0x06, 0, {})}), 7, 1},
      {"type FF", JoinLines({good, good, good, HexRecordLine(0xFF, 0, {1})}), 7, 4},
      // A value that the type needs but the line lacks: every field read of a
      // record lies within the digits that the checksum pass has already
      // walked, so such lines end with 5 there; "Invalid address!" and
      // "Invalid address offset!" cannot be reached by any file.
      {"type 02 without value", JoinLines({":00000002"}), 5, 1},
      {"type 04 with short value", JoinLines({":0200000401"}), 5, 1},
      {"data without offset", JoinLines({":01"}), 5, 1},
  };
  for (const Case& c : cases) {
    const Analysis result = Analyze(c.text);
    EXPECT_EQ(result.Code, c.code) << c.name;
    EXPECT_EQ(result.Lines, c.lines) << c.name;
  }
}

TEST_F(IntelHexTest, CannotOpen) {
  AddressRange range{0, 0xFFFFFFFF, {}, nullptr};
  // The stale 77 shows that the counter is set to 0 even when no line is read.
  int lines = 77;
  EXPECT_EQ(intelHex_.AnalyzeFile(dir_.File("missing.hex"), &range, 1, &lines), 2);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(intelHex_.AnalyzeFile("", &range, 1, &lines), 2);
  EXPECT_EQ(intelHex_.AnalyzeFile(dir_.Path(), &range, 1, &lines), 2) << "a directory";

  SparseImageBuffer image;
  lines = 77;
  EXPECT_EQ(intelHex_.ExtractRange(image, dir_.File("missing.hex"), {0x10, 0x1F, true}, &lines), 2);
  EXPECT_EQ(lines, 0);
  // Both ends belong to the span: 0x1F - 0x10 + 1 = 0x10 bytes.
  EXPECT_EQ(image.Length(), 0x10) << "sized and filled before the file is opened";
}

TEST_F(IntelHexTest, ReadErrorIsNotTakenForTheEndOfTheFile) {
  // Reading this process's memory from address 0 fails with EIO: the pass
  // must not report the file as read.
  AddressRange range{0, 0xFFFFFFFF, {}, nullptr};
  int lines = -1;
  // Here opening works and the first read fails, yet the code is the same 2 as for a file that
  // cannot be opened. The path ties the test to Linux.
  EXPECT_EQ(intelHex_.AnalyzeFile("/proc/self/mem", &range, 1, &lines), 2);
  EXPECT_EQ(lines, 0);
}

TEST_F(IntelHexTest, UnknownTypeIs7WhenAnalyzingAnd8WhenExtracting) {
  const std::string text =
      JoinLines({DataRecord(0x0000, {0xAA}), HexRecordLine(0x06, 0, {0, 0, 0, 0}), kEndRecord});
  const Analysis analysis = Analyze(text);
  EXPECT_EQ(analysis.Code, 7);
  EXPECT_EQ(analysis.Lines, 2);
  EXPECT_TRUE(analysis.Found.DataFound) << "what was found before the failure stays";

  const Extraction extraction = Extract(text, {0x0000, 0x0001, true});
  EXPECT_EQ(extraction.Code, 8);
  EXPECT_EQ(extraction.Lines, 2);
  EXPECT_EQ(extraction.Image, (std::vector<unsigned char>{0xAA, 0xFF}));

  EXPECT_EQ(Extract(JoinLines({HexRecordLine(0x06, 0, {})}), {0, 0, true}).Code, 8);
}

TEST_F(IntelHexTest, ExtractRefusesAFoundRangeWithoutData) {
  const std::string text = JoinLines({DataRecord(0, {1, 2}), kEndRecord});
  struct Case {
    FoundRange found;
    int code;
  };
  // 12 is tested first: Max below Min gives 12 even without data.
  const Case cases[] = {
      {{0, 0, false}, 11},
      {{0x10, 0x20, false}, 11},
      {{5, 4, true}, 12},
      {{5, 4, false}, 12},
  };
  for (const Case& c : cases) {
    SparseImageBuffer image;
    // Gives the buffer old content, so that the length of 0 below proves a refused extraction
    // empties it rather than leaving an earlier image in place.
    ASSERT_TRUE(image.SetLength(10));
    int lines = 99;
    EXPECT_EQ(intelHex_.ExtractRange(image, Write(text), c.found, &lines), c.code);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(image.Length(), 0);
  }
}

TEST_F(IntelHexTest, RangeTableErrorComesBeforeTheFileIsOpened) {
  // Only the middle entry is wrong, with its lower limit above its upper one. The old {7, 8, true}
  // in each entry tells which ones the reader has reset by the time it returns 13; had it tried
  // the missing file first, the code would be 2.
  AddressRange ranges[3] = {
      {0x0000, 0x00FF, {7, 8, true}, nullptr},
      {0x0200, 0x01FF, {7, 8, true}, nullptr},
      {0x0000, 0xFFFF, {7, 8, true}, nullptr},
  };
  int lines = 99;
  EXPECT_EQ(intelHex_.AnalyzeFile(dir_.File("missing.hex"), ranges, 3, &lines), 13);
  EXPECT_EQ(lines, 0);
  EXPECT_FALSE(ranges[0].Found.DataFound) << "ranges before it are prepared";
  EXPECT_TRUE(ranges[2].Found.DataFound) << "ranges after it are left untouched";
  EXPECT_EQ(ranges[2].Found.Min, 7u);
}

TEST_F(IntelHexTest, EmptyInputAndEndRecord) {
  const Analysis empty = Analyze("");
  EXPECT_EQ(empty.Code, 0);
  EXPECT_EQ(empty.Lines, 0);
  EXPECT_FALSE(empty.Found.DataFound);

  // Three line ends make three lines, CR LF counting once. Min and Max are 0 when nothing was
  // found, so DataFound is what tells this apart from a byte at address 0.
  const Analysis blank = Analyze("\n\r\n\n");
  EXPECT_EQ(blank.Code, 0);
  EXPECT_EQ(blank.Lines, 3);
  EXPECT_FALSE(blank.Found.DataFound);
  EXPECT_EQ(blank.Found.Min, 0u);
  EXPECT_EQ(blank.Found.Max, 0u);

  const std::string endOnly = JoinLines({kEndRecord});
  // A file without data passes the analysis; only the extraction turns it into an error (11),
  // before reading a line.
  const Analysis analysis = Analyze(endOnly);
  EXPECT_EQ(analysis.Code, 0);
  EXPECT_EQ(analysis.Lines, 1);
  EXPECT_FALSE(analysis.Found.DataFound);
  const Extraction extraction = Extract(endOnly, analysis.Found);
  EXPECT_EQ(extraction.Code, 11);
  EXPECT_EQ(extraction.Lines, 0);
  EXPECT_TRUE(extraction.Image.empty());
}

TEST_F(IntelHexTest, ReadingStopsAtTheEndRecordAndRunsToTheEndWithoutOne) {
  const std::string data = DataRecord(0x0010, {0x11, 0x22});
  const Analysis after =
      Analyze(JoinLines({data, kEndRecord, "garbage", ":zz", DataRecord(0x0100, {1})}));
  EXPECT_EQ(after.Code, 0);
  EXPECT_EQ(after.Lines, 2);
  EXPECT_EQ(after.Found.Max, 0x0011u) << "data after the end record is not read";

  const Analysis noEnd = Analyze(JoinLines({data, "", DataRecord(0x0020, {0x33})}));
  EXPECT_EQ(noEnd.Code, 0);
  EXPECT_EQ(noEnd.Lines, 3);
  EXPECT_EQ(noEnd.Found.Min, 0x0010u);
  EXPECT_EQ(noEnd.Found.Max, 0x0020u);
  // The last line needs no line end.
  EXPECT_EQ(Analyze(data + "\n" + kEndRecord).Lines, 2);
}

TEST_F(IntelHexTest, LenientFieldsAreAccepted) {
  std::string lower = DataRecord(0xABCD, {0xDE, 0xAD, 0xBE, 0xEF});
  for (char& c : lower) {
    // The cast to unsigned char is required by std::tolower, whose argument must not be a negative
    // char value.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Accepted here: lower-case digits, anything after the checksum, and types 03 and 05, which add
  // no data. The first record covers 0xABCD to 0xABD0 and the second continues at 0xABD1, so the
  // image is five bytes without a gap.
  const std::string text = JoinLines({
      lower,
      DataRecord(0xABD1, {0x01}) + " \t trailing text",
      HexRecordLine(0x05, 0, {0x00, 0x00, 0x80, 0x00}),
      HexRecordLine(0x03, 0, {0x12, 0x34, 0x00, 0x00}),  // start segment address: no data
      kEndRecord + " ",
  });
  FoundRange found;
  const Extraction result = Load(text, &found);
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(found.Min, 0xABCDu);
  EXPECT_EQ(result.Image, (std::vector<unsigned char>{0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
}

TEST_F(IntelHexTest, SegmentAndLinearBases) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t min;
    std::uint32_t max;
  };
  // An address is the current base plus the record's offset, carried on byte by byte. Segment
  // 0x1000 gives base 0x10000; offset 0xFFFF is 0x1FFFF and the next byte is 0x20000, not back at
  // 0x10000. A new base replaces the old one instead of adding to it: after 04 with 0x0800, 02
  // with 0x0001 leaves base 0x10. In the last case the bytes land at 0x08000000, 0x10 and 0x10000,
  // so the lowest is not the first one read.
  const Case cases[] = {
      {"02 shifts by 4", JoinLines({SegmentRecord(0x1234), DataRecord(0x0010, {1})}), 0x12350,
       0x12350},
      {"04 shifts by 16", JoinLines({LinearRecord(0x1234), DataRecord(0x0010, {1})}), 0x12340010,
       0x12340010},
      {"02 does not wrap at 64 KB", JoinLines({SegmentRecord(0x1000), DataRecord(0xFFFF, {1, 2})}),
       0x1FFFF, 0x20000},
      {"02 near the top of the segment space",
       JoinLines({SegmentRecord(0xFFFF), DataRecord(0xFFFF, {1, 2})}), 0x10FFEF, 0x10FFF0},
      {"the last base record holds, whatever its type",
       JoinLines({LinearRecord(0x0800), SegmentRecord(0x0001), DataRecord(0x0000, {1})}), 0x10,
       0x10},
      {"04 then 02 then 04",
       JoinLines({LinearRecord(0x0800), DataRecord(0x0000, {1}), SegmentRecord(0x0001),
                  DataRecord(0x0000, {1}), LinearRecord(0x0001), DataRecord(0x0000, {1})}),
       0x10, 0x08000000},
  };
  for (const Case& c : cases) {
    const Analysis result = Analyze(c.text);
    EXPECT_EQ(result.Code, 0) << c.name;
    EXPECT_EQ(result.Found.Min, c.min) << c.name;
    EXPECT_EQ(result.Found.Max, c.max) << c.name;
  }
}

TEST_F(IntelHexTest, AddressesWrapAt4GB) {
  // 0xFFFF0000 + 0xFFFF is the last address; the next byte is address 0.
  const Analysis result = Analyze(JoinLines({LinearRecord(0xFFFF), DataRecord(0xFFFF, {1, 2, 3})}));
  EXPECT_EQ(result.Code, 0);
  // Three adjacent bytes across the wrap are reported as a span of the whole address space, since
  // Min and Max are plain extremes. Separate ranges, as below, keep the two ends apart.
  EXPECT_EQ(result.Found.Min, 0u);
  EXPECT_EQ(result.Found.Max, 0xFFFFFFFFu);

  AddressRange ranges[2] = {{0xFFFFFFF0, 0xFFFFFFFF, {}, nullptr}, {0, 0x0F, {}, nullptr}};
  // A buffer needs one byte for each address of its range, here 0xFFFFFFFF - 0xFFFFFFF0 + 1 = 16.
  // The index is the address minus the lower limit, which puts the last address at high[15].
  unsigned char high[16];
  unsigned char low[16];
  ranges[0].Data = high;
  ranges[1].Data = low;
  const std::string path = Write(JoinLines({LinearRecord(0xFFFF), DataRecord(0xFFFF, {1, 2, 3})}));
  ASSERT_EQ(intelHex_.AnalyzeFile(path, ranges, 2), 0);
  EXPECT_EQ(ranges[0].Found.Min, 0xFFFFFFFFu);
  EXPECT_EQ(high[15], 1);
  EXPECT_EQ(ranges[1].Found.Min, 0u);
  EXPECT_EQ(ranges[1].Found.Max, 1u);
  EXPECT_EQ(low[0], 2);
  EXPECT_EQ(low[1], 3);
}

TEST_F(IntelHexTest, RangesTakeTheirBytesAndDataBuffersAreCleared) {
  const std::string path = Write(JoinLines({
      DataRecord(0x0008, Bytes(16, 0x80)),  // 0x08..0x17
      DataRecord(0x0030, {0x55}),
      DataRecord(0x000A, {0x01}),  // a later byte overwrites
      kEndRecord,
  }));
  // Sizes match the inclusive limits: 0x37 - 0x10 + 1 = 0x28. The 0xEE filling makes it visible
  // that the reader clears the buffers to 0, unlike the extraction, which fills with 0xFF.
  unsigned char first[16];
  unsigned char second[0x28];
  std::fill(std::begin(first), std::end(first), 0xEE);
  std::fill(std::begin(second), std::end(second), 0xEE);
  // The first record straddles two ranges: 0x08 to 0x0F go to first[8] to first[15], and 0x10 to
  // 0x17 to second[0] to second[7]. The third range receives nothing and must lose its old {1, 2,
  // true}.
  AddressRange ranges[3] = {
      {0x0000, 0x000F, {}, first},
      {0x0010, 0x0037, {}, second},
      {0x0100, 0x01FF, {1, 2, true}, nullptr},
  };
  int lines = 0;
  ASSERT_EQ(intelHex_.AnalyzeFile(path, ranges, 3, &lines), 0);
  EXPECT_EQ(lines, 4);
  EXPECT_EQ(ranges[0].Found.Min, 0x08u);
  EXPECT_EQ(ranges[0].Found.Max, 0x0Fu);
  EXPECT_EQ(ranges[1].Found.Min, 0x10u);
  EXPECT_EQ(ranges[1].Found.Max, 0x30u);
  EXPECT_FALSE(ranges[2].Found.DataFound);
  EXPECT_EQ(ranges[2].Found.Max, 0u);
  // Index 10 holds 0x01 instead of 0x82, because the later record for address 0x0A wins.
  const std::vector<unsigned char> expectFirst = {0,    0,    0,    0,    0,    0,    0,    0,
                                                  0x80, 0x81, 0x01, 0x83, 0x84, 0x85, 0x86, 0x87};
  EXPECT_EQ(std::vector<unsigned char>(first, first + 16), expectFirst);
  EXPECT_EQ(second[0], 0x88);
  EXPECT_EQ(second[7], 0x8F);
  EXPECT_EQ(second[8], 0);
  EXPECT_EQ(second[0x20], 0x55);

  // With no range at all the whole file is still checked.
  EXPECT_EQ(intelHex_.AnalyzeFile(Write(JoinLines({"x"})), nullptr, 0), 3);
}

TEST_F(IntelHexTest, ExtractFillsGapsWith0xFF) {
  FoundRange found;
  // The records come with the high block first, so neither the lowest address nor the image start
  // may depend on file order. Bytes counts up from its second argument and wraps after 0xFF: the
  // block from 0x90 ends with 0x90 + 0x7F = 0x10F, kept as 0x0F at 0x00FF.
  const Extraction result =
      Load(JoinLines({DataRecord(0x7F00, Bytes(0x80, 0)), DataRecord(0x7F80, Bytes(0x80, 0x80)),
                      DataRecord(0x0000, Bytes(0x80, 0x10)), DataRecord(0x0080, Bytes(0x80, 0x90)),
                      kEndRecord}),
           &found);
  ASSERT_EQ(result.Code, 0);
  EXPECT_EQ(result.Lines, 5);
  EXPECT_EQ(found.Min, 0u);
  ASSERT_EQ(result.Image.size(), 0x8000u);
  EXPECT_EQ(result.Image[0x0000], 0x10);
  EXPECT_EQ(result.Image[0x00FF], 0x0F);
  for (std::size_t a = 0x0100; a <= 0x7EFF; ++a) {
    ASSERT_EQ(result.Image[a], 0xFF) << a;
  }
  EXPECT_EQ(result.Image[0x7F00], 0x00);
  EXPECT_EQ(result.Image[0x7FFF], 0xFF);

  // Only the bytes of the found span are taken.
  const Extraction part = Extract(JoinLines({DataRecord(0x0000, Bytes(16, 0))}), {4, 6, true});
  EXPECT_EQ(part.Image, (std::vector<unsigned char>{4, 5, 6}));
}

TEST_F(IntelHexTest, SpanThatCannotBeHeldIsCode16) {
  // 2^31 bytes or more cannot be held; refused before the file is opened.
  SparseImageBuffer image;
  int lines = 5;
  EXPECT_EQ(intelHex_.ExtractRange(image, dir_.File("missing.hex"), {0, 0x7FFFFFFF, true}, &lines),
            16);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(image.Length(), 0);
  // This length is 2^32, which would be 0 in 32-bit arithmetic and so slip under the limit. The
  // next span has 2^31 bytes but starts high, so it is the length that counts, not the start
  // address.
  EXPECT_EQ(intelHex_.ExtractRange(image, dir_.File("missing.hex"), {0, 0xFFFFFFFF, true}, &lines),
            16);
  EXPECT_EQ(intelHex_.ExtractRange(image, dir_.File("missing.hex"), {0x80000000, 0xFFFFFFFF, true},
                                   &lines),
            16);
}

TEST_F(IntelHexTest, LineEndsCtrlZAndLongLines) {
  const std::string a = DataRecord(0x0000, {0x01, 0x02});
  const std::string b = DataRecord(0x0002, {0x03});
  struct Case {
    const char* name;
    std::string text;
    int code;
    int lines;
  };
  // The padding counts as text after the record, so the line reaches an exact length and remains
  // valid.
  const std::string padded529 = a + std::string(529 - a.size(), ' ');
  const Case cases[] = {
      {"CR LF is one line end", JoinLines({a, "", b, kEndRecord}, "\r\n"), 0, 4},
      {"a lone CR is an ordinary character", a + "\r\r\n" + b + "\n", 0, 2},
      {"CR LF on a blank line", "\r\n\r\n" + a + "\r\n", 0, 3},
      {"Ctrl-Z ends the file", JoinLines({a, b}) + "\x1A" + JoinLines({"garbage", ":00"}), 0, 2},
      {"Ctrl-Z inside a record", a + "\n" + b.substr(0, 7) + "\x1A" + b.substr(7) + "\n", 5, 2},
      {"Ctrl-Z at the start", std::string("\x1A") + "garbage\n", 0, 0},
      // 529 characters fill a piece; the line end is a piece of its own.
      {"529 characters and LF", JoinLines({padded529, b}), 0, 3},
      {"529 characters and CR LF", JoinLines({padded529, b}, "\r\n"), 0, 3},
      {"528 characters and CR LF", JoinLines({padded529.substr(0, 528), b}, "\r\n"), 0, 2},
      {"530 characters: the rest starts a piece", JoinLines({padded529 + " ", b}), 3, 2},
  };
  for (const Case& c : cases) {
    const Analysis result = Analyze(c.text);
    EXPECT_EQ(result.Code, c.code) << c.name;
    EXPECT_EQ(result.Lines, c.lines) << c.name;
  }

  // The rest of a long line is read as a line of its own.
  const Analysis split = Analyze(JoinLines({padded529 + DataRecord(0x0100, {1}), b}));
  EXPECT_EQ(split.Code, 0);
  EXPECT_EQ(split.Lines, 3);
  EXPECT_EQ(split.Found.Max, 0x0100u);

  // The longest record (255 data bytes, 521 characters) fits in one piece.
  const Extraction longest =
      Load(JoinLines({DataRecord(0x0100, Bytes(255, 1)), kEndRecord}, "\r\n"));
  EXPECT_EQ(longest.Code, 0);
  EXPECT_EQ(longest.Lines, 2);
  EXPECT_EQ(longest.Image, Bytes(255, 1));
}

TEST_F(IntelHexTest, CrLfAndLfGiveTheSameImage) {
  const auto lines = {SegmentRecord(0x0F00), DataRecord(0xFFF0, Bytes(32, 7)), LinearRecord(0x0002),
                      DataRecord(0x0000, Bytes(8, 9)), kEndRecord};
  const Extraction lf = Load(JoinLines(lines, "\n"));
  const Extraction crlf = Load(JoinLines(lines, "\r\n"));
  EXPECT_EQ(lf.Code, 0);
  EXPECT_EQ(lf.Lines, crlf.Lines);
  EXPECT_EQ(lf.Image, crlf.Image);
  // Segment 0x0F00 with offset 0xFFF0 starts at 0x1EFF0, and the eight bytes at 0x20000 end before
  // 0x20008: 0x1018 bytes, including the gap between the two records.
  EXPECT_EQ(lf.Image.size(), 0x20008u - 0x1EFF0u);
}

// The flag only decides whether a known code gets its number in front; an unsupported code shows
// the number either way. At least four hex digits are printed, more where needed, and -1 appears
// as its unsigned 32-bit value. The texts are compared to the letter, spelling included.
TEST(IntelHexErrorText, WithAndWithoutCode) {
  const IntelHexReader intelHex;
  EXPECT_EQ(intelHex.GetErrorText(6, true), "0x0006 - Invalid checksum!");
  EXPECT_EQ(intelHex.GetErrorText(6, false), "Invalid checksum!");
  EXPECT_EQ(intelHex.GetErrorText(11, true), "0x000B - Invalid address range!");
  EXPECT_EQ(intelHex.GetErrorText(0, false), "No error!");
  EXPECT_EQ(intelHex.GetErrorText(13, false), "Error while read/write array with parameters!");
  EXPECT_EQ(intelHex.GetErrorText(16, true), "0x0010 - Binary buffer (dynamic array) to large!");
  EXPECT_EQ(intelHex.GetErrorText(17, false), "0x0011 - Error-Code not supported!");
  EXPECT_EQ(intelHex.GetErrorText(0x12345, true), "0x12345 - Error-Code not supported!");
  EXPECT_EQ(intelHex.GetErrorText(-1, false), "0xFFFFFFFF - Error-Code not supported!");
}

}  // namespace
}  // namespace rompush
