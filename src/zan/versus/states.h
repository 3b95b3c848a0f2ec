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
// State `number`'s picture scaled to fit max_width x max_height (each side
// at least 1 pixel) as ARGB rows; false (outputs untouched) when it cannot
// be read.
bool states_thumbnail(int number, int max_width, int max_height, std::vector<uint32_t>& pixels, int32_t& width,
                      int32_t& height);
// Picks numbered state `number` to be loaded at the runner's next step.
void states_load_number(int number);
// Deletes state `number`'s files.
void states_delete(int number);

}  // namespace zan
