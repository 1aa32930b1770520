/*
 * Takes one TCGETS2 snapshot of a descriptor and turns it into plain fields that a test can
 * compare.
 */
#include "line_settings_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rompush::test {

ProbedLine ProbeLine(int fd) {
  ProbedLine line;
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) {
    return line;
  }
  line.Ok = true;
  line.InputRate = tio.c_ispeed;
  line.OutputRate = tio.c_ospeed;
  // BOTHER is one value of the several-bit CBAUD field, so the masked field is compared as a
  // whole.
  line.OtherRate = (tio.c_cflag & CBAUD) == BOTHER;
  line.TwoStopBits = (tio.c_cflag & CSTOPB) != 0;
  line.Raw = tio.c_iflag == 0 && tio.c_oflag == 0 && tio.c_lflag == 0;
  line.FlowControl = (tio.c_cflag & CRTSCTS) != 0 || (tio.c_iflag & (IXON | IXOFF)) != 0;
  line.Vmin = tio.c_cc[VMIN];
  line.Vtime = tio.c_cc[VTIME];
  return line;
}

}  // namespace rompush::test
