/*
 * Looks up an EPROM's name and capacity by type number, type n being row n - 1 of the table.
 */
#include "emulator/eprom_types.h"

namespace rompush {
namespace {

constexpr EpromTypeRow kTypes[] = {
    {"2716", 2048},   {"2732", 4096},   {"2764", 8192},
    {"27128", 16384}, {"27256", 32768}, {"27512", 65536},
};

}  // namespace

const EpromTypeRow* FindEpromType(int type) {
  if (type < 1 || type > 6) {
    return nullptr;
  }
  return &kTypes[type - 1];
}

}  // namespace rompush
