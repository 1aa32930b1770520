// The baseline of the transfer benchmark: the least a host can do for the same
// download. Opens the port raw, then for each exchange writes its bytes in one
// write and waits for the answer (one byte, or a text up to CR).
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
  for (const bench::Exchange& exchange : schedule) {
    if (!bench::WriteAll(fd, exchange.Sent.data(), exchange.Sent.size())) {
      return 1;
    }
    for (std::size_t got = 0; got < exchange.Answer.size();) {
      if (bounded) {
        pollfd waiter{fd, POLLIN, 0};
        if (poll(&waiter, 1, kTimeoutMs) != 1) {
          return 1;
        }
      }
      char answer[64];
      const ssize_t n = read(fd, answer, exchange.Answer.size() - got);
      if (n <= 0) {
        return 1;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  return 0;
}
