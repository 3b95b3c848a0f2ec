#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/env.h"

struct EnvCase {
  const char* value;  // null = unset
  bool leading_zero_off, exact_zero_off, when_set, leading_one;
};

TEST(EnvSwitch, EveryRuleOnEveryValueShape) {
  const EnvCase cases[] = {
      {nullptr, false, true, false, false}, {"", false, true, true, false},
      {"0", false, false, true, false},     {"00", false, true, true, false},
      {"off", true, true, true, false},     {"1", true, true, true, true},
      {"10", true, true, true, true},       {"2", true, true, true, false},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("ASHGROVE_TEST_SWITCH", c.value, 1); else unsetenv("ASHGROVE_TEST_SWITCH");
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnUnlessLeadingZero), c.leading_zero_off);
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnUnlessZero), c.exact_zero_off);
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnWhenSet), c.when_set);
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnWhenLeadingOne), c.leading_one);
  }
  unsetenv("ASHGROVE_TEST_SWITCH");
}

TEST(EnvNumbers, BaseZeroAndFallback) {
  setenv("ASHGROVE_TEST_NUM", "0x10", 1);
  EXPECT_EQ(env_u32("ASHGROVE_TEST_NUM", 7), 16u);
  EXPECT_EQ(env_int("ASHGROVE_TEST_NUM", 7), 0);  // atoi stops at 'x'
  unsetenv("ASHGROVE_TEST_NUM");
  EXPECT_EQ(env_u32("ASHGROVE_TEST_NUM", 7), 7u);
  EXPECT_EQ(env_double("ASHGROVE_TEST_NUM", 1.5), 1.5);
}
