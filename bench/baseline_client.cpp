// The baseline of the transfer benchmark: the least a host can do for the same
// download. Opens the port raw, then for each exchange writes its bytes in one
// write and waits for the answer (one byte, or a text up to CR).
//   baseline_client /dev/pts/N IMAGE.bin block|char
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench_io.h"
#include "exchange_schedule.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: baseline_client DEVICE IMAGE.bin block|char\n");
    return 2;
  }
  const auto image = bench::ReadImage(argv[2]);
  const auto mode = std::strcmp(argv[3], "char") == 0 ? bench::Transfer::Character : bench::Transfer::Block;
  const auto schedule = bench::DownloadSchedule(image, mode, 0);

  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror("open");
    return 1;
  }
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);

  for (const bench::Exchange& exchange : schedule) {
    if (!bench::WriteAll(fd, exchange.Sent.data(), exchange.Sent.size())) {
      return 1;
    }
    for (std::size_t got = 0; got < exchange.Answer.size();) {
      char c = 0;
      if (bench::ReadSome(fd, &c, 1) != 1) {
        return 1;
      }
      ++got;
    }
  }
  close(fd);
  return 0;
}
