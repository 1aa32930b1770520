#include "emulator/eprom_types.h"

namespace rompush {
namespace {

constexpr SEpromType kTypes[] = {
    {"2716", 2048},   {"2732", 4096},   {"2764", 8192},
    {"27128", 16384}, {"27256", 32768}, {"27512", 65536},
};

}  // namespace

const SEpromType* FindEpromType(int type) {
  if (type < 1 || type > 6) {
    return nullptr;
  }
  return &kTypes[type - 1];
}

}  // namespace rompush
