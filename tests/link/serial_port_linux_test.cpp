// The Linux serial back end on a pseudo-terminal: the test plays the
// emulator on the master side, the back end opens the slave as its port.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/stop_request.h"
#include "line_settings_probe.h"
#include "link/emulator_link.h"
#include "link/serial_port.h"
#include "support/fake_serial_port.h"
#include "support/link_outcome_printer.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A device path as -C takes it.
PortSpec Device(const std::string& path) {
  PortSpec port;
  port.Text = path;
  port.DevicePath = path;
  return port;
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << errno;
    // Raw from the start, so that bytes the master writes before the port is
    // configured are neither echoed nor changed.
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
    device_ = ttyname(slave_);
  }
  void TearDown() override {
    port_.reset();
    if (master_ >= 0) {
      close(master_);
    }
    close(slave_);
  }

  static LineSettings Line(std::int32_t rate = 115200) { return {rate, StopBits::One}; }

  void WriteMaster(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the port sent, up to count bytes or until the deadline.
  static std::string ReadFrom(int fd, std::size_t count,
                              milliseconds deadline = milliseconds(5000)) {
    std::string bytes;
    const auto end = Clock::now() + deadline;
    char chunk[4096];
    while (bytes.size() < count && Clock::now() < end) {
      pollfd waiter{fd, POLLIN, 0};
      if (poll(&waiter, 1, 50) <= 0) {
        continue;
      }
      const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (n <= 0) {
        break;
      }
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::unique_ptr<SerialPort> port_ = CreatePlatformSerialPort();
};

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
  }
  return bytes;
}

TEST_F(PtyTest, OpensRawAndPassesEveryByteValueBothWays) {
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  const test::ProbedLine line = test::ProbeLine(slave_);
  ASSERT_TRUE(line.Ok);
  EXPECT_TRUE(line.Raw);
  EXPECT_FALSE(line.FlowControl);
  EXPECT_EQ(line.Vmin, 1);
  EXPECT_EQ(line.Vtime, 0);

  const std::string bytes = AllByteValues();
  ASSERT_EQ(port_->Write(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(ReadFrom(master_, bytes.size()), bytes);

  WriteMaster(bytes);
  std::string received;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const ReadResult read = port_->ReadByte(1000);
    ASSERT_EQ(read.Status, ReadStatus::Byte) << i;
    received += static_cast<char>(read.Byte);
  }
  EXPECT_EQ(received, bytes);
}

TEST_F(PtyTest, BytesThatArrivedBeforeOpenAreKept) {
  WriteMaster("Z\x06");
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  EXPECT_EQ(port_->ReadByte(1000).Byte, 'Z');
  EXPECT_EQ(port_->ReadByte(1000).Byte, 0x06);
  EXPECT_EQ(port_->ReadByte(0).Status, ReadStatus::TimedOut);
}

TEST_F(PtyTest, DiscardDropsWhatArrivedAndKeepsWhatComesLater) {
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  WriteMaster("Z\x06");
  EXPECT_EQ(port_->ReadByte(1000).Byte, 'Z');  // the rest waits in the back end's buffer
  WriteMaster("noise");
  const auto deadline = Clock::now() + milliseconds(2000);
  pollfd waiter{slave_, POLLIN, 0};
  while (poll(&waiter, 1, 0) == 0 && Clock::now() < deadline) {
  }
  EXPECT_EQ(port_->DiscardInput(), 0);
  EXPECT_EQ(port_->ReadByte(0).Status, ReadStatus::TimedOut);
  WriteMaster("A");
  EXPECT_EQ(port_->ReadByte(1000).Byte, 'A');
  EXPECT_EQ(port_->DiscardInput(), 0);  // nothing pending: nothing to do
  EXPECT_EQ(port_->ReadByte(0).Status, ReadStatus::TimedOut);
}

TEST_F(PtyTest, StopRequestEndsWaitsAtOnce) {
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  std::thread stopper([] {
    // Most likely inside the wait by then; a stop made before it ends it as well.
    std::this_thread::sleep_for(milliseconds(50));
    RequestStop(SIGTERM);
  });
  const ReadResult read = port_->ReadByte(kNoTimeLimit);
  stopper.join();
  // A wait without a time limit that ended: the stop ended it.
  EXPECT_EQ(read.Status, ReadStatus::Failed);
  EXPECT_EQ(read.SystemError, EINTR);
  EXPECT_EQ(port_->ReadByte(5000).SystemError, EINTR);  // and every later one
  ClearStopRequest();
  EXPECT_EQ(port_->ReadByte(0).Status, ReadStatus::TimedOut);
}

TEST_F(PtyTest, LongWriteIsDeliveredWhole) {
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  std::string bytes;
  for (int i = 0; i < 100000; ++i) {
    bytes += static_cast<char>(i * 7);
  }
  std::string received;
  std::thread reader([&] { received = ReadFrom(master_, bytes.size(), milliseconds(20000)); });
  const int result = port_->Write(bytes.data(), bytes.size());
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

TEST_F(PtyTest, WriteToADeviceThatTakesNothingMoreEnds) {
  // Nobody reads the master: once the terminal's buffers are full, the
  // write waits a bounded time and then gives up instead of hanging.
  ASSERT_EQ(port_->Open(Device(device_), Line(921600)), 0);
  const std::string bytes(200000, 'x');
  EXPECT_EQ(port_->Write(bytes.data(), bytes.size()), ETIMEDOUT);
}

TEST_F(PtyTest, ReadTimesOutNoSoonerThanAsked) {
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  for (int timeoutMs : {0, 1, 150}) {
    const auto start = Clock::now();
    const ReadResult read = port_->ReadByte(timeoutMs);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(read.Status, ReadStatus::TimedOut);
    EXPECT_GE(elapsed, milliseconds(timeoutMs));
  }
}

void IgnoreSignal(int) {}

TEST_F(PtyTest, SignalsDoNotShortenTheWait) {
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: poll returns EINTR
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 30000;
  timer.it_interval.tv_usec = 30000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  const auto start = Clock::now();
  const ReadResult read = port_->ReadByte(200);
  const auto elapsed = Clock::now() - start;
  timer = {};
  setitimer(ITIMER_REAL, &timer, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(read.Status, ReadStatus::TimedOut);
  // A wait that began again in full at every signal (every 30 ms) would
  // never end.
  EXPECT_GE(elapsed, milliseconds(200));
}

TEST_F(PtyTest, HangUpEndsTheReadWithoutWaitingForTheTimeout) {
  for (int timeoutMs : {5000, kNoTimeLimit}) {
    SCOPED_TRACE(timeoutMs);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string device = ttyname(slave);
    auto port = CreatePlatformSerialPort();
    ASSERT_EQ(port->Open(Device(device), Line()), 0);
    // The other side hangs up as soon as it has our byte, while we wait.
    std::thread other([master] {
      ReadFrom(master, 1);
      close(master);
    });
    ASSERT_EQ(port->Write("q", 1), 0);
    const ReadResult read = port->ReadByte(timeoutMs);
    other.join();
    // Failed, not timed out; and a wait without a limit ended at all.
    EXPECT_EQ(read.Status, ReadStatus::Failed);
    EXPECT_NE(read.SystemError, 0);
    EXPECT_NE(port->Write("x", 1), 0);
    EXPECT_EQ(port->ReadByte(100).Status, ReadStatus::Failed);
    EXPECT_EQ(port->Close(), 0);
    close(slave);
  }
}

TEST_F(PtyTest, PortIsHeldExclusively) {
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
  // By the lock alone: the exclusive flag would outlive a killed run here.
  int flag = -1;
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 0);
  auto second = CreatePlatformSerialPort();
  EXPECT_NE(second->Open(Device(device_), Line()), 0);
  EXPECT_FALSE(second->IsOpen());
  // The holder is undisturbed.
  WriteMaster("A");
  EXPECT_EQ(port_->ReadByte(1000).Byte, 'A');
  // Closed, the port is free again, for another holder and for a plain open.
  ASSERT_EQ(port_->Close(), 0);
  ASSERT_EQ(second->Open(Device(device_), Line()), 0);
  ASSERT_EQ(second->Close(), 0);
  const int plain = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(plain, 0) << errno;
  if (plain >= 0) {
    close(plain);
  }
}

TEST_F(PtyTest, EveryValidRateIsSetAsAPlainNumber) {
  const int rates[] = {110,   300,   600,    1200,   2400,   4800,   9600,   14400, 19200,
                       38400, 57600, 115200, 128000, 230400, 256000, 460800, 921600};
  for (int rate : rates) {
    ASSERT_EQ(port_->Open(Device(device_), Line(rate)), 0) << rate;
    const test::ProbedLine line = test::ProbeLine(slave_);
    EXPECT_TRUE(line.Ok);
    EXPECT_EQ(line.OutputRate, static_cast<unsigned>(rate));
    EXPECT_EQ(line.InputRate, static_cast<unsigned>(rate));
    EXPECT_TRUE(line.OtherRate) << rate;
    ASSERT_EQ(port_->Close(), 0);
  }
}

TEST_F(PtyTest, StopBitsAndImpossibleSettings) {
  struct Case {
    StopBits stop;
    bool two;
  };
  for (const Case c : {Case{StopBits::One, false}, Case{StopBits::OnePointFive, true},
                       Case{StopBits::Two, true}}) {
    LineSettings line = Line();
    line.Stop = c.stop;
    ASSERT_EQ(port_->Open(Device(device_), line), 0);
    EXPECT_EQ(test::ProbeLine(slave_).TwoStopBits, c.two);
    ASSERT_EQ(port_->Close(), 0);
  }
  EXPECT_EQ(port_->Open(Device(device_), Line(0)), EINVAL);
  EXPECT_EQ(port_->Open(Device("/dev/pts/no-such-port"), Line()), ENOENT);
  EXPECT_FALSE(port_->IsOpen());
  // A failed open leaves nothing held.
  ASSERT_EQ(port_->Open(Device(device_), Line()), 0);
}

TEST_F(PtyTest, ClosedPortRefusesEveryExchange) {
  EXPECT_EQ(port_->Close(), 0);
  EXPECT_EQ(port_->Write("x", 1), EBADF);
  EXPECT_EQ(port_->ReadByte(0).Status, ReadStatus::Failed);
  EXPECT_EQ(port_->SetDtr(true), EBADF);
}

// EmulatorLink over the real back end, by the port name a user types.
TEST_F(PtyTest, LinkOverThePseudoTerminal) {
  const std::string number = device_.substr(device_.rfind('/') + 1);
  ASSERT_LE(number.size(), 4u);
  LineSettings settings;
  settings.ConfirmationTimeoutMs = 1000;
  EmulatorLink link(test::PortNamed("pts" + number), settings);
  ASSERT_EQ(link.Port().DevicePath, device_);
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);

  // The emulator answers each command once it has arrived; bytes already on
  // the line when a command goes out (noise, the LF of a CR LF) are dropped.
  std::thread emulator([this] {
    const std::pair<std::string, std::string> exchanges[] = {
        {"D", "\x06"}, {"1", "VRX2\r\n"}, {"W1234", "\x15"}};
    for (const auto& [command, answer] : exchanges) {
      if (ReadFrom(master_, command.size()) != command) {
        return;
      }
      WriteMaster(answer);
    }
  });
  WriteMaster(std::string("\0\r\x06", 3));  // stale, before the first command
  EXPECT_EQ(link.SendConfirmedChar('D'), COMPORT_OK);
  std::string answer;
  EXPECT_EQ(link.Query('1', answer), COMPORT_OK);
  EXPECT_EQ(answer, "VRX2\r");
  EXPECT_EQ(link.SendConfirmedBlock("W1234"), COMPORT_NACK);
  emulator.join();

  // A pseudo-terminal has no DTR line: no reset happened, and that is said.
  const LinkOutcome reset = link.ResetPulse();
  EXPECT_EQ(reset, LinkOutcome::FromSystemError(ENOTTY));
  EXPECT_EQ(GetErrorLine(reset, true),
            "Error WIN: [25] - Inappropriate ioctl for device");
  EXPECT_EQ(link.ClosePort(), COMPORT_OK);
}

}  // namespace
}  // namespace rompush
