// The baseline of the transfer benchmark: the least a host can do for the same
// download. Opens the port raw, then for each exchange writes its bytes in one
// write and waits for the answer: the one confirmation byte, or a query's text
// up to its CR, whatever its length. A confirmation that is not the expected
// byte ends the client with status 1, so that a run that fell out of step
// with the emulator is never measured.
//   baseline_client DEVICE IMAGE.bin block|char poll|blocking
// poll: the wait is bounded, as every host that must not hang on a silent
//   emulator needs: poll() with a timeout, then read().
// blocking: a plain blocking read() with no bound at all, for reference.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench_io.h"
#include "exchange_schedule.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: baseline_client DEVICE IMAGE.bin block|char poll|blocking\n");
    return 2;
  }
  const auto image = bench::ReadImage(argv[2]);
  const auto mode =
      std::strcmp(argv[3], "char") == 0 ? bench::Transfer::Character : bench::Transfer::Block;
  const bool bounded = std::strcmp(argv[4], "poll") == 0;
  const auto schedule = bench::DownloadSchedule(image, mode, 0);

  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC | (bounded ? O_NONBLOCK : 0));
  if (fd < 0) {
    std::perror("open");
    return 1;
  }
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);

  constexpr int kTimeoutMs = 1500;
  // Reads one byte, within the bound when the wait is bounded.
  const auto readByte = [fd, bounded](char& byte) {
    if (bounded) {
      pollfd waiter{fd, POLLIN, 0};
      if (poll(&waiter, 1, kTimeoutMs) != 1) {
        return false;
      }
    }
    return read(fd, &byte, 1) == 1;
  };
  for (const bench::Exchange& exchange : schedule) {
    if (!bench::WriteAll(fd, exchange.Sent.data(), exchange.Sent.size())) {
      return 1;
    }
    char byte = 0;
    if (exchange.Answer.size() == 1) {
      // A confirmation: exactly the one byte, or the exchanges are out of step.
      if (!readByte(byte) || byte != exchange.Answer[0]) {
        std::fprintf(stderr, "baseline_client: %s was not confirmed\n", exchange.Sent.c_str());
        return 1;
      }
      continue;
    }
    // A query's answer is a text of any length up to its CR, as a host reads it;
    // nothing after the CR is taken (the next answer comes after the next command).
    std::size_t length = 0;
    do {
      if (!readByte(byte) || ++length > 256) {
        std::fprintf(stderr, "baseline_client: no answer to %s\n", exchange.Sent.c_str());
        return 1;
      }
    } while (byte != '\r');
  }
  close(fd);
  return 0;
}
