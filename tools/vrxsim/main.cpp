#include <cstdio>

// Placeholder until the simulator lands.
int main() {
  std::fputs("vrxsim: not available yet\n", stderr);
  return 1;
}
