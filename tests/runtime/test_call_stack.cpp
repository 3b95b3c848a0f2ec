// Call-return stack: matches, misses, cancels, floor, diagnostics and the
// overflow stop.
#include "runtime/call_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/trace.h"

namespace {

// Drives the call-return stack through its C functions and checks three visible results: the
// depth, the newest trace event and the text on stderr. A push stores an expected return address;
// a later return or cancel searches for that address and drops the match with whatever lies above
// it, unless the floor hides it. Stack, floor, bus and trace are shared by the whole process, so
// the fixture resets them around the tests. Tests that set environment variables or stop the
// process do so in a death-test child, which leaves the parent's state alone.
class CallStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style runs the test binary anew for a death test, so the child goes through
    // this setup itself and inherits no stack contents or counters from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    runtime_detach_bus();
    runtime_call_clear_floor();
    runtime_arm_reset();
  }
  void TearDown() override {
    // A floor left behind, such as the 3 set by FloorHidesLowerEntries, would hide the next test's
    // entries.
    runtime_call_clear_floor();
    runtime_detach_bus();
  }
  static RuntimeTraceEvent last_event() {
    // Zeroed first, so an empty trace yields a blank event and not stack garbage.
    RuntimeTraceEvent e{};
    runtime_trace_copy(&e, 1);
    return e;
  }
};

TEST_F(CallStackTest, ReturnToOuterCallerAbandonsInnerFrame) {
  runtime_call_push_return(0x08000A00);
  runtime_call_push_return(0x08000B00);
  // The match is at index 0, below the top, so both entries go and the depth falls from 2 to 0.
  EXPECT_EQ(runtime_call_should_return(0x08000A00), 1);
  EXPECT_EQ(runtime_call_depth(), 0u);
  const RuntimeTraceEvent e = last_event();
  EXPECT_EQ(e.kind, RUNTIME_TRACE_CALL);
  EXPECT_EQ(e.pc, 0x08000A00u);
  EXPECT_EQ(e.addr, 0x08000A00u);
  EXPECT_EQ(e.value, 2u);  // depth before popping
  // The aux code tells the outcomes apart: 1 push, 2 match at the top, 3 miss, 4 cancel, 5 match
  // below the top.
  EXPECT_EQ(e.aux, 5u);
}

TEST_F(CallStackTest, ReturnToTopEntry) {
  runtime_call_push_return(0x08000C00);
  runtime_call_push_return(0x08000A00);
  EXPECT_EQ(runtime_call_should_return(0x08000A00), 1);
  EXPECT_EQ(runtime_call_depth(), 1u);
  EXPECT_EQ(last_event().aux, 2u);
  // Again the depth before the pop, although one entry remains.
  EXPECT_EQ(last_event().value, 2u);
}

TEST_F(CallStackTest, PushRecordsEvenPcTraceAndHighWater) {
  const uint32_t high = runtime_call_high_water();
  runtime_call_push_return(0x08000A01);
  // The stored address has bit 0 cleared, while the trace event below keeps the address as it was
  // passed.
  EXPECT_EQ(runtime_call_stack_data()[0], 0x08000A00u);
  RuntimeTraceEvent e = last_event();
  EXPECT_EQ(e.pc, 0x08000A01u);
  EXPECT_EQ(e.addr, 0x08000A01u);
  EXPECT_EQ(e.value, 1u);
  EXPECT_EQ(e.aux, 1u);
  EXPECT_EQ(runtime_call_should_return(0x08000A01), 1);  // odd pc still matches
  EXPECT_EQ(runtime_call_depth(), 0u);
  // The mark may already be higher from earlier tests in this process, so only a lower bound is
  // checked.
  EXPECT_GE(runtime_call_high_water(), std::max(high, 1u));
}

TEST_F(CallStackTest, MissLeavesStackAndTracesTopEntry) {
  EXPECT_EQ(runtime_call_should_return(0x08000A00), 0);
  // With no top entry to report, the address field holds all ones.
  EXPECT_EQ(last_event().addr, 0xFFFFFFFFu);
  EXPECT_EQ(last_event().aux, 3u);
  runtime_call_push_return(0x08000C00);
  EXPECT_EQ(runtime_call_should_return(0x08000A00), 0);
  EXPECT_EQ(runtime_call_depth(), 1u);
  const RuntimeTraceEvent e = last_event();
  EXPECT_EQ(e.pc, 0x08000A00u);
  EXPECT_EQ(e.addr, 0x08000C00u);
  EXPECT_EQ(e.value, 1u);
  EXPECT_EQ(e.aux, 3u);
}

TEST_F(CallStackTest, CancelDropsEntryAndAbove) {
  runtime_call_push_return(0x08000A00);
  runtime_call_push_return(0x08000B00);
  runtime_call_push_return(0x08000C00);
  const uint32_t events = runtime_trace_count();
  runtime_call_cancel_return(0x08000D00);  // not on the stack: nothing at all
  EXPECT_EQ(runtime_call_depth(), 3u);
  EXPECT_EQ(runtime_trace_count(), events);
  // Bit 0 is ignored here too: this finds 0x08000B00 at index 1 and drops it with the entry above,
  // taking the depth from 3 to 1.
  runtime_call_cancel_return(0x08000B01);
  EXPECT_EQ(runtime_call_depth(), 1u);
  EXPECT_EQ(last_event().aux, 4u);
  EXPECT_EQ(last_event().value, 3u);
}

TEST_F(CallStackTest, FloorHidesLowerEntries) {
  for (uint32_t pc : {0x100u, 0x200u, 0x300u, 0x400u}) runtime_call_push_return(0x08000000 + pc);
  runtime_call_floor_set(3);
  EXPECT_EQ(runtime_call_should_return(0x08000200), 0);  // at index 1, below the floor
  // Cancel obeys the floor as well; without that, the depth would fall to 1.
  runtime_call_cancel_return(0x08000200);
  EXPECT_EQ(runtime_call_depth(), 4u);
  EXPECT_EQ(runtime_call_should_return(0x08000400), 1);  // index 3 is at the floor
  EXPECT_EQ(runtime_call_depth(), 3u);
}

TEST_F(CallStackTest, StrandedFloorDiagnosticPrintsAtMost40Lines) {
  // Floor and depth are both 3, so the entry at index 1 is present but hidden, which is what the
  // diagnostic reports. The closing anchor after "forty done" proves that the forty-first miss
  // prints nothing.
  EXPECT_EXIT(
      {
        setenv("QUILLON_CALL_RETURN_DIAG", "yes", 1);
        for (uint32_t pc : {0x100u, 0x200u, 0x300u}) runtime_call_push_return(0x08000000 + pc);
        runtime_call_floor_set(3);
        for (int i = 0; i < 40; ++i) runtime_call_should_return(0x08000200);
        std::fprintf(stderr, "forty done\n");
        runtime_call_should_return(0x08000200);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "(runtime_arm: STRANDED-FLOOR return miss pc=0x08000200 matches slot=1 but floor=3 depth=3 "
      "irq_nest=0\n){40}forty done\n$");
}

TEST_F(CallStackTest, StrandedFloorDiagnosticSwitch) {
  const char* values[] = {"", "0"};
  for (const char* v : values) {
    // One entry under a floor of 1 gives the same hidden match at index 0.
    EXPECT_EXIT(
        {
          setenv("QUILLON_CALL_RETURN_DIAG", v, 1);
          runtime_call_push_return(0x08000200);
          runtime_call_floor_set(1);
          runtime_call_should_return(0x08000200);
          std::fprintf(stderr, "done\n");
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^[^\n]*\n?done\n$")
        << "QUILLON_CALL_RETURN_DIAG=\"" << v << "\"";
  }
}

TEST_F(CallStackTest, TruncateNeverRaises) {
  for (int i = 0; i < 3; ++i) runtime_call_push_return(0x08000100 + 4 * i);
  // Raising the depth to 5 would expose slots that no push had filled.
  runtime_call_truncate(5);
  EXPECT_EQ(runtime_call_depth(), 3u);
  runtime_call_truncate(1);
  EXPECT_EQ(runtime_call_depth(), 1u);
}

TEST_F(CallStackTest, RestoreCopiesAndCaps) {
  const uint32_t values[] = {0x08000100, 0x08000200};
  runtime_call_stack_restore(values, 2);
  EXPECT_EQ(runtime_call_depth(), 2u);
  EXPECT_EQ(runtime_call_should_return(0x08000100), 1);
  std::vector<uint32_t> many(70000);
  // Distinct even values show which entries survive the cap: the first 65,536 are kept, so the
  // last slot holds 131,070.
  for (uint32_t i = 0; i < many.size(); ++i) many[i] = 2 * i;
  runtime_call_stack_restore(many.data(), static_cast<uint32_t>(many.size()));
  EXPECT_EQ(runtime_call_depth(), 65536u);
  EXPECT_EQ(runtime_call_stack_data()[65535], 2u * 65535u);
}

TEST_F(CallStackTest, AttachAndDetachEmptyTheStack) {
  runtime_call_push_return(0x08000100);
  // Attaching empties the stack even when the bus is null.
  runtime_attach_bus(nullptr);
  EXPECT_EQ(runtime_call_depth(), 0u);
  runtime_call_push_return(0x08000100);
  runtime_detach_bus();
  EXPECT_EQ(runtime_call_depth(), 0u);
  EXPECT_EQ(g_runtime_bus, nullptr);
}

TEST_F(CallStackTest, OverflowStopsAtThreshold) {
  // The number's prefix selects its base, so "010" is octal 8 and "0x40" is 64. Zero, text and
  // values above the capacity give 65,536.
  const struct {
    const char* value;
    uint32_t threshold;
  } cases[] = {{"100", 100}, {"0x40", 64}, {"010", 8}, {"0", 65536}, {"70000", 65536}, {"garbage", 65536}};
  for (const auto& c : cases) {
    char expected[160];
    // The threshold itself is still reachable; the next push stops. The refused push adds no trace
    // event: a threshold of 8 lists 8 events, and 100 is cut to 96.
    std::snprintf(expected, sizeof expected,
                  "pushed %u\nruntime_arm: generated call-return stack overflow at return_pc=0x08000001 "
                  "\\(threshold=%u\\)\nruntime_trace: last %u event",
                  c.threshold, c.threshold, std::min(c.threshold, 96u));
    EXPECT_DEATH(
        {
          setenv("QUILLON_CALL_STACK_ABORT_AT", c.value, 1);
          for (uint32_t i = 0; i < c.threshold; ++i) runtime_call_push_return(0x08000000 + 4 * (i % 1000));
          std::fprintf(stderr, "pushed %u\n", c.threshold);
          runtime_call_push_return(0x08000001);
        },
        expected)
        << c.value;
  }
}

TEST_F(CallStackTest, WatchedPcLines) {
  // The odd watch address selects 0x08000A00. Depth is printed after the operation: the match also
  // drops 0x08000C00, going from 3 to 1.
  EXPECT_EXIT(
      {
        setenv("QUILLON_CALL_WATCH_PC", "0x08000A01", 1);
        runtime_call_push_return(0x08000B00);  // not watched
        runtime_call_push_return(0x08000A00);
        runtime_call_push_return(0x08000C00);
        runtime_call_should_return(0x08000A00);
        runtime_call_push_return(0x08000A00);
        runtime_call_cancel_return(0x08000A00);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "runtime_arm: WATCH 0x08000A00 push   depth=2  push=1 match=0 cancel=0 \\(push-match is NOT a leak count; "
      "watch depth\\)\n"
      "runtime_arm: WATCH 0x08000A00 match  depth=1  push=1 match=1 cancel=0 \\(push-match is NOT a leak count; "
      "watch depth\\)\n"
      "runtime_arm: WATCH 0x08000A00 push   depth=2  push=2 match=1 cancel=0 \\(push-match is NOT a leak count; "
      "watch depth\\)\n"
      "runtime_arm: WATCH 0x08000A00 cancel depth=1  push=2 match=1 cancel=1 \\(push-match is NOT a leak count; "
      "watch depth\\)\n$");
}

TEST_F(CallStackTest, WatchedPcPrintsFirst60ThenEvery250th) {
  EXPECT_EXIT(
      {
        setenv("QUILLON_CALL_WATCH_PC", "0x08000A00", 1);
        for (int i = 0; i < 600; ++i) runtime_call_push_return(0x08000A00);  // watch events 1..600
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::Truly([](const std::string& out) {
        std::vector<std::string> lines;
        size_t start = 0;
        // Only text ended by a newline counts as a line; 18 is the length of the prefix compared.
        for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
          if (out.compare(start, 18, "runtime_arm: WATCH") == 0) lines.push_back(out.substr(start, nl - start));
        // Events 1 to 60, 250 and 500 make 62 lines. The space after each number keeps "push=60 "
        // from matching 600.
        return lines.size() == 62 && lines[59].find("push=60 ") != std::string::npos &&
               lines[60].find("push=250 ") != std::string::npos && lines[61].find("push=500 ") != std::string::npos;
      }));
}

}  // namespace
