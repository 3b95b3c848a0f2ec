// What the versus tests share: the versus state put back to its start
// values around every test, and waiting for a condition.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "zan/versus/vs_state.h"

namespace vs_test {

inline void reset_versus_state() {
  zan::vs_child_end();
  zan::g_vs_program_args.clear();
  zan::g_vs_phase.store(zan::kVsIdle);
  zan::g_vs_network = false;
  zan::g_vs_exchange = false;
  zan::g_vs_session_dir.clear();
  zan::g_vs_snapshot_path.clear();
}

class VersusTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_versus_state(); }
  void TearDown() override { reset_versus_state(); }
};

template <class Pred>
bool eventually(Pred p, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return p();
}

}  // namespace vs_test
