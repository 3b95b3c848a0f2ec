// Stand-ins for what the menu's game bridge and hold state ask of their
// neighbours, put in their seams for the whole test program: the look-ahead
// runner's excursion flag, the network match, the settings store's save
// count, the music mute and the data folder, and the mixer's mute. Each
// answers from `bridge()` and records what it was told.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/scoped_calls.h"
#include "zan/menu/game_bridge.h"
#include "zan/menu/menu_hold.h"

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

inline int excursion_active() { return bridge().excursion ? 1 : 0; }
inline bool net_match() { return bridge().net_match; }
inline uint32_t save_serial() { return bridge().save_serial; }
inline void mute_music(bool on) { bridge().music_mutes.push_back(on); }
inline void mixer_mute(uint32_t on) { bridge().mixer_mutes.push_back(on != 0); }
inline std::string data_folder() { return bridge().data_folder; }

inline const ScopedCalls<zan::GameBridgeCalls> g_bridge_doubles{zan::game_bridge_calls(), [] {
  zan::GameBridgeCalls calls = zan::game_bridge_calls();
  calls.excursion_active = excursion_active;
  calls.settings_vs_net_match = net_match;
  return calls;
}()};
inline const ScopedCalls<zan::MenuHoldCalls> g_hold_doubles{zan::menu_hold_calls(),
                                                            {.settings_data_folder = data_folder,
                                                             .settings_save_serial = save_serial,
                                                             .settings_vs_net_match = net_match,
                                                             .settings_mute_music = mute_music,
                                                             .apu_set_mute = mixer_mute}};

}  // namespace bridge_test
