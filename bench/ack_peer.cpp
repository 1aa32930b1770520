// The minimal peer of the transfer benchmark: plays the emulator on the
// master side of a pseudo-terminal, reading each exchange of the schedule and
// answering it at once. Prints the slave's path, serves one download, exits.
//   ack_peer IMAGE.bin block|char
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_io.h"
#include "exchange_schedule.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ack_peer IMAGE.bin block|char\n");
    return 2;
  }
  const auto image = bench::ReadImage(argv[1]);
  const auto mode =
      std::strcmp(argv[2], "char") == 0 ? bench::Transfer::Character : bench::Transfer::Block;
  const auto schedule = bench::DownloadSchedule(image, mode, 0);

  int master = -1;
  int slave = -1;
  char name[128] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::printf("%s\n", name);
  std::fflush(stdout);

  char buffer[65536];
  std::size_t have = 0;  // bytes received for the current exchange
  std::size_t step = 0;
  while (step < schedule.size()) {
    const ssize_t n = bench::ReadSome(master, buffer, sizeof buffer);
    if (n <= 0) {
      return 1;
    }
    if (slave >= 0) {
      // The client has its side open and configured: from now on its close
      // is what ends the session.
      close(slave);
      slave = -1;
    }
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0 && step < schedule.size()) {
      const std::size_t need = schedule[step].Sent.size() - have;
      const std::size_t take = left < need ? left : need;
      have += take;
      left -= take;
      if (have == schedule[step].Sent.size()) {
        const std::string& answer = schedule[step].Answer;
        if (!bench::WriteAll(master, answer.data(), answer.size())) {
          return 1;
        }
        have = 0;
        ++step;
      }
    }
  }
  // Keep the master open until the client has closed its side.
  while (bench::ReadSome(master, buffer, sizeof buffer) > 0) {
  }
  close(master);
  return 0;
}
