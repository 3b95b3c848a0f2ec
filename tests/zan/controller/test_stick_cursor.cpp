// The stick cursor's hooks on a synthetic battle map (header and cell table
// in EWRAM, the game's cursor variables in IWRAM) and a world-map pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "host/host_input.h"
#include "runtime/guest_state.h"
#include "support/runtime_console.h"
#include "zan/controller/stick_cursor.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"

namespace {

namespace rel = zan::rel;

// Guest addresses for the synthetic data. The ten table rows of 128 bytes end at 0x02011500, so
// they stay clear of the fake stack frame at 0x02012000. The world pointer object and its mode
// byte lie in IWRAM, 0x100 bytes apart.
constexpr uint32_t kHeader = 0x02010000;
constexpr uint32_t kTable = 0x02011000;
constexpr uint32_t kStack = 0x02012000;
constexpr uint32_t kPointer = 0x03002000;
constexpr uint32_t kPointerMode = 0x03002100;

// Each test moves the hand by calling the task hook with a chosen stick position, then reads the
// hand's state or the guest memory the hooks wrote. Map positions use 32 units a cell, with the
// centre at 32 x cell + 16, so the start cell (3,3) has its centre at (112, 112). A height step is
// 16 units, so step 2 is 32.
class StickCursorTest : public ::testing::Test {
 protected:
  // Some tests call this again for each case, so it must rebuild everything a case can change:
  // console, stick, cells and the hand itself.
  void SetUp() override {
    // Assigning the new console straight over the old one would construct the new one first and
    // destroy the old one after, taking away the bus that was just published.
    console_.reset();  // its destructor unpublishes the bus
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::settings_set_vs_net_match(false);
    zan::settings_set_feature_flag(zan::FeatureFlag::analog_cursor, true);
    ::unsetenv("ZAN_STICK_TEST");
    ::unsetenv("ZAN_STICK_TRACE");
    // This follows the unsetenv calls, so a test that wants scripted input has to set its
    // variables and then reset once more.
    zan::stick_cursor_reset_for_tests();
    g_pad_left_stick[0] = g_pad_left_stick[1] = 0.0f;
    w32(rel::kMapHeaderWord, kHeader);
    w32(rel::kCellTableWord, kTable);
    // The map's width and height in cells; the valid cells run from 0 to 9 on both axes.
    w16(kHeader + 6, 10);
    w16(kHeader + 8, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) cell(x, y, true, 2);
    w16(rel::kStickCellX, 3);
    w16(rel::kStickCellY, 3);
    w8(rel::kCursorModeByte, 1);
  }
  // The stick is a process-wide global, so a push left in it would reach the next test.
  void TearDown() override {
    g_pad_left_stick[0] = g_pad_left_stick[1] = 0.0f;
    console_.reset();
    test_support::reset_runtime_state();
  }
  void w8(uint32_t a, uint32_t v) { bus_write_u8(a, v); }
  void w16(uint32_t a, uint32_t v) { bus_write_u16(a, v); }
  void w32(uint32_t a, uint32_t v) { bus_write_u32(a, v); }
  // Writes one cell of the table: 128 bytes a row, 4 bytes a cell, the height step in byte 1 and
  // the usable bit 0x20 in byte 2. Cell (4,2) is at 0x02011000 + 256 + 16 = 0x02011110.
  void cell(int x, int y, bool ok, int height) {
    const uint32_t at = kTable + static_cast<uint32_t>(y) * 128 + static_cast<uint32_t>(x) * 4;
    w8(at + 1, static_cast<uint32_t>(height));
    w8(at + 2, ok ? 0x20 : 0x00);
  }
  // Runs one call of the task hook with the stick at (x, y). The hook must return 0 every time,
  // which leaves the game's own routine to run after it.
  void task(float x, float y) {
    g_pad_left_stick[0] = x;
    g_pad_left_stick[1] = y;
    GbaCpuState cpu{};
    EXPECT_EQ(zan::stick_cursor_task(rel::kStickTaskRoutine, 1, &cpu), 0);
  }
  zan::StickHand hand() { return zan::stick_cursor_hand_state(); }
  std::unique_ptr<test_support::RuntimeConsole> console_;
};

TEST_F(StickCursorTest, MapCellOk) {
  cell(5, 5, false, 0);
  struct Case {
    int x, y;
    bool ok;
  } cases[] = {{0, 0, true}, {9, 9, true}, {10, 0, false}, {0, 10, false}, {-1, 0, false}, {5, 5, false}};
  for (const Case& c : cases) EXPECT_EQ(zan::map_cell_ok(c.x, c.y), c.ok) << c.x << "," << c.y;
  w32(rel::kCellTableWord, 0x03000000);  // the table must be in EWRAM
  EXPECT_FALSE(zan::map_cell_ok(0, 0));
  // The good table goes back first, so that only the header can make the next check fail.
  w32(rel::kCellTableWord, kTable);
  w32(rel::kMapHeaderWord, 0x06000000);  // header neither in ROM nor EWRAM
  EXPECT_FALSE(zan::map_cell_ok(0, 0));
}

TEST_F(StickCursorTest, DeadZoneAndFullPushes) {
  // The push has a length of about 0.18, below the dead zone's 0.2, so the hand stays at the
  // cell's centre and at the height of step 2.
  task(0.15f, -0.1f);  // inside the dead zone
  zan::StickHand h = hand();
  EXPECT_EQ(h.cell_x, 3);
  EXPECT_FLOAT_EQ(h.x, 112.0f);
  EXPECT_FLOAT_EQ(h.y, 112.0f);
  EXPECT_FLOAT_EQ(h.height, 32.0f);
  EXPECT_FALSE(h.free);
  // The map is drawn at an angle: screen x follows (x - y) / 2 and screen y follows (x + y) / 4.
  // Right changes x - y by 10 and down changes x + y by 20, so both full pushes cover 5 screen
  // pixels.
  task(1.0f, 0.0f);  // right: (+5, -5)
  h = hand();
  EXPECT_FLOAT_EQ(h.x, 117.0f);
  EXPECT_FLOAT_EQ(h.y, 107.0f);
  EXPECT_TRUE(h.free);
  task(0.0f, 1.0f);  // down: (+10, +10)
  h = hand();
  EXPECT_FLOAT_EQ(h.x, 127.0f);
  EXPECT_FLOAT_EQ(h.y, 117.0f);
  // 0.6 to the right: o = 0.4 / 0.75, so each axis moves 5 o².
  task(0.6f, 0.0f);
  h = hand();
  // The dead zone of 0.2 comes off the push and the remaining 0.75 of travel is scaled to 1, then
  // squared: 0.4 / 0.75 = 0.533 gives a step of about 1.42.
  const float step = 5.0f * (0.4f / 0.75f) * (0.4f / 0.75f);
  EXPECT_NEAR(h.x, 127.0f + step, 1e-4);
  EXPECT_NEAR(h.y, 117.0f - step, 1e-4);
}

TEST_F(StickCursorTest, CrossingIntoACellMovesTheGameCursor) {
  cell(4, 2, true, 4);
  // The upper halves hold marks that a 16-bit copy would lose. The previous-cell words must
  // receive the full 32-bit values as they were before the move.
  w32(rel::kStickCellX, 0xAB0003);
  w32(rel::kStickCellY, 0xCD0003);
  for (int i = 0; i < 3; ++i) task(1.0f, 0.0f);  // (127, 97): still cell (3,3)
  EXPECT_EQ(bus_read_u16(rel::kStickCellX), 3u);
  task(1.0f, 0.0f);  // (132, 92): cell (4, 2)
  EXPECT_EQ(bus_read_u16(rel::kStickCellX), 4u);
  EXPECT_EQ(bus_read_u16(rel::kStickCellY), 2u);
  EXPECT_EQ(bus_read_u32(rel::kCursorPrevCellX), 0xAB0003u);
  EXPECT_EQ(bus_read_u32(rel::kCursorPrevCellY), 0xCD0003u);
  const zan::StickHand h = hand();
  EXPECT_EQ(h.cell_x, 4);
  EXPECT_EQ(h.cell_y, 2);
  EXPECT_NEAR(h.height, 32.0f + (64.0f - 32.0f) * 0.35f, 1e-4);  // easing towards step 4
  // The next task call sees the game's cell as its own: no snap.
  task(1.0f, 0.0f);
  EXPECT_TRUE(hand().free);
}

TEST_F(StickCursorTest, BlockedCellsSlideAlongTheFreeAxis) {
  // Every case starts from (127, 97) after three pushes, and the fourth aims at (132, 92) in cell
  // (4,2). If that is refused, x alone is tried in (4,3) before y alone in (3,2); the second case
  // has both free and takes x.
  struct Case {
    const char* what;
    bool ok_42, ok_43, ok_32;
    bool stay;
    float x, y;
  } cases[] = {
      {"both blocked but (3,2): y alone", false, false, true, false, 127, 92},
      {"(4,3) free: x alone", false, true, true, false, 132, 97},
      {"nothing free: no move", false, false, false, false, 127, 97},
      {"stay in cell: y leaves the row, x alone", true, true, true, true, 127, 97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cell(4, 2, c.ok_42, 2);
    cell(4, 3, c.ok_43, 2);
    cell(3, 2, c.ok_32, 2);
    w8(rel::kCursorStayInCellByte, c.stay ? 1 : 0);
    for (int i = 0; i < 4; ++i) task(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(hand().x, c.x);
    EXPECT_FLOAT_EQ(hand().y, c.y);
  }
}

TEST_F(StickCursorTest, StayInCellMovesXAloneInsideTheColumn) {
  w8(rel::kCursorStayInCellByte, 1);
  task(1.0f, 0.0f);
  task(1.0f, 0.0f);
  task(1.0f, 0.0f);  // (127, 97)
  // The push of 0.35 gives a step of 5 x 0.04 = 0.2, so x reaches 127.2, short of the column's
  // edge at 128.
  task(0.2f + 0.75f * 0.2f, -0.0f);  // o = 0.2, k = 5 x 0.04 / 0.35: x alone fits the column
  EXPECT_GT(hand().x, 127.0f);
  EXPECT_LT(hand().x, 128.0f);
  task(1.0f, 0.0f);  // x leaves the column and y the row: no move
  EXPECT_LT(hand().x, 128.0f);
  EXPECT_EQ(hand().cell_x, 3);
}

TEST_F(StickCursorTest, OtherKeysOrTheLockHandBackAndSnap) {
  struct Case {
    const char* what;
    uint16_t held;
    uint8_t lock;
    uint8_t mode;
    bool free_after;
  } cases[] = {
      {"B held: still ours", 0x002, 0, 1, true},  {"A held", 0x001, 0, 1, false},
      {"R held", 0x100, 0, 1, false},             {"locked", 0, 255, 1, false},
      {"other mode", 0, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The first push leaves the hand free at (117, 107), so a return to (112, 112) can only come
    // from the snap.
    task(1.0f, 0.0f);
    ASSERT_TRUE(hand().free);
    w16(rel::kCursorHeldKeys, c.held);
    w8(rel::kCursorLockByte, c.lock);
    w8(rel::kCursorModeByte, c.mode);
    task(1.0f, 0.0f);
    EXPECT_EQ(hand().free, c.free_after);
    if (!c.free_after) {
      EXPECT_FLOAT_EQ(hand().x, 112.0f);
      EXPECT_FLOAT_EQ(hand().y, 112.0f);
    }
  }
  // A network versus match turns the stick off.
  SetUp();
  zan::settings_set_vs_net_match(true);
  task(1.0f, 0.0f);
  EXPECT_FALSE(hand().free);
  EXPECT_FLOAT_EQ(hand().x, 112.0f);
  zan::settings_set_vs_net_match(false);
}

TEST_F(StickCursorTest, ReleaseEasesBackAndSnaps) {
  // Set before the first task call, because the hand takes its starting height from the cell then.
  // Raising the cell afterwards leaves a height difference of 32 to ease away.
  cell(3, 3, true, 0);  // height target 0, hand starts at 0
  task(0.0f, 1.0f);     // (122, 122)
  cell(3, 3, true, 2);  // the cell's height now differs: the hand eases up
  task(0.0f, 0.0f);
  zan::StickHand h = hand();
  EXPECT_NEAR(h.x, 122.0f + (112.0f - 122.0f) * 0.3f, 1e-4);
  EXPECT_NEAR(h.height, 32.0f * 0.35f, 1e-4);
  EXPECT_TRUE(h.free);
  int calls = 1;
  // Position keeps 0.7 of its distance a call and height 0.65. Height is the last to get below
  // 0.75: 32 x 0.65^8 is about 1.02 and the ninth call brings 0.66, so the snap comes there. The
  // limit of 100 ends the loop if it never does.
  while (hand().free && calls < 100) {
    const zan::StickHand before = hand();
    task(0.0f, 0.0f);
    ++calls;
    if (hand().free) {
      // Not yet snapped: some distance was still 0.75 or more.
      EXPECT_TRUE(std::fabs(hand().x - 112.0f) >= 0.75f || std::fabs(hand().height - 32.0f) >= 0.75f);
    } else {
      // After the snap x already reads 112, so the eased position is worked out again from the
      // state before the call.
      EXPECT_LT(std::fabs(before.x + (112.0f - before.x) * 0.3f - 112.0f), 0.75f);
    }
  }
  EXPECT_FALSE(hand().free);
  EXPECT_FLOAT_EQ(hand().x, 112.0f);
  EXPECT_FLOAT_EQ(hand().height, 32.0f);
}

// Builds the registers and stack frame of the game's drawing code, which keeps the cell being
// drawn at sp + 0x88 and sp + 0x8C. The hooks compare it with the hand's cell.
GbaCpuState stack_cpu(int cell_x, int cell_y) {
  GbaCpuState cpu{};
  cpu.R[13] = kStack;
  bus_write_u16(kStack + 0x88, static_cast<uint32_t>(cell_x));
  bus_write_u16(kStack + 0x8C, static_cast<uint32_t>(cell_y));
  return cpu;
}

TEST_F(StickCursorTest, PiecesHookReentersWithTheHandPosition) {
  task(1.0f, 0.0f);
  task(0.0f, 1.0f);  // (127, 117), height 32
  // Only the return address and r2, the x centre of the drawn cell, vary between calls. Cell 3 has
  // its centre at 112 and cell 4 at 144.
  auto call = [&](uint32_t r14, uint32_t r2) {
    GbaCpuState cpu = stack_cpu(3, 3);
    cpu.R[0] = rel::kCursorPiecesR0;
    cpu.R[1] = rel::kCursorPiecesR1;
    cpu.R[2] = r2;
    cpu.R[14] = r14;
    const int handled = zan::stick_cursor_pieces(rel::kCursorPiecesRoutine, 1, &cpu);
    return std::make_pair(handled, cpu);
  };
  EXPECT_EQ(call(rel::kCursorPiecesReturn + 2, 112).first, 0);  // another caller
  EXPECT_EQ(call(rel::kCursorPiecesReturn, 144).first, 0);      // another cell's centre
  auto [handled, cpu] = call(rel::kCursorPiecesReturn, 112);
  // A return of 1 means the hook changed the arguments and pointed r15 at the routine's own start,
  // so the routine is entered again with x in r2, height in r3 and y on the stack.
  ASSERT_EQ(handled, 1);
  EXPECT_EQ(cpu.R[2], 127u);
  EXPECT_EQ(cpu.R[3], 32u);
  EXPECT_EQ(bus_read_u32(kStack), 117u);
  EXPECT_EQ(cpu.R[15], rel::kCursorPiecesRoutine);
  // On re-entry r2 is 127, no longer the cell's centre, and this is how the hook avoids taking the
  // call over without end.
  EXPECT_EQ(call(rel::kCursorPiecesReturn, 127).first, 0);  // the re-entry runs the routine
  // The stack's cell must be the hand's.
  GbaCpuState other = stack_cpu(4, 3);
  // All the registers match an accepted call, so the refusal can only come from the cell on the
  // stack.
  other.R[0] = rel::kCursorPiecesR0;
  other.R[1] = rel::kCursorPiecesR1;
  other.R[2] = 112;
  other.R[14] = rel::kCursorPiecesReturn;
  EXPECT_EQ(zan::stick_cursor_pieces(rel::kCursorPiecesRoutine, 1, &other), 0);
}

TEST_F(StickCursorTest, HandHookShiftsTheSpriteFiveScreenPixels) {
  GbaCpuState settled = stack_cpu(3, 3);
  settled.R[14] = rel::kCursorHandReturn;
  EXPECT_EQ(zan::stick_cursor_hand(rel::kCursorHandRoutine, 1, &settled), 0);  // not free
  task(1.0f, 0.0f);
  task(0.0f, 1.0f);  // (127, 117), height 32 on step 2
  GbaCpuState cpu = stack_cpu(3, 3);
  cpu.R[1] = 100;
  cpu.R[2] = 60;
  cpu.R[14] = rel::kCursorHandReturn;
  ASSERT_EQ(zan::stick_cursor_hand(rel::kCursorHandRoutine, 1, &cpu), 1);
  // x: (10 >> 1) - 0 = 5; y: (244 >> 2) - 16 - (224 >> 2) + 16 = 5.
  EXPECT_EQ(cpu.R[1], 105u);
  EXPECT_EQ(cpu.R[2], 65u);
  EXPECT_EQ(cpu.R[15], rel::kCursorHandRoutine);
  // The shifted arguments look like any others here, so a one-shot flag has to mark the re-entry;
  // otherwise the sprite would be shifted again.
  EXPECT_EQ(zan::stick_cursor_hand(rel::kCursorHandRoutine, 1, &cpu), 0);  // the re-entry
  // A new task call clears the one-shot flag: taken over again.
  task(0.0f, 1.0f);
  // The extra push down takes the hand to (137, 127), which is cell (4,3), so the frame is built
  // from the hand's current cell.
  GbaCpuState again = stack_cpu(hand().cell_x, hand().cell_y);
  again.R[14] = rel::kCursorHandReturn;
  EXPECT_EQ(zan::stick_cursor_hand(rel::kCursorHandRoutine, 1, &again), 1);
}

TEST_F(StickCursorTest, WorldSwordMovesAndStaysInBounds) {
  w32(rel::kWorldPointerObjectWord, kPointer);
  w8(kPointerMode, 4);
  auto world = [&](float x, float y) {
    g_pad_left_stick[0] = x;
    g_pad_left_stick[1] = y;
    GbaCpuState cpu{};
    cpu.R[1] = kPointerMode;
    EXPECT_EQ(zan::stick_cursor_world(rel::kWorldPointerRoutine, 1, &cpu), 0);
  };
  // A full push moves the pointer 4 pixels. Its position is held within 8 to 232 across and 8 to
  // 152 down, as the two diagonal cases show, and a push of 0.1 is inside the dead zone.
  struct Case {
    uint8_t x0, y0;
    float sx, sy;
    uint8_t x1, y1;
  } cases[] = {
      {100, 80, 1, 0, 104, 80}, {100, 80, 0, -1, 100, 76}, {230, 150, 1, 1, 232, 152},
      {10, 9, -1, -1, 8, 8},    {100, 80, 0.1f, 0, 100, 80},
  };
  for (const Case& c : cases) {
    // While the stick is pushed the hook keeps its own position, so without this pause the bytes
    // written below would not be picked up.
    world(0, 0);  // let go: the next push reads the object again
    w8(kPointer + 30, c.x0);
    w8(kPointer + 31, c.y0);
    world(c.sx, c.sy);
    EXPECT_EQ(bus_read_u8(kPointer + 30), c.x1) << c.x0 << " " << c.sx;
    EXPECT_EQ(bus_read_u8(kPointer + 31), c.y1) << c.y0 << " " << c.sy;
  }
  // A d-pad key in the game's copy, or another pointer mode: the game's.
  w8(kPointer + 30, 100);
  w16(rel::kWorldPointerKeys, 0x10);
  world(1, 0);
  EXPECT_EQ(bus_read_u8(kPointer + 30), 100u);
  w16(rel::kWorldPointerKeys, 0);
  w8(kPointerMode, 3);
  world(1, 0);
  EXPECT_EQ(bus_read_u8(kPointer + 30), 100u);
}

TEST_F(StickCursorTest, TestInputReplacesTheStickByCall) {
  ::setenv("ZAN_STICK_TEST", "1-30:1,0;bad;31-60:0,1", 1);
  ::setenv("ZAN_STICK_TRACE", "1", 1);
  // SetUp has already reset the cursor without these variables. This second reset comes after they
  // are set and starts the call count at 1. The malformed middle entry must not stop the range
  // after it from working.
  zan::stick_cursor_reset_for_tests();
  cell(4, 2, false, 2);
  cell(4, 3, false, 2);
  cell(3, 2, false, 2);  // stay inside (3,3) on the way right
  testing::internal::CaptureStdout();
  task(0.0f, 0.0f);  // call 1: right
  const std::string out = testing::internal::GetCapturedStdout();
  // P lists x, height and y in that order, and the pushed stick appears although the task was
  // given a centred one.
  EXPECT_EQ(out, "stick_cursor: call=1 stick=(1.00,0.00) P=(117.0,32.0,107.0) cell=(3,3) off=1\n");
  for (int call = 2; call <= 30; ++call) task(0.0f, 0.0f);
  EXPECT_FLOAT_EQ(hand().x, 127.0f);  // blocked: stopped at the edge
  const float y = hand().y;
  testing::internal::CaptureStdout();
  task(0.0f, 0.0f);  // call 31: down
  testing::internal::GetCapturedStdout();
  // The full move to (137, 107) and x alone both end in the blocked cell (4,3), so y moves by
  // itself from 97 to 107.
  EXPECT_FLOAT_EQ(hand().y, y + 10.0f);
  ::unsetenv("ZAN_STICK_TEST");
  ::unsetenv("ZAN_STICK_TRACE");
}

TEST_F(StickCursorTest, NewGuestStateForgetsTheHand) {
  task(1.0f, 0.0f);
  ASSERT_TRUE(hand().free);
  // With the stick centred, a remembered hand would only ease from 117 to 115.5 and stay free.
  // Landing on 112 at once shows that the new epoch dropped it.
  g_guest_state_epoch += 1;
  w16(rel::kStickCellX, 3);
  task(0.0f, 0.0f);  // cell forgotten, read again and snapped
  EXPECT_FALSE(hand().free);
  EXPECT_FLOAT_EQ(hand().x, 112.0f);
}

}  // namespace
