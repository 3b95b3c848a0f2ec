// Recording doubles of what the menu's input and row actions call: the
// settings store, the game option bridge, the numbered states, the
// achievement client, the shader back end, the front end's display and
// logs services and the rumble test, wrapped in at link time
// (tests/CMakeLists.txt). Each getter answers from `drive()`, each setter
// or action appends one line to `drive().calls` and, where a setting has a
// value here, stores it, so that a test reads what the menu asked for.
// Include in one source of a test program, after menu_fixture.h.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_login.h"
#include "host/shader_browser.h"
#include "host/shader_settings.h"
#include "zan/menu/game_options.h"
#include "zan/versus/states.h"

namespace menu_test {

struct Drive {
  std::vector<std::string> calls;
  // Settings.
  bool flags[46] = {};
  uint32_t dof_radius = 1;
  uint32_t ff_speed = 4;
  int32_t preset = 0;
  uint32_t view = 0;
  uint32_t view_count = 5;
  uint32_t rumble = 2;
  int option_values[12] = {};
  uint8_t game_byte3 = 0xFF;
  std::string data_folder = "/data";
  const char* mod = nullptr;
  bool next_bios_gba = true;
  bool bios_present = true;
  bool bios_in_use = true;
  std::string logs;
  // Numbered states: pictures by number (missing: no picture).
  std::map<int, std::vector<uint32_t>> thumbs;
  std::map<int, std::pair<int, int>> thumb_sizes;
  int thumb_reads = 0;
  // Achievements.
  zan::CheevosStatus status;
  std::vector<zan::CheevosRow> achievements;
  int change_count = 0;
  // Shaders.
  std::string shaders_folder;
  std::vector<ShaderMenuEntry> entries;
  std::string preset_label = "None";
  std::vector<ShaderParamRow> params;
  bool pack_installed = false;
  int pack_busy = 0;
};

inline Drive& drive() {
  static Drive* d = new Drive;
  return *d;
}

inline void reset_drive() { drive() = Drive{}; }

inline void log_call(const std::string& line) { drive().calls.push_back(line); }

inline bool called(const std::string& line) {
  for (const std::string& c : drive().calls)
    if (c == line) return true;
  return false;
}

}  // namespace menu_test

extern "C" {

// Settings store.
bool __wrap__ZN3zan12feature_flagEj(uint32_t flag) { return flag < 46 && menu_test::drive().flags[flag]; }
void __wrap__ZN3zan25settings_set_feature_flagEjb(uint32_t flag, bool on) {
  menu_test::log_call("flag " + std::to_string(flag) + (on ? " on" : " off"));
  if (flag < 46) menu_test::drive().flags[flag] = on;
}
uint32_t __wrap__ZN3zan25settings_dof_radius_indexEv() { return menu_test::drive().dof_radius; }
void __wrap__ZN3zan23settings_set_dof_radiusEj(uint32_t index) {
  menu_test::log_call("dof " + std::to_string(index));
  menu_test::drive().dof_radius = index;
}
uint32_t __wrap__ZN3zan27settings_fast_forward_speedEv() { return menu_test::drive().ff_speed; }
void __wrap__ZN3zan31settings_set_fast_forward_speedEj(uint32_t speed) {
  menu_test::log_call("ff speed " + std::to_string(speed));
  menu_test::drive().ff_speed = speed;
}
int32_t __wrap__ZN3zan23settings_current_presetEv() { return menu_test::drive().preset; }
void __wrap__ZN3zan21settings_apply_presetEj(uint32_t index) {
  menu_test::log_call("preset " + std::to_string(index));
  menu_test::drive().preset = static_cast<int32_t>(index);
}
uint32_t __wrap__ZN3zan19view_ladder_currentEv() { return menu_test::drive().view; }
uint32_t __wrap__ZN3zan17view_ladder_countEv() { return menu_test::drive().view_count; }
void __wrap__ZN3zan17settings_set_viewEj(uint32_t index) {
  menu_test::log_call("view " + std::to_string(index));
  menu_test::drive().view = index;
}
uint32_t __wrap__ZN3zan15settings_rumbleEv() { return menu_test::drive().rumble; }
void __wrap__ZN3zan19settings_set_rumbleEj(uint32_t index) {
  menu_test::log_call("rumble " + std::to_string(index));
  menu_test::drive().rumble = index;
}
void __wrap__ZN3zan11rumble_testEv() { menu_test::log_call("rumble test"); }
int __wrap__ZN3zan17game_option_valueEi(int option) {
  return option >= 0 && option < 12 ? menu_test::drive().option_values[option] : 0;
}
uint8_t __wrap__ZN3zan22game_option_block_byteEi(int k) {
  return k == 3 ? menu_test::drive().game_byte3 : (k >= 0 && k < 7 ? zan::kGameOptionDefaults[k] : 0xFF);
}
std::string __wrap__ZN3zan20settings_data_folderB5cxx11Ev() { return menu_test::drive().data_folder; }
const char* __wrap__ZN3zan15active_mod_nameEv() { return menu_test::drive().mod; }
bool __wrap__ZN3zan25settings_next_bios_is_gbaEv() { return menu_test::drive().next_bios_gba; }
bool __wrap__ZN3zan25settings_gba_bios_presentEv() { return menu_test::drive().bios_present; }
bool __wrap__ZN3zan20settings_bios_in_useEv() { return menu_test::drive().bios_in_use; }
void __wrap__ZN3zan22settings_set_next_biosEb(bool gba) {
  menu_test::log_call(gba ? "next bios gba" : "next bios built-in");
  menu_test::drive().next_bios_gba = gba;
}
std::string __wrap__Z12run_log_pathB5cxx11v() { return menu_test::drive().logs; }

// Numbered states.
bool __wrap__ZN3zan16states_thumbnailEiiiRSt6vectorIjSaIjEERiS4_(int number, int max_w, int max_h,
                                                                   std::vector<uint32_t>& pixels, int& w, int& h) {
  menu_test::Drive& d = menu_test::drive();
  ++d.thumb_reads;
  menu_test::log_call("thumb " + std::to_string(number) + " " + std::to_string(max_w) + "x" + std::to_string(max_h));
  auto it = d.thumbs.find(number);
  if (it == d.thumbs.end()) return false;
  pixels = it->second;
  w = d.thumb_sizes[number].first;
  h = d.thumb_sizes[number].second;
  return true;
}
void __wrap__ZN3zan18states_load_numberEi(int number) { menu_test::log_call("load " + std::to_string(number)); }
bool __wrap__ZN3zan13states_deleteEi(int number) {
  menu_test::log_call("delete " + std::to_string(number));
  return true;
}
void __wrap__ZN3zan15states_save_newEv() { menu_test::log_call("save new"); }

// Achievement client.
zan::CheevosStatus __wrap__ZN3zan14cheevos_statusEv() { return menu_test::drive().status; }
void __wrap__ZN3zan13cheevos_loginERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_(
    const std::string& user, const std::string& password) {
  menu_test::log_call("login " + user + " " + password);
}
void __wrap__ZN3zan14cheevos_logoutEv() { menu_test::log_call("logout"); }
void __wrap__ZN3zan21cheevos_request_loginEv() { menu_test::log_call("request login"); }
int __wrap__ZN3zan20cheevos_change_countEv() { return menu_test::drive().change_count; }
std::vector<zan::CheevosRow> __wrap__ZN3zan24cheevos_achievement_listEv() { return menu_test::drive().achievements; }

// Shader back end.
std::string __wrap__Z14shaders_folderB5cxx11v() { return menu_test::drive().shaders_folder; }
std::vector<ShaderMenuEntry> __wrap__Z13shader_browseRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::string& folder) {
  menu_test::log_call("browse " + folder);
  return menu_test::drive().entries;
}
std::string __wrap__Z19shader_preset_labelB5cxx11i(int) { return menu_test::drive().preset_label; }
std::vector<ShaderParamRow> __wrap__Z18shader_params_listi(int) { return menu_test::drive().params; }
void __wrap__Z20shader_select_presetRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi(const std::string& id,
                                                                                             int screen) {
  menu_test::log_call("select '" + id + "' " + std::to_string(screen));
}
void __wrap__Z17shader_param_stepRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii(const std::string& name,
                                                                                          int direction, int screen) {
  menu_test::log_call("param " + name + " " + std::to_string(direction) + " " + std::to_string(screen));
}
void __wrap__Z19shader_params_reseti(int screen) { menu_test::log_call("params reset " + std::to_string(screen)); }
bool __wrap__Z21shader_pack_installedv() { return menu_test::drive().pack_installed; }
int __wrap__Z25shader_pack_download_busyv() { return menu_test::drive().pack_busy; }
bool __wrap__Z26shader_pack_download_startv() {
  menu_test::log_call("download");
  return true;
}
}
