// The record checks and the line reading against references: the C
// library's own formatted conversions, and a plain model of the text-mode
// stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/hex_fixtures.h"
#include "image/text_line_reader.h"
#include "image/intel_hex_record.h"
#include "support/process.h"
#include "support/text_mode_model.h"

namespace rompush {
namespace {

// The record checks written with sscanf, the way the line was read where
// the format comes from. A field that starts past the end of the text fails.
int CheckWithSscanf(const std::string& piece, int unknownTypeCode, HexRecord& record) {
  // The length stops at the first zero byte, which the mangled lines can contain, because sscanf
  // stops there too.
  const char* s = piece.c_str();
  const std::size_t length = std::strlen(s);
  // A field that starts exactly at the end is still passed to sscanf, which finds no digits and
  // fails. Beyond that, the pointer would lie past the terminator, so the length is tested first.
  auto read = [&](std::size_t pos, const char* format, unsigned long& value) {
    if (pos > length) {
      return false;
    }
    // With l, sscanf stores an unsigned long, without it an unsigned int. The two can differ in
    // size, so each format needs a target of its own type.
    if (std::strchr(format, 'l') != nullptr) {
      return std::sscanf(s + pos, format, &value) == 1;
    }
    unsigned int narrow = 0;
    if (std::sscanf(s + pos, format, &narrow) != 1) {
      return false;
    }
    value = narrow;
    return true;
  };
  if (s[0] == '\n') {
    record.Kind = HexLine::Empty;
    return 0;
  }
  if (s[0] != ':') {
    return 3;
  }
  unsigned long count = 0;
  if (!read(1, "%2X", count)) {
    return 4;
  }
  unsigned sum = 0;
  // Count, offset, type and checksum are 5 bytes, so a record has 2 * count + 10 digits. Even
  // positions are high digits: in ":00000001FF" the sum is 1 + 0xF0 + 0x0F = 0x100, whose low byte
  // is 0. %1X skips white space, so a blank counts as the digit after it, and that digit is then
  // counted again at its own position.
  for (unsigned long k = 0; k <= 2 * count + 9; ++k) {
    unsigned long digit = 0;
    if (!read(1 + k, "%1X", digit)) {
      return 5;
    }
    sum += static_cast<unsigned>(k % 2 == 0 ? 16 * digit : digit);
  }
  if ((sum & 0xFF) != 0) {
    return 6;
  }
  // The type is looked at only after the checksum, so a line with both a wrong sum and an unknown
  // type reports the sum.
  unsigned long type = 0;
  if (!read(7, "%2X", type)) {
    return 7;
  }
  unsigned long value = 0;
  switch (type) {
    case 0:
      if (!read(3, "%4lX", value)) {
        return 9;
      }
      record.Offset = static_cast<std::uint32_t>(value);
      for (unsigned long i = 0; i < count; ++i) {
        unsigned long byte = 0;
        if (!read(9 + 2 * i, "%2X", byte)) {
          return 5;
        }
        record.Data[i] = static_cast<unsigned char>(byte);
      }
      record.Count = static_cast<std::uint32_t>(count);
      record.Kind = HexLine::Data;
      return 0;
    case 1:
      record.Kind = HexLine::End;
      return 0;
    case 2:
    case 3:
    case 4:
    case 5:
      // Types 3 and 5 carry a 32-bit value in 8 digits, types 2 and 4 a 16-bit value in 4.
      if (!read(9, type == 3 || type == 5 ? "%8lX" : "%4lX", value)) {
        return 10;
      }
      record.Value = static_cast<std::uint32_t>(value);
      record.Kind = type == 2 ? HexLine::Segment : type == 4 ? HexLine::Linear : HexLine::Start;
      return 0;
    default:
      // The caller chooses this code, so the test can run each line with both of the codes in use.
      return unknownTypeCode;
  }
}

std::string Describe(const HexRecord& r) {
  char text[96];
  std::snprintf(text, sizeof text, "kind %d offset %X value %X count %u", static_cast<int>(r.Kind),
                r.Offset, r.Value, r.Count);
  return text;
}

// Compares only the fields that a record of this kind fills; the others carry no meaning. The
// counts are compared before the data, so memcmp reads the same length on both sides.
bool SameFields(const HexRecord& a, const HexRecord& b) {
  if (a.Kind != b.Kind) {
    return false;
  }
  switch (a.Kind) {
    case HexLine::Data:
      return a.Offset == b.Offset && a.Count == b.Count &&
             std::memcmp(a.Data, b.Data, a.Count) == 0;
    case HexLine::Segment:
    case HexLine::Linear:
    case HexLine::Start:
      return a.Value == b.Value;
    default:
      return true;
  }
}

TEST(HexRecord, MatchesTheFormattedConversionsOnMangledLines) {
  // Characters that make the conversions differ (signs, "0x") are left out:
  // the field reads take hexadecimal digits only.
  const std::string alphabet = std::string("0123456789abcdefABCDEF: \t\v\f\r\n\x1B\xA0G") + '\0';
  // The fixed seed makes every run test the same lines, so a failure can be repeated.
  std::mt19937 random(20240601);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  int accepted = 0;
  for (int round = 0; round < 60000; ++round) {
    std::vector<std::uint8_t> data(pick(6));
    for (auto& b : data) {
      b = static_cast<std::uint8_t>(random());
    }
    // Types run from 0 to 6, so 6 exercises the unknown type. The line starts out with a correct
    // checksum, and any damage comes from the edits below.
    const int type = static_cast<int>(pick(7));
    std::string line = test::HexRecordLine(type, static_cast<unsigned>(random() & 0xFFFF), data);
    if (pick(2) == 0) {
      for (char& c : line) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    const std::size_t edits = pick(4);
    for (std::size_t e = 0; e < edits && !line.empty(); ++e) {
      // The position may be one past the last character. That is valid for inserting and for
      // resizing, but replacing and erasing have to test for it.
      const std::size_t at = pick(line.size() + 1);
      switch (pick(4)) {
        case 0:
          line.insert(at, 1, " \t\r"[pick(3)]);
          break;
        case 1:
          if (at < line.size()) {
            line[at] = alphabet[pick(alphabet.size())];
          }
          break;
        case 2:
          if (at < line.size()) {
            line.erase(at, 1);
          }
          break;
        default:
          line.resize(at);
          break;
      }
    }
    // A line end can only close a piece.
    std::erase(line, '\n');
    if (pick(3) != 0) {
      line += '\n';
    }
    // Zero-length pieces are left out of the comparison; the mangling can produce them by cutting
    // the whole line away.
    if (line.empty()) {
      continue;
    }
    for (const rompush::ImageError unknown : {rompush::kInvalidRecordType, rompush::kUnknownRecordType}) {
      HexRecord expected;
      HexRecord actual;
      const int expectedCode = CheckWithSscanf(line, unknown, expected);
      const int actualCode = CheckHexRecord(line, unknown, actual);
      ASSERT_EQ(actualCode, expectedCode) << '"' << line << '"';
      if (expectedCode == 0) {
        ASSERT_TRUE(SameFields(actual, expected))
            << '"' << line << "\" " << Describe(actual) << " vs " << Describe(expected);
        // Each line is checked with two codes, so only one of the passes counts it.
        accepted += unknown == kInvalidRecordType ? 1 : 0;
      }
    }
  }
  // The mangling leaves enough lines valid for the comparison to mean something.
  EXPECT_GT(accepted, 10000);
}

TEST(HexRecord, FieldReadSkipsWhiteSpaceAndStopsAtWidthOrNonDigit) {
  struct Case {
    const char* text;
    std::size_t pos;
    int width;
    bool ok;
    std::uint32_t value;
  };
  // White space is skipped before the digits and does not use up the width. "1G" shows that one
  // digit is enough; ten F digits show that reading stops at 8. Position 2 of "ab" is the end of
  // the text and 5 lies past it; both must fail.
  const Case cases[] = {
      {"1F", 0, 2, true, 0x1F},
      {"  \t1f", 0, 2, true, 0x1F},
      {"1G", 0, 2, true, 0x1},
      {"G1", 0, 2, false, 0},
      {"12345", 1, 3, true, 0x234},
      {"  \n", 0, 4, false, 0},
      {"ab", 2, 1, false, 0},
      {"ab", 5, 1, false, 0},
      {"FFFFFFFFFF", 0, 8, true, 0xFFFFFFFF},
      {"+1", 0, 2, false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t value = 0xDEAD;
    EXPECT_EQ(ReadHexField(c.text, c.pos, c.width, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

std::vector<std::string> ReadPieces(const std::string& path) {
  std::vector<std::string> pieces;
  TextLineReader reader;
  EXPECT_TRUE(reader.Open(path));
  std::string_view piece;
  while (reader.NextPiece(piece)) {
    // The characters are copied, so the result does not depend on what the view refers to after
    // the next call.
    pieces.emplace_back(piece);
  }
  // The loop also ends when reading fails; without this check a read error would look like a short
  // file.
  EXPECT_FALSE(reader.ReadFailed());
  return pieces;
}

TEST(TextLineReader, MatchesTheTextModeModelAcrossBufferRefills) {
  // Several buffer loads of lines of every length around the piece size,
  // with LF, CR LF, lone CRs and CR runs, so that line ends, CR LF pairs and
  // piece ends fall on every buffer position.
  test::TempDir dir;
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    std::string content;
    while (content.size() < 900 * 1024) {
      // A third of the lines have 520 to 539 characters, close to the piece size; the rest have up
      // to 1199.
      const std::size_t length = random() % 3 == 0 ? 520 + random() % 20 : random() % 1200;
      for (std::size_t i = 0; i < length; ++i) {
        content += random() % 50 == 0 ? '\r' : static_cast<char>('0' + random() % 10);
      }
      const char* ends[] = {"\n", "\r\n", "\r\r\n", "", "\r"};
      content += ends[random() % 5];
    }
    // One of the four files has a Ctrl-Z 1000 bytes before its end, so the model and the reader
    // must also agree on where the text stops.
    if (seed == 4) {
      content.insert(content.size() - 1000, 1, '\x1A');
    }
    const std::string path = dir.File("lines" + std::to_string(seed));
    test::WriteFileBytes(path, content);
    const std::vector<std::string> expected = test::TextModePieces(content);
    const std::vector<std::string> actual = ReadPieces(path);
    // The sizes must match before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(actual.size(), expected.size()) << "seed " << seed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i], expected[i]) << "seed " << seed << " piece " << i;
    }
  }
}

TEST(TextLineReader, LoneCrAtTheEndAndBeforeCtrlZIsKept) {
  test::TempDir dir;
  const std::string path = dir.File("cr");
  test::WriteFileBytes(path, "ab\r");
  EXPECT_EQ(ReadPieces(path), (std::vector<std::string>{"ab\r"}));
  // Ctrl-Z ends the text, so the line end behind it yields no piece, while the CR before it stays.
  test::WriteFileBytes(path, "ab\r\x1A\n");
  EXPECT_EQ(ReadPieces(path), (std::vector<std::string>{"ab\r"}));
  test::WriteFileBytes(path, "\r\n\r\n");
  EXPECT_EQ(ReadPieces(path), (std::vector<std::string>{"\n", "\n"}));
}

}  // namespace
}  // namespace rompush
