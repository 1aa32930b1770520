// ELF images: files the toolchain builds (32 and 64 bits, both byte orders)
// load like objcopy's binary of them at their lowest load address; malformed
// headers fail with their texts; ELF content is found behind other names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/elf_fixtures.h"
#include "image/elf_reader.h"
#include "support/elf_memory_source.h"
#include "image/image_formats.h"
#include "image/image_loaders.h"
#include "image/run_loader.h"
#include "support/process.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::ElfBuilder;
using test::ElfSegmentSpec;

// Joins the cd and the command with &&, so a failed cd stops the first step from running
// elsewhere. The directory stands in single quotes: its path may hold blanks but no single quote.
test::ProcessResult Shell(const std::string& dir, const std::string& command) {
  return test::RunProcess("/bin/sh", {"-c", "cd '" + dir + "' && " + command},
                          std::chrono::seconds(60));
}

// The standard fixes the output of mt19937 for a given seed, so the same seed gives the same bytes
// on every run and a failure can be repeated.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Three sections: code at load address 0x1001 (odd), data after a gap, and a
// .bss tail that must not be loaded.
constexpr const char* kSource =
    ".section .text\n.incbin \"code.bin\"\n"
    ".section .data\n.incbin \"data.bin\"\n"
    ".section .bss\n.space 4096\n";
// Load addresses (AT) differ from the virtual ones, so a reader that took the wrong field would
// show. With 5001 bytes of code from 0x1001, .text ends at 0x238A, which leaves a gap of 3190
// bytes before .data at 0x3000.
constexpr const char* kScript =
    "SECTIONS {\n"
    "  .text 0x8000 : AT(0x1001) { *(.text) }\n"
    "  .data 0x40000 : AT(0x3000) { *(.data) }\n"
    "  .bss : { *(.bss) }\n"
    "  /DISCARD/ : { *(.note*) *(.comment) }\n"
    "}\n";

// Links one source into four ELF flavours, lets objcopy flatten each to a reference binary, and
// expects LoadElfFile to give the same bytes and start address.
TEST(ElfFromToolchain, SameAsObjcopyBinaryAtTheLowestLoadAddress) {
  test::TempDir dir;
  for (const char* tool : {"as", "ld", "objcopy"}) {
    const test::ProcessResult found = Shell(dir.Path(), std::string("command -v ") + tool);
    ASSERT_TRUE(found.Exited && found.ExitStatus == 0) << tool << " is needed (Debian: binutils)";
  }
  // The sizes enter the expected image size below: change 777 here and the size check must change
  // too.
  test::WriteFileBytes(dir.File("code.bin"), RandomBytes(5001, 1));
  test::WriteFileBytes(dir.File("data.bin"), RandomBytes(777, 2));
  test::WriteFileBytes(dir.File("image.s"), kSource);
  test::WriteFileBytes(dir.File("image.ld"), kScript);
  struct Variant {
    const char* name;
    const char* build;  // writes out.elf
    const char* bfd;    // the format objcopy reads it as
  };
  // The source holds only included bytes and no instructions, so the payload is the same in all
  // four variants and only the class and byte order of the ELF structures change.
  const Variant variants[] = {
      {"ELF64 little-endian", "as image.s -o o.o && ld -T image.ld o.o -o out.elf", "elf64-x86-64"},
      {"ELF32 little-endian", "as --32 image.s -o o.o && ld -m elf_i386 -T image.ld o.o -o out.elf",
       "elf32-i386"},
      {"ELF32 big-endian",
       "as --32 image.s -o o.o && ld -m elf_i386 -T image.ld o.o --oformat elf32-big -o out.elf",
       "elf32-big"},
      {"ELF64 big-endian", "as image.s -o o.o && ld -T image.ld o.o --oformat elf64-big -o out.elf",
       "elf64-big"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // Old results are removed first: otherwise a variant whose build failed could be compared with
    // the files of the one before it.
    const test::ProcessResult made =
        Shell(dir.Path(), std::string("rm -f out.elf ref.bin && ") + v.build + " && objcopy -I " +
                              v.bfd + " --gap-fill 0xFF -O binary out.elf ref.bin");
    ASSERT_TRUE(made.Exited && made.ExitStatus == 0) << made.Stderr;
    const std::string expected = test::ReadFileBytes(dir.File("ref.bin"));
    // Guards the reference itself: 0x3000 - 0x1001 = 8191 bytes of code and gap, plus 777 of data,
    // make 8968. Had .bss been written, or the gap left out, the size would differ.
    ASSERT_EQ(expected.size(), 0x3000u - 0x1001u + 777u);
    const test::Loaded loaded = test::RunLoader(&LoadElfFile, dir.File("out.elf"));
    EXPECT_EQ(loaded.Result, 0) << loaded.Stdout;
    EXPECT_EQ(loaded.LoadAddress, 0x1001u);
    // Compared as a bool, so that a mismatch does not print two binary images of almost 9 KB.
    EXPECT_TRUE(loaded.Image == expected);
    EXPECT_EQ(loaded.Stdout, test::Box("Extract the ELF file ...") + test::Box("ok") + test::kStar);
  }
}

// Programs as toolchains link them, each loaded as `objcopy -O binary
// --gap-fill 0xff` writes it, at the lowest load address of a section with
// contents (objdump's LMA): ELF and program headers that the first segment
// covers are no image data, a data section loaded from ROM (LMA != VMA) sits
// at its LMA, .bss is left out. Cross toolchains: Debian's binutils-arm-none-eabi,
// binutils-avr and binutils-m68k-linux-gnu.
constexpr const char* kX86 = ".text\n.globl _start\n_start: jmp _start\n.data\n.long 1,2,3\n"
                             ".bss\n.space 64\n";
constexpr const char* kArm = ".syntax unified\n.thumb\n.text\n.globl _start\n_start: b _start\n"
                             ".data\n.word 0x11223344, 0x55667788\n.bss\n.space 32\n";
// Puts .data behind .text in flash by load address while its virtual address is in RAM. A loader
// that used virtual addresses would spread the image from 0x08000000 to 0x20000000, a span of 384
// MiB.
constexpr const char* kArmScript =
    "MEMORY { FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 64K\n"
    "         RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 20K }\n"
    "SECTIONS { .text : { *(.text*) } > FLASH\n"
    "  .data : { *(.data*) } > RAM AT > FLASH\n"
    "  .bss : { *(.bss*) } > RAM }\n";
constexpr const char* kAvr = ".text\n.globl _start\n_start: rjmp _start\n.data\n.byte 1,2,3,4,5\n"
                             ".section .bss\n.space 8\n";
constexpr const char* kM68k = ".text\n.globl _start\n_start: bra _start\n.data\n.long 0x01020304\n"
                              ".bss\n.space 16\n";
// One segment whose physical address (0) is not its virtual one (0x8000):
// the physical address is the load address, as for objcopy, although no
// segment has a physical address other than 0.
constexpr const char* kOneSegment = ".text\n.long 0x11223344, 0x55667788\n";
constexpr const char* kOneSegmentScript =
    "SECTIONS { .text 0x8000 : AT(0) { *(.text) }\n"
    "  /DISCARD/ : { *(.data) *(.bss) *(.note*) *(.comment) } }\n";

// Takes both expectations from the producer's own binutils: the bytes from objcopy, the address
// from objdump. Nothing is hard-coded, so a linker with another default layout does not break the
// test.
TEST(ElfFromToolchain, LoadsAsObjcopyBinaryForEveryProducer) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("x86.s"), kX86);
  test::WriteFileBytes(dir.File("arm.s"), kArm);
  test::WriteFileBytes(dir.File("arm.ld"), kArmScript);
  test::WriteFileBytes(dir.File("avr.s"), kAvr);
  test::WriteFileBytes(dir.File("m68k.s"), kM68k);
  test::WriteFileBytes(dir.File("one.s"), kOneSegment);
  test::WriteFileBytes(dir.File("one.ld"), kOneSegmentScript);
  struct Producer {
    const char* name;
    const char* build;  // writes out.elf
    const char* tools;  // prefix of the binutils that read it
  };
  const Producer producers[] = {
      {"static x86-64, headers in the first segment", "gcc -nostdlib -static -o out.elf x86.s", ""},
      {"static PIE x86-64", "gcc -nostdlib -static-pie -o out.elf x86.s", ""},
      {"PIE x86-64", "gcc -nostdlib -pie -o out.elf x86.s", ""},
      {"ELF32 i386", "as --32 x86.s -o o.o && ld -m elf_i386 o.o -o out.elf", ""},
      {"ARM Cortex-M, .data loaded from flash",
       "arm-none-eabi-as arm.s -o o.o && arm-none-eabi-ld -T arm.ld o.o -o out.elf",
       "arm-none-eabi-"},
      {"AVR, .data loaded from flash",
       "avr-as -mmcu=atmega328p avr.s -o o.o && avr-ld -mavr5 o.o -o out.elf", "avr-"},
      {"m68k, big-endian", "m68k-linux-gnu-as m68k.s -o o.o && m68k-linux-gnu-ld o.o -o out.elf",
       "m68k-linux-gnu-"},
      {"one segment, virtual 0x8000 and physical 0",
       "as --32 one.s -o o.o && ld -m elf_i386 -T one.ld o.o -o out.elf", ""},
  };
  for (const Producer& p : producers) {
    SCOPED_TRACE(p.name);
    const std::string tools = p.tools;
    // objdump's lowest LMA of a section with contents (ALLOC, LOAD) and size above 0.
    const std::string lowest =
        tools + "objdump -h out.elf | awk '/^ *[0-9]+ /{size=$3; lma=$5; getline; "
                "if ($0 ~ /CONTENTS/ && $0 ~ /ALLOC/ && $0 ~ /LOAD/ && size !~ /^0+$/) print lma}' "
                "| sort | head -n 1 > lowest.txt";
    // The chain ends in a pipeline, whose status is that of its last command, head. The status
    // therefore vouches for the build and objcopy, but not for objdump or awk.
    const test::ProcessResult made =
        Shell(dir.Path(), std::string("rm -f out.elf ref.bin && ") + p.build + " && " + tools +
                              "objcopy --gap-fill 0xff -O binary out.elf ref.bin && " + lowest);
    ASSERT_TRUE(made.Exited && made.ExitStatus == 0)
        << made.Stderr << " (Debian: binutils, gcc, binutils-arm-none-eabi, binutils-avr, "
                          "binutils-m68k-linux-gnu)";
    const std::string expected = test::ReadFileBytes(dir.File("ref.bin"));
    // The file holds one hexadecimal number without a prefix, hence base 16. If no section
    // qualified it is empty, and stoull throws instead of giving address 0.
    const std::uint32_t address =
        static_cast<std::uint32_t>(std::stoull(test::ReadFileBytes(dir.File("lowest.txt")), nullptr, 16));
    // Two empty images would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    const test::Loaded loaded = test::RunLoader(&LoadElfFile, dir.File("out.elf"));
    // An ASSERT leaves the whole test, so the producers after a failed load are not tried.
    ASSERT_EQ(loaded.Result, 0) << loaded.Stdout;
    EXPECT_EQ(loaded.LoadAddress, address);
    // The size is checked apart from the bytes, to tell a wrong extent or gap from wrong content.
    EXPECT_EQ(loaded.Image.size(), expected.size());
    EXPECT_TRUE(loaded.Image == expected) << "images differ";
  }
}

// One file image and the reader's expected answer. Cases with kNoError sit just inside a limit
// whose other side is tested as an error.
struct MalformedCase {
  const char* name;
  std::string file;
  ImageError expected;
};

// Builds each case from a valid file by changing one thing, so the error can be traced to that
// change. The 32-bit payload starts at 52 + 32 = 84 with one table entry and at 116 with two; a
// file with one entry is 100 bytes long.
std::vector<MalformedCase> MalformedCases() {
  const ElfBuilder le32(false, false);
  const ElfBuilder be64(true, true);
  const std::string payload(16, '\x5A');
  const std::uint64_t at1 = le32.PayloadOffset(1);
  const std::uint64_t at2 = le32.PayloadOffset(2);
  const ElfSegmentSpec good{1, at1, 0x100, 16, 16};
  std::vector<MalformedCase> cases;
  cases.push_back({"good", le32.Build({good}, payload), kNoError});
  cases.push_back({"empty file", "", kNotElf});
  cases.push_back({"Intel HEX", ":00000001FF\n", kNotElf});
  std::string file = le32.Build({good}, payload);
  // Byte 4 holds the class and byte 5 the byte order; the builder writes 1 or 2 to each.
  file[4] = 3;
  cases.push_back({"class 3", file, kElfUnsupportedClass});
  file = le32.Build({good}, payload);
  file[5] = 0;
  cases.push_back({"byte order 0", file, kElfUnsupportedByteOrder});
  // The literal is split because a hex escape takes every hex digit that follows: the E would
  // otherwise become part of it.
  cases.push_back({"magic only",
                   "\x7F"
                   "ELF",
                   kElfTruncatedHeader});
  cases.push_back(
      {"header cut", le32.Build({good}, payload).substr(0, 40), kElfTruncatedHeader});
  // 60 bytes would hold a 32-bit header (52) but not a 64-bit one (64), so the length must be
  // checked against the class.
  cases.push_back(
      {"ELF64 header cut", be64.Build({}, "").substr(0, 60), kElfTruncatedHeader});
  file = le32.Build({good}, payload);
  // Sets the entry size to 16, half of the 32 bytes a 32-bit entry takes.
  le32.Put(file, 42, 2, 16);
  cases.push_back({"entries too small", file, kElfBadProgramHeaderTable});
  file = le32.Build({good}, payload);
  // In 32 bits 0xFFFFFFF0 + 32 wraps to 0x10, which would look like a table inside the file.
  le32.Put(file, 28, 4, 0xFFFFFFF0);
  cases.push_back({"table outside the file", file, kElfBadProgramHeaderTable});
  // Keeps the whole header but only 8 of the entry's 32 bytes.
  cases.push_back(
      {"table cut", le32.Build({good}, "").substr(0, 60), kElfBadProgramHeaderTable});
  cases.push_back({"no program headers", le32.Build({}, payload), kElfNoLoadableData});
  cases.push_back(
      {"no PT_LOAD", le32.Build({{2, at1, 0x100, 16, 16}}, payload), kElfNoLoadableData});
  cases.push_back(
      {"only .bss", le32.Build({{1, at1, 0x100, 0, 64}}, payload), kElfNoLoadableData});
  // The payload starts at 84 and the file ends at 100, so 17 bytes reach one past the end.
  cases.push_back({"segment past the end", le32.Build({{1, at1, 0x100, 17, 17}}, payload),
                   kElfSegmentOutsideFile});
  // The end, 0xFFFFFFFF + 2, would be 1 in 32 bits and pass a plain comparison with the file size.
  cases.push_back({"offset wraps", le32.Build({{1, 0xFFFFFFFF, 0x100, 2, 2}}, payload),
                   kElfSegmentOutsideFile});
  cases.push_back({"ELF64 offset + size wraps 2^64",
                   be64.Build({{1, 0xFFFFFFFFFFFFFFF0u, 0, 0x20, 0x20}}, payload),
                   kElfSegmentOutsideFile});
  // Cut to 32 bits this address would be 0 and look valid.
  cases.push_back({"ELF64 address above 4 GiB",
                   be64.Build({{1, be64.PayloadOffset(1), 0x100000000u, 16, 16}}, payload),
                   kElfSegmentBeyond4GiB});
  cases.push_back({"ends past 4 GiB", le32.Build({{1, at1, 0xFFFFFFF8, 16, 16}}, payload),
                   kElfSegmentBeyond4GiB});
  // The end is exclusive: 0xFFFFFFF0 + 16 is exactly 4 GiB and the last byte lies at 0xFFFFFFFF,
  // which is still allowed.
  cases.push_back(
      {"ends at 4 GiB", le32.Build({{1, at1, 0xFFFFFFF0, 16, 16}}, payload), kNoError});
  // The first segment covers 0x100 to 0x10F, so the two share a single byte.
  cases.push_back({"overlapping",
                   le32.Build({{1, at2, 0x100, 16, 16}, {1, at2, 0x10F, 1, 1}}, payload),
                   kElfOverlappingSegments});
  // Listed in descending order and touching at 0x110: neither the order in the table nor contact
  // counts as an overlap.
  cases.push_back({"adjacent",
                   le32.Build({{1, at2, 0x110, 8, 8}, {1, at2, 0x100, 16, 16}}, payload),
                   kNoError});
  // From 0x10 to 0x80000010 the span is exactly 0x80000000, the first size refused; the next case
  // ends one byte earlier.
  cases.push_back({"span of 2 GiB",
                   le32.Build({{1, at2, 0x10, 8, 8}, {1, at2, 0x80000008, 8, 8}}, payload),
                   kBufferTooLarge});
  cases.push_back({"span just below 2 GiB",
                   le32.Build({{1, at2, 0x10, 8, 8}, {1, at2, 0x80000007, 8, 8}}, payload),
                   kNoError});
  // Only loaded segments count against the limit of 1024.
  std::vector<ElfSegmentSpec> notes(2000, ElfSegmentSpec{4, 0, 0, 1, 1});
  notes.push_back({1, le32.PayloadOffset(2001), 0x100, 16, 16});
  cases.push_back({"2000 notes and one PT_LOAD", le32.Build(notes, payload), kNoError});
  // All 1025 segments also share address 0x100, so the expected error shows that the count is
  // reported rather than the overlap.
  const std::vector<ElfSegmentSpec> loads(1025, ElfSegmentSpec{1, 0, 0x100, 1, 1});
  cases.push_back({"1025 PT_LOAD", le32.Build(loads, payload), kElfTooManySegments});
  return cases;
}

TEST(ElfReader, MalformedHeaders) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    std::vector<ElfPiece> segments;
    const test::ElfMemorySource source(reinterpret_cast<const unsigned char*>(c.file.data()),
                                 c.file.size());
    EXPECT_EQ(ReadElfImage(source, segments), c.expected);
    // Segments must be there exactly when the reader succeeds, so a failure found late may not
    // leave a partial list behind.
    EXPECT_EQ(segments.empty(), c.expected != kNoError);
  }
}

// The loader's report for a failure, and the image it leaves: none.
TEST(ElfLoader, ErrorReportAndResult) {
  test::TempDir dir;
  const ElfBuilder le32(false, false);
  const std::uint64_t at2 = le32.PayloadOffset(2);
  test::WriteFileBytes(
      dir.File("overlap.elf"),
      le32.Build({{1, at2, 0x100, 16, 16}, {1, at2, 0x108, 16, 16}}, std::string(16, 'x')));
  // The span is 0x80000008 bytes, although the file itself holds only 16 bytes of payload.
  test::WriteFileBytes(
      dir.File("span.elf"),
      le32.Build({{1, at2, 0, 8, 8}, {1, at2, 0x80000000, 8, 8}}, std::string(16, 'x')));
  // The texts are compared byte for byte with the output, and missing.elf is deliberately never
  // written.
  const struct {
    const char* file;
    const char* text;
  } cases[] = {{"overlap.elf", "Overlapping segments!"},
               {"span.elf", "Binary buffer (dynamic array) to large!"},
               {"missing.elf", "Can't open file!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const test::Loaded loaded = test::RunLoader(&LoadElfFile, dir.File(c.file));
    EXPECT_EQ(loaded.Result, 1);
    EXPECT_EQ(loaded.Image, "");
    EXPECT_EQ(loaded.Stdout,
              test::Box("Extract the ELF file ...") +
                  test::Box("Error: an error occurred while analyzing the ELF file !") +
                  test::Box(std::string("        ") + c.text) + test::kStar);
  }
}

// Only the chosen loader is compared and none is run, so the contents need just enough to be
// recognized: the ELF sample is a bare header without segments.
TEST(FormatChoice, ByExtensionThenByContent) {
  test::TempDir dir;
  const std::string elf = ElfBuilder(false, true).Build({}, "");
  const std::string srec = "S00600004844521B\nS1050000ABCD82\nS9030000FC\n";
  // The table fixes the precedence: an ELF or .bin name wins over content; after that the ELF
  // magic, or an S and a digit at the start of the first line that is not blank, decides; Intel
  // HEX is what remains. A byte-order mark is skipped only at the very start of the file. In the
  // case with 4095 line feeds the S is at offset 4095 and its digit at 4096, so a single read of
  // 4096 bytes would miss the digit.
  const struct {
    const char* name;
    std::string content;
    ImageLoader loader;
  } cases[] = {
      {"fw.elf", ":00000001FF\n", &LoadElfFile},  // by name, whatever it holds
      {"fw.ELF", elf, &LoadElfFile},
      {"fw.hex", elf, &LoadElfFile},  // would go to the Intel HEX reader
      {"fw", elf, &LoadElfFile},
      {"fw.hex", ":00000001FF\n", &LoadIntelHexFile},
      {"fw.bin", elf, &LoadBinaryFile},  // a raw binary stays raw
      {"fw.bin", srec, &LoadBinaryFile},
      {"short.hex",
       "\x7F"
       "EL",
       &LoadIntelHexFile},
      {"fw.txt", srec, &LoadSRecordFile},
      {"fw.s3", srec, &LoadSRecordFile},
      {"blank lines first.hex", "\n \t\r\n\r\n" + srec, &LoadSRecordFile},
      {"S and digit alone.hex", "S9", &LoadSRecordFile},
      {"blank before the S.hex", " " + srec, &LoadIntelHexFile},
      {"S and a letter.hex", "SX030000FC\n", &LoadIntelHexFile},
      {"lower-case s.hex", "s1050000ABCD82\n", &LoadIntelHexFile},
      {"empty.hex", "", &LoadIntelHexFile},
      {"digit past the first read.hex", std::string(4095, '\n') + "S1050000ABCD82\n",
       &LoadSRecordFile},
      {"byte-order mark.txt", "\xEF\xBB\xBF" + srec, &LoadSRecordFile},
      {"byte-order mark and a blank line.hex", "\xEF\xBB\xBF\r\n" + srec, &LoadSRecordFile},
      {"byte-order mark on line two.hex", "\n\xEF\xBB\xBF" + srec, &LoadIntelHexFile},
      {"byte-order mark of Intel HEX.hex", "\xEF\xBB\xBF:00000001FF\n", &LoadIntelHexFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases reuse a name and overwrite the file, so each must be checked before the next
    // is written.
    test::WriteFileBytes(dir.File(c.name), c.content);
    EXPECT_EQ(ImageFormatForFile(dir.File(c.name)).Load, c.loader);
  }
  // With no content to look at, a file that cannot be opened still gets a loader.
  EXPECT_EQ(ImageFormatForFile(dir.File("absent.hex")).Load, &LoadIntelHexFile);
  // Uses what the last fw.hex case left on disk, the Intel HEX end record.
  EXPECT_FALSE(ImageFormatForFile(dir.File("fw.hex")).NeedsStartAddress);
}

}  // namespace
}  // namespace rompush
