// A TCP port on 127.0.0.1 on which nothing listens: the system hands out a
// free port for a socket bound to port 0, which is then closed again.
#pragma once

namespace rompush::test {

int FreeLoopbackPort();

}  // namespace rompush::test
