// The numbered save states as the in-game menu lists them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zan {

// One numbered state as listed from its caption file.
struct StateInfo {
  int32_t number = 0;
  int32_t level = -1;  // -1: the caption has no level
  int32_t map = -1;
  std::string time;
};

// The numbered states, newest first; takes the states' lock.
std::vector<StateInfo> states_list();

}  // namespace zan
