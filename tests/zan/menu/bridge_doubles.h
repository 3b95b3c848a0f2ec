// Stand-ins for what the menu's game bridge and hold state ask of their
// neighbours, wrapped in at link time (tests/CMakeLists.txt): the look-ahead
// runner's excursion flag, the network match, the settings store's save
// count, the music mute and the data folder, and the mixer's mute. Each
// answers from `bridge()` and records what it was told. Include in one
// source of a test program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bridge_test {

struct Bridge {
  bool excursion = false;
  bool net_match = false;
  uint32_t save_serial = 0;
  std::string data_folder;
  std::vector<bool> mixer_mutes;  // every apu_set_mute, in order
  std::vector<bool> music_mutes;  // every settings_mute_music, in order
};

inline Bridge& bridge() {
  static Bridge* b = new Bridge;
  return *b;
}

inline void reset_bridge() {
  Bridge& b = bridge();
  const std::string folder = b.data_folder;
  b = Bridge{};
  b.data_folder = folder;
}

}  // namespace bridge_test

extern "C" {
int __wrap__Z16excursion_activev() { return bridge_test::bridge().excursion ? 1 : 0; }
bool __wrap__ZN3zan21settings_vs_net_matchEv() { return bridge_test::bridge().net_match; }
uint32_t __wrap__ZN3zan20settings_save_serialEv() { return bridge_test::bridge().save_serial; }
void __wrap__ZN3zan19settings_mute_musicEb(bool on) { bridge_test::bridge().music_mutes.push_back(on); }
void __wrap__Z12apu_set_mutej(uint32_t on) { bridge_test::bridge().mixer_mutes.push_back(on != 0); }
std::string __wrap__ZN3zan20settings_data_folderB5cxx11Ev() { return bridge_test::bridge().data_folder; }
}
