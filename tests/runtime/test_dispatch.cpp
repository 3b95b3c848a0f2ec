// Dispatch order, labels, instruction sets, hook slots, code mods, the table
// hash, static queries and symbol lookups, all on synthetic tables of fake
// native functions.
#include "runtime/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/code_mod.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/miss_fallback.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"

namespace {

// One recorded event. The defaulted == lets a test compare the whole log with an expected list, so
// a missing, extra or reordered call fails it.
struct Call {
  std::string what;
  uint32_t a;
  uint32_t b;
  bool operator==(const Call&) const = default;
};
// The shared log of the fakes, hooks and doubles below. SetUp empties it, and a test that checks
// several dispatches one by one clears it in between.
std::vector<Call> g_calls;
// What the self_heal_try_call double returns: 0 sends the dispatcher on to dispatch_miss, non-zero
// ends the dispatch there.
int g_self_heal_answer = 0;

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
// namespace as Call.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.what << "(" << std::hex << c.a << "," << c.b << ")";
}

// A fake generated function: records itself with the resume PC it found and
// clears it, as a generated function's entry does.
template <int Id>
void fake() {
  // The resume PC must be logged before it is cleared. It is what tells a function entry (0) from
  // a label (the label's own pc) in the expected lists.
  g_calls.push_back({"fn" + std::to_string(Id), g_runtime_resume_pc, 0});
  g_runtime_resume_pc = 0;
}

}  // namespace

// Doubles of self-heal and the interpreter bridge, to see what a miss reaches.
extern "C" int self_heal_try_call(uint32_t pc, int thumb) {
  // The pc arrives here with bit 0 cleared and the instruction set apart, while dispatch_miss gets
  // the raw target: a Thumb dispatch to 0x08000301 logs 0x08000300 with 1 here, then 0x08000301
  // there.
  g_calls.push_back({"self_heal_try_call", pc, static_cast<uint32_t>(thumb)});
  return g_self_heal_answer;
}
// Refuses without leaving a record, so a call to it would not show in the expected lists.
extern "C" bool self_heal_request(uint32_t, uint8_t) { return false; }
extern "C" int dispatch_miss(uint32_t target) {
  g_calls.push_back({"dispatch_miss", target, 0});
  return 1;
}
// Besides logging, it checks that the dispatcher hands over with no stop address and no budget;
// another value fails whichever test is running.
extern "C" int self_heal_bridge(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t budget) {
  g_calls.push_back({"bridge", pc, static_cast<uint32_t>(thumb)});
  EXPECT_EQ(stop_pc, 0u);
  EXPECT_EQ(budget, 0u);
  return 1;
}

namespace {

// Values for the thumb column of the tables below.
constexpr uint8_t T = 1, A = 0;
// Values for the reentry column. A FN row starts its function with resume PC 0; a LABEL row enters
// the function that holds the label with the resume PC set to the row's pc.
constexpr uint8_t FN = 0, LABEL = 1;

// Rows ascend by pc, and the order of rows with equal pc matters to the tests: at 0x08000200 both
// fake<1> and fake<3> have a label, and the lookup is expected to take fake<1>, the first.
const DispatchEntry kRom[] = {
    {0x02000100, A, FN, 0, fake<20>},     // code copied to EWRAM
    {0x03000200, T, FN, 0, fake<30>},     // code copied to IWRAM
    {0x08000100, T, FN, 0, fake<1>},      // F1
    {0x08000104, T, FN, 0, fake<2>},      // F2 starts inside F1 ...
    {0x08000104, T, LABEL, 0, fake<1>},   // ... which also has a label there
    {0x08000200, T, LABEL, 0, fake<1>},   // labels only: F1 first in table order
    {0x08000200, T, LABEL, 0, fake<3>},
    {0x08000300, A, FN, 0, fake<4>},      // ARM only
    {0x08000400, T, FN, 0, fake<5>},
};
// 0x100 appears once for each instruction set, so a lookup that matched the pc alone would pick
// the wrong row for one of them.
const DispatchEntry kBios[] = {
    {0x00000008, A, FN, 0, fake<100>},
    {0x00000018, A, FN, 0, fake<101>},
    {0x00000100, A, FN, 0, fake<102>},
    {0x00000100, T, FN, 0, fake<103>},
};

// Touches the T bit alone and leaves the mode bits. Plain runtime_dispatch takes the instruction
// set from here and not from bit 0 of the target: 0x08000200 with T set finds the Thumb label.
void set_thumb(bool on) {
  if (on) g_cpu.cpsr |= CPSR_T_BIT;
  else g_cpu.cpsr &= ~CPSR_T_BIT;
}

// The tables, hooks, CPU state and resume PC are globals that outlive a test, so the fixture puts
// each back to a known start.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the death test's child starts the test binary afresh, so the counters printed
    // at exit begin at zero and are not carried over from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    runtime_dispatch_set_tables(kRom, std::size(kRom), kBios, std::size(kBios));
    // Switching out removes the code mod's own force-interp hook but leaves a foreign one, so the
    // hook is cleared separately on the next line.
    code_mod_switch_in(nullptr, nullptr, 0);
    runtime_set_force_interp_hook(nullptr);
    g_runtime_ram_code_hook = nullptr;
    g_runtime_bios_vector_hook = nullptr;
    g_runtime_resume_pc = 0;
    g_self_heal_answer = 0;
    g_calls.clear();
    g_cpu = GbaCpuState{};
    // System mode with the T bit clear: a test starts in ARM state unless it calls set_thumb or
    // dispatches with exchange.
    g_cpu.cpsr = 0x1F;
    runtime_arm_reset();
  }
  // The dispatcher refers to the installed table and does not copy it, and some tests install
  // local arrays. Detaching here keeps it from pointing into a stack frame that is gone.
  void TearDown() override { runtime_dispatch_set_tables(nullptr, 0, nullptr, 0); }
};

using ::testing::ElementsAre;

// 4 bytes of pc, two single bytes, 2 bytes of zero and an 8-byte pointer give 16 with no padding,
// so the test presumes 64-bit pointers.
TEST(DispatchLayout, EntryIs16BytesWithFixedOffsets) {
  EXPECT_EQ(sizeof(DispatchEntry), 16u);
  EXPECT_EQ(offsetof(DispatchEntry, pc), 0u);
  EXPECT_EQ(offsetof(DispatchEntry, thumb), 4u);
  EXPECT_EQ(offsetof(DispatchEntry, reentry), 5u);
  EXPECT_EQ(offsetof(DispatchEntry, zero), 6u);
  EXPECT_EQ(offsetof(DispatchEntry, fn), 8u);
}

// Dispatches each target alone and compares the complete log. For example 0x08000105 in Thumb
// state becomes pc 0x08000104, where both a function row and a label row match; the function row
// wins, so fn2 runs with resume PC 0.
TEST_F(DispatchTest, TableLookups) {
  const struct {
    const char* name;
    uint32_t target;
    bool thumb;
    std::vector<Call> calls;
  } cases[] = {
      {"function entry", 0x08000100, true, {{"fn1", 0, 0}}},
      {"entry wins over a label of the same pc", 0x08000105, true, {{"fn2", 0, 0}}},
      {"label only: first label, resumed", 0x08000200, true, {{"fn1", 0x08000200, 0}}},
      {"ARM entry", 0x08000300, false, {{"fn4", 0, 0}}},
      {"ARM-only pc in Thumb state misses",
       0x08000301,
       true,
       {{"self_heal_try_call", 0x08000300, 1}, {"dispatch_miss", 0x08000301, 0}}},
      {"Thumb-only pc in ARM state misses",
       0x08000100,
       false,
       {{"self_heal_try_call", 0x08000100, 0}, {"dispatch_miss", 0x08000100, 0}}},
      {"pc not in the table", 0x08000500, true, {{"self_heal_try_call", 0x08000500, 1}, {"dispatch_miss", 0x08000500, 0}}},
      {"EWRAM code", 0x02000100, false, {{"fn20", 0, 0}}},
      {"IWRAM code", 0x03000201, true, {{"fn30", 0, 0}}},
      {"BIOS ARM", 0x00000100, false, {{"fn102", 0, 0}}},
      {"BIOS Thumb at the same pc", 0x00000101, true, {{"fn103", 0, 0}}},
      {"BIOS pc not in the BIOS table", 0x00000200, false, {{"self_heal_try_call", 0x200, 0}, {"dispatch_miss", 0x200, 0}}},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    set_thumb(c.thumb);
    runtime_dispatch(c.target);
    EXPECT_EQ(g_calls, c.calls) << c.name;
    // On a miss no fake runs to clear the resume PC, so this also shows that the dispatcher leaves
    // none behind. A stale value would make the next function start at a label.
    EXPECT_EQ(g_runtime_resume_pc, 0u) << c.name;
  }
}

// With an answer of 1 the log ends at self-heal; dispatch_miss must not run the same target a
// second time.
TEST_F(DispatchTest, SelfHealRunsTheMissWhenItCan) {
  g_self_heal_answer = 1;
  set_thumb(true);
  runtime_dispatch(0x08000501);
  EXPECT_THAT(g_calls, ElementsAre(Call{"self_heal_try_call", 0x08000500, 1}));
}

TEST_F(DispatchTest, DispatchAppendsTraceEvent) {
  set_thumb(true);
  runtime_dispatch(0x08000101);
  RuntimeTraceEvent e{};
  ASSERT_EQ(runtime_trace_copy(&e, 1), 1u);
  EXPECT_EQ(e.kind, RUNTIME_TRACE_DISPATCH);
  // The event keeps both forms of the address: pc with bit 0 cleared, addr as the caller passed
  // it.
  EXPECT_EQ(e.pc, 0x08000100u);
  EXPECT_EQ(e.addr, 0x08000101u);
  EXPECT_EQ(e.value, 0u);
  EXPECT_EQ(e.aux, 0u);
}

// SetUp leaves the CPU in ARM state, so the T bit seen after the first call can only come from bit
// 0 of the target. The exchange is traced ahead of the dispatch that it leads to.
TEST_F(DispatchTest, ExchangeSetsInstructionSetFromBitZero) {
  runtime_dispatch_with_exchange(0x08000101);  // from ARM to Thumb
  EXPECT_NE(g_cpu.cpsr & CPSR_T_BIT, 0u);
  EXPECT_THAT(g_calls, ElementsAre(Call{"fn1", 0, 0}));
  RuntimeTraceEvent e[2];
  ASSERT_EQ(runtime_trace_copy(e, 2), 2u);
  EXPECT_EQ(e[0].kind, RUNTIME_TRACE_EXCHANGE);
  EXPECT_EQ(e[0].pc, 0x08000100u);
  EXPECT_EQ(e[0].addr, 0x08000101u);
  EXPECT_EQ(e[1].kind, RUNTIME_TRACE_DISPATCH);

  g_calls.clear();
  // Bit 0 is clear, so T must be cleared before the lookup: 0x08000300 has only an ARM row and
  // would miss in Thumb state.
  runtime_dispatch_with_exchange(0x08000300);  // back to ARM
  EXPECT_EQ(g_cpu.cpsr & CPSR_T_BIT, 0u);
  EXPECT_THAT(g_calls, ElementsAre(Call{"fn4", 0, 0}));
}

// Returns nothing, so unlike the two hooks further down it cannot decline: once installed, it has
// the BIOS pc for good.
void vector_hook(uint32_t pc) { g_calls.push_back({"vector", pc, 0}); }

TEST_F(DispatchTest, BiosVectorHookTakesEveryBiosPc) {
  g_runtime_bios_vector_hook = vector_hook;
  // 0x0 and 0x3FFF have no row in kBios and the others do, yet all five reach the hook, so it
  // comes before the table lookup. 0x3FFF is logged as 0x3FFE: even in ARM state only bit 0 is
  // cleared, with no rounding down to a word.
  for (uint32_t pc : {0x18u, 0x8u, 0x0u, 0x100u, 0x3FFFu}) runtime_dispatch(pc);
  runtime_dispatch(0x08000300);  // not a BIOS pc
  EXPECT_THAT(g_calls, ElementsAre(Call{"vector", 0x18, 0}, Call{"vector", 0x8, 0}, Call{"vector", 0, 0},
                                   Call{"vector", 0x100, 0}, Call{"vector", 0x3FFE, 0}, Call{"fn4", 0, 0}));
  g_runtime_bios_vector_hook = nullptr;
  g_calls.clear();
  runtime_dispatch(0x18);
  EXPECT_THAT(g_calls, ElementsAre(Call{"fn101", 0, 0}));
}

// The answer of both hooks below. SetUp does not reset it, so a test that installs one of them
// sets it before its first dispatch.
int g_claim = 0;
// Logs before it answers, so a question that was declined shows up as well.
int force_hook(uint32_t pc, int thumb) {
  g_calls.push_back({"force?", pc, static_cast<uint32_t>(thumb)});
  return g_claim;
}
// A claim here means the hook has dealt with the pc itself: the dispatcher calls nothing more,
// whereas a claim by force_hook leads to the bridge.
int ram_hook(uint32_t pc, int thumb) {
  g_calls.push_back({"ram?", pc, static_cast<uint32_t>(thumb)});
  return g_claim;
}

// 0x08000100 has a static row, so the first half shows that a claim overrides the table, and the
// second that a refusal falls through to it.
TEST_F(DispatchTest, ForceInterpHookSendsClaimedPcToTheBridge) {
  runtime_set_force_interp_hook(force_hook);
  g_claim = 1;
  set_thumb(true);
  runtime_dispatch(0x08000101);
  EXPECT_THAT(g_calls, ElementsAre(Call{"force?", 0x08000100, 1}, Call{"bridge", 0x08000100, 1}));
  g_claim = 0;
  g_calls.clear();
  runtime_dispatch(0x08000101);
  EXPECT_THAT(g_calls, ElementsAre(Call{"force?", 0x08000100, 1}, Call{"fn1", 0, 0}));
}

// The hook is asked for 0x02000100 even though the table has a row for it. Its claim keeps fn20
// from running, and its refusal lets the lookup go on.
TEST_F(DispatchTest, RamCodeHookAskedOnlyForRamPcs) {
  g_runtime_ram_code_hook = ram_hook;
  g_claim = 1;
  runtime_dispatch(0x02000100);
  EXPECT_THAT(g_calls, ElementsAre(Call{"ram?", 0x02000100, 0}));
  g_claim = 0;
  g_calls.clear();
  runtime_dispatch(0x02000100);
  runtime_dispatch(0x08000300);
  runtime_dispatch(0x04000000);  // above RAM: not asked, a miss
  EXPECT_THAT(g_calls, ElementsAre(Call{"ram?", 0x02000100, 0}, Call{"fn20", 0, 0}, Call{"fn4", 0, 0},
                                   Call{"self_heal_try_call", 0x04000000, 0}, Call{"dispatch_miss", 0x04000000, 0}));
  g_calls.clear();
  runtime_dispatch(0x01FFFFFC);  // below RAM: not asked either
  // Looking at the first record is enough, because a hook that was asked would have logged "ram?"
  // before self-heal was tried.
  EXPECT_EQ(g_calls.front().what, "self_heal_try_call");
}

// Fixes the order force-interp hook, then RAM or vector hook, then table. While the first one
// claims, the others must not even be asked, which the exact lists check.
TEST_F(DispatchTest, ForceInterpHookIsAskedBeforeRamAndVectorHooks) {
  runtime_set_force_interp_hook(force_hook);
  g_runtime_ram_code_hook = ram_hook;
  g_runtime_bios_vector_hook = vector_hook;
  g_claim = 1;
  runtime_dispatch(0x03000200);
  runtime_dispatch(0x00000018);
  EXPECT_THAT(g_calls, ElementsAre(Call{"force?", 0x03000200, 0}, Call{"bridge", 0x03000200, 0},
                                   Call{"force?", 0x18, 0}, Call{"bridge", 0x18, 0}));
  g_claim = 0;
  g_calls.clear();
  // The CPU is still in ARM state and the only row at 0x03000200 is Thumb, so after both hooks
  // decline the dispatch ends as a miss.
  runtime_dispatch(0x03000200);
  runtime_dispatch(0x00000018);
  EXPECT_THAT(g_calls, ElementsAre(Call{"force?", 0x03000200, 0}, Call{"ram?", 0x03000200, 0},
                                   Call{"self_heal_try_call", 0x03000200, 0}, Call{"dispatch_miss", 0x03000200, 0},
                                   Call{"force?", 0x18, 0}, Call{"vector", 0x18, 0}));
}

// The query takes the instruction set from its argument and not from the CPU. Any non-zero value
// means Thumb (7 is used once), and bit 0 of the pc is ignored. 0x08000102 has no row of its own,
// so it gives 0 although rows exist on both sides of it.
TEST_F(DispatchTest, HasStaticEntry) {
  const struct {
    uint32_t pc;
    int thumb;
    int expected;
  } cases[] = {
      {0x08000100, 1, 1}, {0x08000101, 7, 1}, {0x08000100, 0, 0}, {0x08000200, 1, 1},  // labels count
      {0x08000300, 0, 1}, {0x08000300, 1, 0}, {0x08000102, 1, 0}, {0x00000100, 0, 1},
      {0x00000101, 1, 1}, {0x00000018, 1, 0}, {0x02000100, 0, 1}, {0x00004000, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(runtime_has_static_entry(c.pc, c.thumb), c.expected) << std::hex << c.pc;
}

// The hash covers the ROM table alone: the BIOS table is installed with four rows, yet the count
// is 3. The count pointer may be null.
TEST_F(DispatchTest, TableHashIsFnv1aOverPcThumbReentry) {
  const DispatchEntry small[] = {
      {0x08000100, T, FN, 0, fake<1>}, {0x08000104, T, FN, 0, fake<2>}, {0x08000104, T, LABEL, 0, fake<1>}};
  runtime_dispatch_set_tables(small, 3, kBios, std::size(kBios));
  uint32_t count = 0;
  EXPECT_EQ(dispatch_table_hash(&count), 0x099C72CF582B2004ull);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(dispatch_table_hash(nullptr), 0x099C72CF582B2004ull);  // same table, same hash

  DispatchEntry changed[3] = {small[0], small[1], small[2]};
  // Turns the label row into a function row while pc and thumb stay the same, so the reentry byte
  // alone must change the hash.
  changed[2].reentry = 0;
  runtime_dispatch_set_tables(changed, 3, kBios, std::size(kBios));
  EXPECT_NE(dispatch_table_hash(&count), 0x099C72CF582B2004ull);
  // Edits the table that is already installed. The next call must walk the rows again and not
  // return a remembered value.
  changed[2].reentry = 5;  // fed as reentry != 0
  changed[1].fn = fake<9>;  // the function pointer is not part of the fingerprint
  EXPECT_EQ(dispatch_table_hash(&count), 0x099C72CF582B2004ull);

  // With no rows the result is the plain 64-bit FNV-1a offset basis, so nothing such as a length
  // is mixed in, and the count is overwritten with 0.
  runtime_dispatch_set_tables(kRom, 0, kBios, 0);
  EXPECT_EQ(dispatch_table_hash(&count), 0xCBF29CE484222325ull);
  EXPECT_EQ(count, 0u);
}

// A range is a start and a size, end excluded: 0x08001000 with size 0x100 holds 0x080010FF but not
// 0x08001100. The last range ends at 2^32, where start plus size wraps to 0 in 32 bits, and
// 0xFFFFFFFF must still be inside.
TEST(StaticCodeRanges, Contains) {
  const StaticCodeRange ranges[] = {{0x08001000, 0x100}, {0x08100000, 4}, {0xFFFFFFF0, 0x10}};
  static_code_ranges_set(ranges, 3);
  const struct {
    uint32_t addr;
    int expected;
  } cases[] = {{0x08000FFF, 0}, {0x08001000, 1}, {0x080010FF, 1}, {0x08001100, 0},
               {0x08100003, 1}, {0x08100004, 0}, {0xFFFFFFFF, 1}, {0x00000000, 0}};
  for (const auto& c : cases) EXPECT_EQ(static_code_ranges_contains(c.addr), c.expected) << std::hex << c.addr;
  // A null table counts as empty even when the count says 3.
  static_code_ranges_set(nullptr, 3);
  EXPECT_EQ(static_code_ranges_contains(0x08001000), 0);
}

// ---- Code mods ----

const DispatchEntry kModEntries[] = {
    {0x08000100, T, FN, 0, fake<50>},
    {0x08000600, T, FN, 0, fake<51>},
};
// Replaces the static function at 0x08000100 and adds 0x08000600, which kRom lacks. The name
// appears in the log and statistics lines checked below.
const DispatchTable kMod = {"testmod", kModEntries, 2, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0};

// Keys are the changed PCs with bit 0 set for Thumb. Both are compiled by the mod, so the
// installed force-interp hook declines them and its table serves them.
TEST_F(DispatchTest, CodeModTableServesItsPcsAndStaticCodeTheRest) {
  const uint32_t keys[] = {0x08000101, 0x08000601};
  ASSERT_EQ(code_mod_switch_in(&kMod, keys, 2), 1);
  EXPECT_EQ(g_runtime_code_mod, &kMod);
  EXPECT_EQ(g_runtime_force_interp_hook, &code_mod_force_interp);
  // The counter runs on through the whole process, so only the difference is checked. It is 2: the
  // third dispatch is served by static code and not counted.
  const uint64_t before = g_runtime_code_mod_dispatches;
  set_thumb(true);
  runtime_dispatch(0x08000101);  // in the mod table
  runtime_dispatch(0x08000601);  // only the mod has it
  runtime_dispatch(0x08000401);  // unchanged, static code
  EXPECT_THAT(g_calls, ElementsAre(Call{"fn50", 0, 0}, Call{"fn51", 0, 0}, Call{"fn5", 0, 0}));
  EXPECT_EQ(g_runtime_code_mod_dispatches - before, 2u);

  ASSERT_EQ(code_mod_switch_in(nullptr, nullptr, 0), 1);
  EXPECT_EQ(g_runtime_code_mod, nullptr);
  EXPECT_EQ(g_runtime_code_mod_pages, nullptr);
  EXPECT_EQ(g_runtime_force_interp_hook, nullptr);
  g_calls.clear();
  runtime_dispatch(0x08000101);
  EXPECT_THAT(g_calls, ElementsAre(Call{"fn1", 0, 0}));
}

TEST_F(DispatchTest, CodeModChangedPcsAndForcedInterpretation) {
  // 0x08000400 is changed but the mod did not compile it; 0x08000100 it did.
  const uint32_t keys[] = {0x08000401, 0x08000101, 0x08000401, 0x09FFFFFF, 0x0A000001};
  // The keys are unsorted, 0x08000401 comes twice and 0x0A000001 lies just past the covered range.
  // The cases below show that last key having no effect, while 0x09FFFFFF, the highest Thumb pc
  // below it, counts as changed.
  ASSERT_EQ(code_mod_switch_in(&kMod, keys, 5), 1);
  const struct {
    uint32_t pc;
    int thumb;
    int changed;
  } cases[] = {{0x08000400, 1, 1}, {0x08000401, 1, 1}, {0x08000400, 0, 0}, {0x08000100, 1, 1},
               {0x08000402, 1, 0}, {0x080004FE, 1, 0}, {0x09FFFFFE, 1, 1}, {0x0A000000, 1, 0}, {0x03000000, 1, 0}};
  // The instruction set is part of the match: 0x08000400 is changed as Thumb and not as ARM. Its
  // neighbour 0x08000402 in the same page is unchanged, so the page bitmap alone does not decide.
  for (const auto& c : cases) EXPECT_EQ(code_mod_is_changed(c.pc, c.thumb), c.changed) << std::hex << c.pc;
  // the page bitmap marks the 256-byte pages of the changed PCs
  EXPECT_EQ(g_runtime_code_mod_pages[0] & (1ull << 4), 1ull << 4);
  // Bits count pages from 0x08000000: 0x08000400 is page 0x400 / 256 = 4 and 0x08000100 is page 1.
  // Page 5 holds no key and stays clear.
  EXPECT_EQ(g_runtime_code_mod_pages[0] & (1ull << 1), 1ull << 1);
  EXPECT_EQ(g_runtime_code_mod_pages[0] & (1ull << 5), 0u);

  const uint64_t interpreted = g_runtime_code_mod_interpreted;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(code_mod_force_interp(0x08000101, 1), 0);  // compiled by the mod
  EXPECT_EQ(code_mod_force_interp(0x08000401, 1), 1);
  EXPECT_EQ(code_mod_force_interp(0x08000400, 1), 1);  // same key, reported once
  EXPECT_EQ(code_mod_force_interp(0x08000500, 1), 0);  // unchanged
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quillon:code-mod] testmod: 0x08000400 (thumb) is changed by the patch and not compiled by the mod: "
            "interpreted\n");
  // Both calls for 0x08000400 are counted although only the first wrote a message.
  EXPECT_EQ(g_runtime_code_mod_interpreted - interpreted, 2u);

  set_thumb(true);
  runtime_dispatch(0x08000401);  // through the installed hook into the bridge
  EXPECT_THAT(g_calls, ElementsAre(Call{"bridge", 0x08000400, 1}));
}

// Stands in for a hook that a game installed itself; the code mod has to tell it from its own by
// address.
int foreign_hook(uint32_t, int) { return 0; }

// There is one force-interp slot, so switching in would displace the game's hook. The refusal must
// leave both the slot and the current mod as they were.
TEST_F(DispatchTest, CodeModRefusedWhenGameHasItsOwnForceInterpHook) {
  runtime_set_force_interp_hook(foreign_hook);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(code_mod_switch_in(&kMod, nullptr, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quillon:code-mod] testmod: this game has its own force-interp hook; not switched in\n");
  EXPECT_EQ(g_runtime_code_mod, nullptr);
  EXPECT_EQ(g_runtime_force_interp_hook, &foreign_hook);
  EXPECT_EQ(code_mod_switch_in(nullptr, nullptr, 0), 1);  // switching out always succeeds
  EXPECT_EQ(g_runtime_force_interp_hook, &foreign_hook);  // and leaves a foreign hook alone
}

// Nine registrations meet eight places: the ninth is dropped and the first eight keep their order.
// The null call uses up no place. The count is exact, so no other mod may have been registered
// earlier in this process.
TEST(CodeModRegistry, HoldsAtMostEightAndIgnoresNull) {
  DispatchTable mods[9] = {};
  code_mod_register(nullptr);
  for (auto& m : mods) code_mod_register(&m);
  uint32_t count = 99;
  const DispatchTable* const* list = code_mod_list(&count);
  ASSERT_EQ(count, 8u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(list[i], &mods[i]);
}

TEST_F(DispatchTest, CodeModStatisticsLineAtExit) {
  // The line is printed while std::exit runs, so only a child process can show it, and EXPECT_EXIT
  // matches stderr alone. The single dispatch hits the mod table, which gives dispatches=1.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the line goes to stdout; let the death test see it
        code_mod_switch_in(&kMod, nullptr, 0);
        set_thumb(true);
        runtime_dispatch(0x08000101);
        g_runtime_code_mod_stale_traps = 3;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "code_mod=testmod dispatches=1 stale_traps=3 interpreted=0\n");
  // Finding "end" proves that stdout did reach the matcher; without it the absence of "code_mod="
  // would prove nothing.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        code_mod_switch_in(&kMod, nullptr, 0);
        code_mod_switch_in(nullptr, nullptr, 0);  // none switched in at exit: no line
        std::printf("end\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("end\n"), ::testing::Not(::testing::HasSubstr("code_mod="))));
}

// ---- Symbols ----

TEST(Symbols, CodeLookup) {
  // Entries ascend by address. This table stays installed after the test, and static storage keeps
  // it valid.
  static const SymbolEntry game[] = {{0x08000100, 0, "gf_tfunc_08000100"}, {0x08000200, 0, "gf_afunc_08000200"}};
  static const SymbolEntry bios[] = {{0x00000000, 0, "bios_reset"}, {0x00000100, 0, nullptr}};
  symbol_table_set_code(game, 2);
  symbol_table_set_bios(nullptr, 0);
  uint32_t offset = 77;
  EXPECT_EQ(symbol_lookup_code(0x080000FE, &offset), nullptr);
  EXPECT_STREQ(symbol_lookup_code(0x08000100, &offset), "gf_tfunc_08000100");
  EXPECT_EQ(offset, 0u);
  // The nearest symbol at or below the address wins: 0x080001FE - 0x08000100 = 0xFE. Code lookups
  // have no upper bound, so an address far beyond the last symbol still gets its name.
  EXPECT_STREQ(symbol_lookup_code(0x080001FE, &offset), "gf_tfunc_08000100");
  EXPECT_EQ(offset, 0xFEu);
  EXPECT_STREQ(symbol_lookup_code(0x09000000, &offset), "gf_afunc_08000200");  // size is ignored
  EXPECT_EQ(offset, 0xFFFE00u);
  EXPECT_EQ(symbol_lookup_code(0x00000010, &offset), nullptr);

  symbol_table_set_bios(bios, 2);
  EXPECT_STREQ(symbol_lookup_code(0x00000010, &offset), "bios_reset");
  EXPECT_EQ(offset, 0x10u);
  // The entry at 0x100 is the nearest one but has no name; the lookup must not step back to
  // bios_reset and give a misleading offset.
  EXPECT_EQ(symbol_lookup_code(0x00000104, &offset), nullptr);  // unnamed BIOS entry, no game symbol below
  symbol_table_set_bios(nullptr, 0);

  char text[64];
  // The text begins with a space so that it can be appended to an address, and it is empty when no
  // symbol is found.
  symbol_format_code(text, sizeof text, 0x08000104);
  EXPECT_STREQ(text, " <gf_tfunc_08000100+0x4>");
  symbol_format_code(text, sizeof text, 0x08000000);
  EXPECT_STREQ(text, "");
}

// A size of 0 means a reach of 32 bytes: unit_table covers 0x02000000 to 0x0200001F. With size 8,
// cursor covers up to 0x02000107.
TEST(Symbols, DataLookupBoundedBySizeOr32) {
  static const SymbolEntry data[] = {{0x02000000, 0, "unit_table"}, {0x02000100, 8, "cursor"}};
  symbol_table_set_data(data, 2);
  const struct {
    uint32_t addr;
    const char* name;
    uint32_t offset;
  } cases[] = {{0x01FFFFFF, nullptr, 0}, {0x02000000, "unit_table", 0}, {0x0200001F, "unit_table", 0x1F},
               {0x02000020, nullptr, 0}, {0x02000107, "cursor", 7},     {0x02000108, nullptr, 0}};
  for (const auto& c : cases) {
    // The 99 shows that a failed lookup writes 0 and does not leave the caller's value.
    uint32_t offset = 99;
    const char* name = symbol_lookup_data(c.addr, &offset);
    if (c.name) EXPECT_STREQ(name, c.name) << std::hex << c.addr;
    else EXPECT_EQ(name, nullptr) << std::hex << c.addr;
    EXPECT_EQ(offset, c.offset) << std::hex << c.addr;
  }
  symbol_table_set_data(nullptr, 0);
}

// ---- Tail calls ----

constexpr uint32_t kChainLength = 10'000'000;
uint32_t g_chain_left = 0;
uintptr_t g_frame_first = 0, g_frame_last = 0;

// One link of the chain: it notes the stack position of the first and last step and otherwise
// dispatches again. The targets alternate with the parity of the counter, so both a function row
// and a label row are followed by tail calls.
void chain_step() {
  g_runtime_resume_pc = 0;
  const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Must come before the decrement, as the counter equals the full length only on the first step.
  if (g_chain_left == kChainLength) g_frame_first = frame;
  if (--g_chain_left == 0) {
    g_frame_last = frame;
    return;
  }
  // Generated code leaves a function this way: a dispatch as its last act.
  runtime_dispatch((g_chain_left & 1) ? 0x08000011 : 0x08000021);
}

// If each dispatch kept just 16 bytes, ten million of them would need 160 MB, so a lost tail call
// would either crash the test or show in the frame distance.
TEST_F(DispatchTest, LongDispatchChainDoesNotGrowTheStack) {
#ifndef __OPTIMIZE__
  GTEST_SKIP() << "tail calls need an optimised build";
#endif
  const DispatchEntry chain[] = {{0x08000010, T, FN, 0, chain_step}, {0x08000020, T, LABEL, 0, chain_step}};
  runtime_dispatch_set_tables(chain, 2, kBios, std::size(kBios));
  set_thumb(true);
  g_chain_left = kChainLength;
  runtime_dispatch(0x08000011);
  EXPECT_EQ(g_chain_left, 0u);
  // The larger address goes first because the subtraction is unsigned and would wrap. The limit of
  // 256 bytes leaves slack for a first step that is entered differently from the last.
  const uintptr_t grown = g_frame_first > g_frame_last ? g_frame_first - g_frame_last : g_frame_last - g_frame_first;
  EXPECT_LT(grown, 256u) << "stack grew by " << grown << " bytes over " << kChainLength << " dispatches";
}

}  // namespace
