// What the numbered-state tests share: a states folder of their own, the
// module put back to its start around each test, a console with EWRAM and a
// graphics unit to publish, and the session's and the menu's answers in the
// save-state hooks (through the hooks' calls); one test program includes it
// once.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/scoped_calls.h"
#include "runtime/state_slots.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/versus/states.h"
#include "zan/versus/versus.h"

namespace states_test {

struct Answers {
  const char* vs_path = nullptr;    // the session's answer for slot 22099
  bool vs_takes = false;            // the session takes written paths
  const char* hold_path = nullptr;  // the menu's answer for slot 91
  bool hold_takes = false;
  int hold_cancels = 0;
};
inline Answers& answers() {
  static Answers a;
  return a;
}

class StatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    answers() = Answers{};
    dir_ = folder_.path() + "/states";
    env_ = std::make_unique<env_test::ScopedEnv>("ZAN_STATES_DIR", dir_.c_str());
    env_reset_for_tests();
    zan::states_reset_for_tests();
    zan::settings_set_vs_net_match(false);
    take_state_save_request();
    take_state_load_request();
  }
  void TearDown() override {
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    zan::settings_set_vs_net_match(false);
    env_.reset();
    env_reset_for_tests();
    zan::states_reset_for_tests();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void touch(const std::string& name, const std::string& text = "x") const {
    std::filesystem::create_directories(dir_);
    std::ofstream(path(name)) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  // The hook's answer, and its standard error line.
  std::string ask(int slot, int saving, std::string* said = nullptr) {
    testing::internal::CaptureStderr();
    const char* p = zan::states_path_hook(slot, saving);
    const std::string err = testing::internal::GetCapturedStderr();
    if (said) *said = err;
    return p ? std::string(p) : std::string("(null)");
  }
  gba::GbaBus& console() {
    if (!bus_) bus_ = std::make_unique<gba::GbaBus>();
    set_current_bus(bus_.get());
    return *bus_;
  }

  TempFolder folder_;
  std::string dir_;
  std::unique_ptr<env_test::ScopedEnv> env_;
  std::unique_ptr<gba::GbaBus> bus_;
};

}  // namespace states_test

namespace states_test {

inline const char* vs_snapshot_path_double(int slot, int) { return slot == 22099 ? answers().vs_path : nullptr; }
inline bool vs_session_start_double(const char*) { return answers().vs_takes; }
inline const char* menu_hold_state_path_double(int slot) { return slot == 91 ? answers().hold_path : nullptr; }
inline bool menu_hold_state_saved_double(const char*) { return answers().hold_takes; }
inline void menu_hold_cancel_double() { ++answers().hold_cancels; }
// The session's and the menu's part of the hooks answer from answers().
inline const ScopedCalls<zan::StatesHookCalls> g_hook_doubles{zan::states_hook_calls(),
                                                              {.vs_snapshot_path = vs_snapshot_path_double,
                                                               .vs_session_start = vs_session_start_double,
                                                               .menu_hold_state_path = menu_hold_state_path_double,
                                                               .menu_hold_state_saved = menu_hold_state_saved_double,
                                                               .menu_hold_cancel = menu_hold_cancel_double}};

}  // namespace states_test
