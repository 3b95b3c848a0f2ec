/*
 * Checks the helpers that turn environment variables into switches, numbers and values that are
 * read once. Each test sets a variable of its own, reads it through the helpers and unsets it at
 * the end, because the environment is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/env.h"

struct EnvCase {
  const char* value;  // null = unset
  bool leading_zero_off, exact_zero_off, when_set, leading_one, unless_leading_zero;
};

// The rules differ mostly at the edges. "00" is on for OnUnlessZero, which looks for exactly "0",
// but off for the leading-zero rules. An unset variable is off for OnUnlessLeadingZero and on for
// OnUnlessSetLeadingZero.
TEST(EnvSwitch, EveryRuleOnEveryValueShape) {
  const EnvCase cases[] = {
      {nullptr, false, true, false, false, true}, {"", false, true, true, false, true},
      {"0", false, false, true, false, false},    {"00", false, true, true, false, false},
      {"off", true, true, true, false, true},     {"1", true, true, true, true, true},
      {"10", true, true, true, true, true},       {"2", true, true, true, false, true},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("ASHGROVE_TEST_SWITCH", c.value, 1); else unsetenv("ASHGROVE_TEST_SWITCH");
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnUnlessLeadingZero), c.leading_zero_off);
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnUnlessZero), c.exact_zero_off);
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnWhenSet), c.when_set);
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnWhenLeadingOne), c.leading_one);
    EXPECT_EQ(env_switch("ASHGROVE_TEST_SWITCH", EnvSwitch::OnUnlessSetLeadingZero), c.unless_leading_zero);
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

// A value is read once; a change of the environment shows only after the
// tests' reset.
TEST(EnvOnce, ReadOnceUntilReset) {
  setenv("ASHGROVE_TEST_ONCE", "3", 1);
  static EnvOnce<int> once;
  int reads = 0;
  // Counts its own runs, so the test can tell a stored value from a second read that happens to
  // agree.
  const auto read = [&reads] {
    ++reads;
    return env_int("ASHGROVE_TEST_ONCE", -1);
  };
  EXPECT_EQ(once.get(read), 3);
  setenv("ASHGROVE_TEST_ONCE", "4", 1);
  EXPECT_EQ(once.get(read), 3);
  EXPECT_EQ(reads, 1);
  env_reset_for_tests();
  EXPECT_EQ(once.get(read), 4);
  EXPECT_EQ(once.get(read), 4);
  EXPECT_EQ(reads, 2);
  unsetenv("ASHGROVE_TEST_ONCE");
}
