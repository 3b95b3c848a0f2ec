/*
 * Reads environment variables as text, switches and numbers, asking getenv again on each call.
 * Caching is left to the callers; the generation counter and the mutex serve EnvOnce.
 */
#include "runtime/env.h"

#include <cstdlib>

namespace {
// Starts at 0 while EnvOnce starts at 0xFFFFFFFF, so the first get() finds a mismatch and reads.
std::atomic<uint32_t> g_env_generation{0};
}  // namespace

uint32_t env_generation() { return g_env_generation.load(std::memory_order_acquire); }
void env_reset_for_tests() { g_env_generation.fetch_add(1, std::memory_order_acq_rel); }
std::mutex& env_once_mutex() {
  static std::mutex mutex;
  return mutex;
}

const char* env_text(const char* name) { return std::getenv(name); }

bool env_switch(const char* name, EnvSwitch rule) {
  const char* v = std::getenv(name);
  switch (rule) {
    case EnvSwitch::OnUnlessLeadingZero: return v && v[0] != '\0' && v[0] != '0';
    case EnvSwitch::OnUnlessZero: return !(v && v[0] == '0' && v[1] == '\0');
    case EnvSwitch::OnWhenSet: return v != nullptr;
    case EnvSwitch::OnWhenLeadingOne: return v && v[0] == '1';
    case EnvSwitch::OnUnlessSetLeadingZero: return !(v && v[0] == '0');
  }
  return false;
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

double env_double(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : fallback;
}

// Base 0 lets the text choose: "0x10" gives 16 and "010" gives 8. Text without a number gives 0,
// not the fallback.
uint32_t env_u32(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

uint64_t env_u64(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<uint64_t>(std::strtoull(v, nullptr, 0)) : fallback;
}
