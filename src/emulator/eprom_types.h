// The EPROM types the emulator imitates (argument of "E").
#pragma once

#include <cstdint>

namespace rompush {

struct EpromTypeRow {
  const char* Name;       // "2716" .. "27512"
  std::int32_t Capacity;  // bytes
};

// Types 1 to 6; nullptr for any other number.
const EpromTypeRow* FindEpromType(int type);

}  // namespace rompush
