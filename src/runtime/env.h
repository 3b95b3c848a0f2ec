// Environment switches and numbers (QUILLON_, ZAN_, RECOMP_ variables).
//
// Callers cache what they read in a function-local static, so every variable
// is read once on first use:
//   static const bool on = env_switch("QUILLON_X", EnvSwitch::OnUnlessLeadingZero);
//
// Values cached through EnvOnce are read again after env_reset_for_tests(),
// so a test can change the environment between cases.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

enum class EnvSwitch : uint8_t {
  OnUnlessLeadingZero,  // off when unset, empty or beginning with '0'
  OnUnlessZero,         // on unless set to exactly "0" (default on)
  OnWhenSet,            // on whenever the variable exists, whatever its value
  OnWhenLeadingOne,     // on only when the first character is '1'
  OnUnlessSetLeadingZero,  // on unless set and beginning with '0' (unset or empty: on)
};

// The variable's text, or null when it is not set.
const char* env_text(const char* name);
bool env_switch(const char* name, EnvSwitch rule);
// Numbers as atoi, atof and strtoul with base 0 read them; `fallback` when unset.
int env_int(const char* name, int fallback);
double env_double(const char* name, double fallback);
uint32_t env_u32(const char* name, uint32_t fallback);
uint64_t env_u64(const char* name, uint64_t fallback);

// Counts env_reset_for_tests() calls; EnvOnce compares it with the count it
// read its value under.
uint32_t env_generation();
void env_reset_for_tests();
std::mutex& env_once_mutex();

// A value read from the environment once per process (again after a reset
// for tests). Keep one in a function-local static:
//   static EnvOnce<float> drop;
//   return drop.get([] { return std::max(0.0f, float(env_double("ZAN_X", 2.5))); });
template <class T>
class EnvOnce {
 public:
  template <class Read>
  const T& get(Read read) {
    const uint32_t now = env_generation();
    if (seen_.load(std::memory_order_acquire) != now) {
      std::lock_guard<std::mutex> lock(env_once_mutex());
      if (seen_.load(std::memory_order_relaxed) != now) {
        value_ = read();
        seen_.store(now, std::memory_order_release);
      }
    }
    return value_;
  }

 private:
  std::atomic<uint32_t> seen_{0xFFFFFFFFu};
  T value_{};
};
