// librompush's public calls on a port that is there but answers nothing
// (a pseudo-terminal without an emulator behind it): what a call refuses
// before it sends.
#include "rompush/rompush.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/pseudo_terminal.h"

namespace rompush {
namespace {

// A download's settings out of their range are refused by the program's
// rules before anything goes to the emulator: the SRAM bank is 1 or 2 (a
// bank 3 would be sent as M3, and its NACK blamed on the line).
TEST(LibraryApi, DownloadSettingsOutOfRangeSendNothing) {
  test::TempDir dir;
  const std::string bin = dir.File("fw.bin");
  test::WriteFileBytes(bin, "\x01\x02");
  const Result<Image> image = LoadImage(bin, 0);
  ASSERT_TRUE(image);
  test::PseudoTerminal line;
  const Result<Emulator> emulator = Emulator::Open({line.PortName()});
  ASSERT_TRUE(emulator) << emulator.Error().Message;
  for (const int bank : {0, 3, -1}) {
    SCOPED_TRACE(bank);
    DownloadOptions options;
    options.EpromType = 6;
    options.SramBank = bank;
    const Result<DownloadResult> result = emulator.Value().Download(image.Value(), options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.Error().Outcome, Outcome::Invalid) << OutcomeName(result.Error().Outcome);
    EXPECT_EQ(result.Error().ExitStatus, 1);
  }
  pollfd sent{line.Master(), POLLIN, 0};
  EXPECT_EQ(poll(&sent, 1, 0), 0) << "bytes reached the emulator";
}

}  // namespace
}  // namespace rompush
