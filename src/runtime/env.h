// Environment switches and numbers (QUILLON_, ZAN_, RECOMP_ variables).
//
// Callers cache what they read in a function-local static, so every variable
// is read once on first use:
//   static const bool on = env_switch("QUILLON_X", EnvSwitch::OnUnlessLeadingZero);
#pragma once
#include <cstdint>

enum class EnvSwitch : uint8_t {
  OnUnlessLeadingZero,  // off when unset, empty or beginning with '0'
  OnUnlessZero,         // on unless set to exactly "0" (default on)
  OnWhenSet,            // on whenever the variable exists, whatever its value
  OnWhenLeadingOne,     // on only when the first character is '1'
};

// The variable's text, or null when it is not set.
const char* env_text(const char* name);
bool env_switch(const char* name, EnvSwitch rule);
// Numbers as atoi, atof and strtoul with base 0 read them; `fallback` when unset.
int env_int(const char* name, int fallback);
double env_double(const char* name, double fallback);
uint32_t env_u32(const char* name, uint32_t fallback);
uint64_t env_u64(const char* name, uint64_t fallback);
