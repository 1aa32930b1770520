#include "emulator/transfer_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_sink.h"

namespace rompush {
namespace {

TEST(TransferProgress, LineShowsCountPercentRateAndTimeLeft) {
  struct Case {
    std::int64_t Sent, Total, ElapsedMs;
    const char* Line;
  };
  for (const Case& c : {
           // The rate is Sent over ElapsedMs and the time left is the rest at that rate: 16384
           // bytes in 4000 ms are 4096 B/s, and the remaining 49152 bytes need 12 s. With nothing
           // sent there is no rate, so both fields are left out.
           Case{0, 65536, 0, "0 / 65536 bytes  0%"},
           Case{16384, 65536, 4000, "16384 / 65536 bytes  25%  4.0 KiB/s  0:12 left"},
           Case{300, 1000, 1000, "300 / 1000 bytes  30%  300 B/s  0:02 left"},
           Case{1, 65536, 1000, "1 / 65536 bytes  0%  1 B/s  18:12:15 left"},
           Case{4194304, 8388608, 2000, "4194304 / 8388608 bytes  50%  2.0 MiB/s  0:02 left"},
           Case{65536, 65536, 500, "65536 / 65536 bytes  100%  128.0 KiB/s  0:00 left"},
           Case{0, 0, 10, "0 / 0 bytes  100%"},
       }) {
    EXPECT_EQ(FormatTransferProgress(c.Sent, c.Total, c.ElapsedMs), c.Line);
  }
}

TEST(TransferProgress, DrawsAtTheFirstCheckThenOnlyEveryCheckStepAndClearsAtTheEnd) {
  test::RecordingSink out(/*showsProgress=*/true);
  {
    ConsoleRenderer console;
    ProgressLine progress(1000, true, &console);
    progress.Advance(1);
    ASSERT_EQ(out.Progress().size(), 1u);
    EXPECT_EQ(out.Progress()[0].rfind("sending 1 / 1000 bytes  0%", 0), 0u) << out.Progress()[0];
    // Within the redraw time nothing more is drawn, however often it is told.
    for (std::int64_t sent = 2; sent <= 1000; ++sent) {
      progress.Advance(sent);
    }
    EXPECT_LE(out.Progress().size(), 2u);  // a slow machine may pass 100 ms once
    EXPECT_EQ(out.ProgressClears(), 0);
    progress.ShowStep("verifying 1000 bytes ...");
    EXPECT_EQ(out.Progress().back(), "verifying 1000 bytes ...");
  }
  EXPECT_EQ(out.ProgressClears(), 1);
  EXPECT_EQ(out.Report(), "");
  EXPECT_TRUE(out.Diagnostics().empty());
}

TEST(TransferProgress, NothingWhenSwitchedOffOrNobodyWatches) {
  for (const bool shows : {false, true}) {
    test::RecordingSink out(shows);
    {
      ConsoleRenderer console;
      ProgressLine progress(100, /*enabled=*/!shows, &console);
      for (std::int64_t sent = 1; sent <= 100; ++sent) {
        progress.Advance(sent);
      }
      progress.ShowStep("verifying");
    }
    EXPECT_TRUE(out.Progress().empty());
    EXPECT_EQ(out.ProgressClears(), 0);
  }
}

}  // namespace
}  // namespace rompush
