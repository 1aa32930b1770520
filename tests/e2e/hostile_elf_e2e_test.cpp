// ELF files with hostile header tables, made by the test in a temporary
// folder (sparse where they claim gigabytes, so they take little disk):
// `rompush --map` must end each with the right report in bounded time and
// memory, whatever the tables claim.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bounded_run.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

constexpr long kPeakRssLimitKib = 32 * 1024;

// An ELF32 little-endian file written piece by piece at offsets; the size
// set by truncate leaves every byte not written a hole.
class SparseElf32 {
 public:
  explicit SparseElf32(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    std::string header(52, '\0');
    header.replace(0, 7, "\x7F" "ELF\x01\x01\x01");
    Put(header, 16, 2, 2);  // ET_EXEC
    Put(header, 40, 2, 52);  // e_ehsize
    WriteAt(0, header);
  }
  ~SparseElf32() {
    if (fd_ >= 0) close(fd_);
  }
  SparseElf32(const SparseElf32&) = delete;
  SparseElf32& operator=(const SparseElf32&) = delete;

  void ProgramHeaderTable(std::uint32_t offset, std::uint16_t entrySize, std::uint16_t count) {
    WriteField(28, 4, offset);
    WriteField(42, 2, entrySize);
    WriteField(44, 2, count);
  }
  void SectionHeaderTable(std::uint32_t offset, std::uint16_t entrySize, std::uint16_t count) {
    WriteField(32, 4, offset);
    WriteField(46, 2, entrySize);
    WriteField(48, 2, count);
  }
  // A run of entries of 4-byte fields, written in one piece.
  void Entries(std::uint32_t offset, std::size_t entrySize, std::size_t count,
               const std::function<std::vector<std::uint32_t>(std::size_t)>& fields) {
    std::string table(entrySize * count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<std::uint32_t> values = fields(i);
      for (std::size_t f = 0; f < values.size(); ++f) {
        Put(table, i * entrySize + 4 * f, 4, values[f]);
      }
    }
    WriteAt(offset, table);
  }
  void Truncate(off_t size) { EXPECT_EQ(ftruncate(fd_, size), 0); }

 private:
  static void Put(std::string& bytes, std::size_t at, std::size_t size, std::uint64_t value) {
    for (std::size_t i = 0; i < size; ++i) {
      bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  }
  void WriteField(std::size_t at, std::size_t size, std::uint64_t value) {
    std::string field(size, '\0');
    Put(field, 0, size, value);
    WriteAt(at, field);
  }
  void WriteAt(off_t offset, const std::string& bytes) {
    ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
  }

  int fd_;
};

constexpr std::uint32_t kShfAlloc = 2;
constexpr std::uint32_t kShtProgbits = 1;
constexpr std::uint32_t kPtLoad = 1;
constexpr off_t kGiB = off_t{1} << 30;

struct HostileCase {
  const char* Name;
  std::function<void(SparseElf32&)> Make;
  const char* Report;  // a line of stdout
  int ExitStatus;
};

std::vector<HostileCase> HostileCases() {
  return {
      // e_shnum 0: the count is section 0's size, here as many 40-byte
      // entries as a 1 GiB file holds.
      {"extended_count_in_1_GiB",
       [](SparseElf32& elf) {
         elf.SectionHeaderTable(52, 40, 0);
         elf.Entries(52, 40, 1, [](std::size_t) {
           return std::vector<std::uint32_t>{0, 0, 0, 0, 0, (1u << 30) / 40 - 2};
         });
         elf.Truncate(kGiB);
       },
       "Section header table too large", 1},
      {"65537_sections",
       [](SparseElf32& elf) {
         elf.SectionHeaderTable(52, 40, 0);
         elf.Entries(52, 40, 1, [](std::size_t) {
           return std::vector<std::uint32_t>{0, 0, 0, 0, 0, 65537};
         });
         elf.Truncate(52 + 40 * 65537);
       },
       "Section header table too large", 1},
      // The largest tables the header fields allow: 65535 entries of 65535
      // bytes each (4 GiB), all holes: nothing is loaded.
      {"program_headers_65535_of_65535_bytes",
       [](SparseElf32& elf) {
         elf.ProgramHeaderTable(52, 65535, 65535);
         elf.Truncate(52 + off_t{65535} * 65535);
       },
       "No loadable data!", 1},
      {"sections_65535_of_65535_bytes",
       [](SparseElf32& elf) {
         elf.SectionHeaderTable(52, 65535, 65535);
         elf.Truncate(52 + off_t{65535} * 65535);
       },
       "No loadable data!", 1},
      {"1025_loaded_segments",
       [](SparseElf32& elf) {
         elf.ProgramHeaderTable(52, 32, 1025);
         elf.Entries(52, 32, 1025, [](std::size_t i) {
           return std::vector<std::uint32_t>{kPtLoad, 0, 0, static_cast<std::uint32_t>(i), 1, 1};
         });
       },
       "Too many loadable segments", 1},
      // The sane limits at once: 1024 loaded segments that hold none of
      // 65536 one-byte sections, so every section is looked up in all of them.
      {"65536_sections_and_1024_segments",
       [](SparseElf32& elf) {
         constexpr std::uint32_t kSections = 52 + 1024 * 32;
         elf.ProgramHeaderTable(52, 32, 1024);
         elf.Entries(52, 32, 1024, [](std::size_t i) {
           return std::vector<std::uint32_t>{kPtLoad, 0, 0x100000 + static_cast<std::uint32_t>(i), 0x100000 + static_cast<std::uint32_t>(i), 1, 1};
         });
         elf.SectionHeaderTable(kSections, 40, 0);
         elf.Entries(kSections, 40, 65536, [](std::size_t i) {
           // name, type, flags, address, offset, size (section 0's size is the count)
           return i == 0 ? std::vector<std::uint32_t>{0, 0, 0, 0, 0, 65536}
                         : std::vector<std::uint32_t>{0, kShtProgbits, kShfAlloc,
                                                      static_cast<std::uint32_t>(i),
                                                      static_cast<std::uint32_t>(i), 1};
         });
       },
       "* Image map", 0},
      // 26,000 one-byte sections 64 KiB apart, all of them the file's one
      // data byte: 1.7 GB of span, 26,000 bytes of data.
      {"26000_sections_sharing_one_byte",
       [](SparseElf32& elf) {
         constexpr std::uint32_t kCount = 26000;
         elf.Entries(52, 4, 1, [](std::size_t) { return std::vector<std::uint32_t>{0x5A}; });
         elf.SectionHeaderTable(56, 40, kCount + 1);
         elf.Entries(56, 40, kCount + 1, [](std::size_t i) {
           return i == 0 ? std::vector<std::uint32_t>{}
                         : std::vector<std::uint32_t>{0, kShtProgbits, kShfAlloc,
                                                      static_cast<std::uint32_t>(i) << 16, 52, 1};
         });
       },
       "* 25984 more runs: 25984 bytes in 0x00110000", 0},
  };
}

// The case's name, so that the test's name is the same in every build.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.Name; }

class HostileElf : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileElf, EndsWithItsReportInBoundedTimeAndMemory) {
  const HostileCase& hostile = GetParam();
  test::TempDir dir;
  const std::string path = dir.File("hostile.elf");
  {
    SparseElf32 elf(path);
    hostile.Make(elf);
  }
  ExpectBoundedRun("hostile ", hostile.Name, {"--map", path}, hostile.ExitStatus, hostile.Report,
                   kPeakRssLimitKib);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileElf, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rompush::e2e
