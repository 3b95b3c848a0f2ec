// The terrain-accessor probe of the Japanese program: its own accessor list
// (with a 0 where the release lacks a routine, which breaks the list's
// order), its own terrain record table, and the slot the 0 collides in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/cpu_state.h"
#include "runtime/generated_abi.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "zan/hooks/ws_state.h"
#include "zan/probes/debug_probes.h"

namespace {

// The game's accessor routines in this release, in the list's order.
constexpr uint32_t kJapaneseAccessors[68] = {
    0x0804B9AC, 0x0804BABA, 0x0804BE16, 0x0804BEDE, 0x0804BF7E, 0x0804C650, 0x0804CF70, 0x0804D71A, 0x08058000,
    0x0805862C, 0x080594A2, 0x08059582, 0x080596E6, 0x0805A98C, 0x0805AE16, 0x0805B9A2, 0x0805F28E, 0x0805F3B2,
    0x08063BB4, 0x080652FA, 0x080653E0, 0x0806C886, 0x0806D296, 0x0806D9F2, 0x0806F724, 0x08072156, 0x08075832,
    0x0807BF70, 0x08085324, 0x080854FC, 0x08085606, 0x080858CA, 0x08085F5A, 0x08085FC2, 0x08086AC4, 0x08086E0A,
    0x08087036, 0x0808A2FC, 0x0808A404, 0x00000000, 0x0808B9B6, 0x0808BA76, 0x0808DCBA, 0x0808DD42, 0x0808DD98,
    0x0808E706, 0x0808E8FE, 0x0808F870, 0x0808F8BA, 0x080904AC, 0x0809883E, 0x0809AEC6, 0x0809AFF2, 0x0809E478,
    0x080A05FC, 0x080A70B4, 0x080A86C2, 0x080A8B34, 0x080B0144, 0x080B20C6, 0x080B4298, 0x0811F970, 0x0813C670,
    0x0813D680, 0x0813D7F0, 0x0813E0CC, 0x0813E7FE, 0x0813E8A2};
constexpr uint32_t kRecord0 = 0x08625EA4;  // guest address of terrain record 0
// Byte 22 of the record: 0x08625EBA - 0x08625EA4 = 0x16. Records lie 32 bytes apart, so the mods
// of record n start at kMods0 + 32 n.
constexpr uint32_t kMods0 = 0x08625EBA;    // its six mod bytes
// Counts up to the end of the mods, not of the 32-byte record: 0x625EBA + 6 = 0x625EC0. An image
// of kRecordsEnd + 32 n bytes therefore just holds the mods of record n.
constexpr uint32_t kRecordsEnd = 0x625EC0;  // image bytes record 0 needs

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ProbesJp : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    zan::debug_probes_reset_for_test();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::g_ws_battle = true;
  }
  void TearDown() override {
    zan::debug_probes_reset_for_test();
    zan::g_ws_battle = false;
    console_.reset();
  }
  // An image of `size` bytes; record 88's mods are 9, -8, 7, -6, 5, -4 when
  // they fit.
  std::string install(size_t size, const char* verbose = nullptr, const char* mods = nullptr) {
    env_test::ScopedEnv probe("ZAN_TERRAIN_PROBE", verbose);
    env_test::ScopedEnv values("ZAN_TERRAIN_MODS", mods);
    image_.assign(size, 0);
    const int8_t v[6] = {9, -8, 7, -6, 5, -4};
    // The mask turns the guest address into an image offset, 0x08625EBA to 0x625EBA; 32 * 88 =
    // 0xB00 more gives 0x6269BA.
    const size_t at = (kMods0 & 0x01FFFFFFu) + 32 * 88;
    if (at + 6 <= size) std::memcpy(&image_[at], v, 6);
    testing::internal::CaptureStderr();
    // image_ is a member so that its bytes outlive this function for the probe calls that follow.
    // Another install() refills the vector and may move it, so the tests reset the probe before
    // installing again.
    zan::terrain_probe_install(image_.data(), static_cast<uint32_t>(image_.size()));
    return testing::internal::GetCapturedStderr();
  }
  std::string call(uint32_t pc, uint32_t r0, uint32_t r1 = 0) {
    // Clears what an earlier call left, so that only r0 and r1 carry values into the probe.
    for (uint32_t& r : g_cpu.R) r = 0;
    g_cpu.R[0] = r0;
    g_cpu.R[1] = r1;
    testing::internal::CaptureStderr();
    zan::terrain_probe_on_call(pc);
    return testing::internal::GetCapturedStderr();
  }
  // The id the probe took from r0 of a call at `pc` (0xFFFFFFFF: none).
  uint32_t taken_after(uint32_t pc, uint32_t id) {
    // Without the reset, an id taken in an earlier case would still be the last one, and a call
    // that takes nothing could not be told from it.
    zan::debug_probes_reset_for_test();
    install(kRecordsEnd + 32 * 89);
    call(pc, id);
    return zan::terrain_last_id();
  }

  std::vector<uint8_t> image_;
  std::unique_ptr<test_support::RuntimeConsole> console_;
};

// The report counts the whole list, 68 entries with the 0 at index 39; the loop then proves the
// other 67 one at a time.
TEST_F(ProbesJp, WatchesItsOwnSixtySevenRoutinesAndReportsSixtyEight) {
  EXPECT_EQ(install(kRecordsEnd + 32 * 89), "terrain_shadow: watching 68 accessor functions\n");
  for (int i = 0; i < 68; ++i) {
    if (kJapaneseAccessors[i] == 0) continue;
    // Each pass uses the same id 5, so without this reset a routine the probe misses would pass on
    // the id left by the one before.
    zan::debug_probes_reset_for_test();
    install(kRecordsEnd + 32 * 89);
    call(kJapaneseAccessors[i], 5);
    EXPECT_EQ(zan::terrain_last_id(), 5u) << "entry " << i;
  }
}

TEST_F(ProbesJp, UsaRoutinesAndTheZeroEntryAreNotProbed) {
  struct Case {
    uint32_t pc;
    uint32_t expected;
    const char* why;
  };
  const Case cases[] = {
      {0x0808A5D8, 0xFFFFFFFFu, "the USA routine at position 39"},
      {0x0804BFC8, 0xFFFFFFFFu, "the USA list's first routine"},
      {0x00000000, 0xFFFFFFFFu, "a BIOS entry at 0 shares slot 0 with the list's 0"},
      {0x08058000, 12u, "slot 0's listed routine, found by the scan"},
      {0x08058002, 0xFFFFFFFFu, "beside a listed routine"},
  };
  for (const Case& c : cases) EXPECT_EQ(taken_after(c.pc, 12), c.expected) << c.why;
}

TEST_F(ProbesJp, RegistersDesignateRecordsOfTheJapaneseTable) {
  install(kRecordsEnd + 32 * 89, "1", "9,-8,7,-6,5,-4");
  const uint32_t pc = 0x0804B9AC;
  EXPECT_EQ(count_of(call(pc, 200, kRecord0 + 32 * 88), "-> record 88"), 1u);
  EXPECT_EQ(count_of(call(pc, 201, kMods0 + 32 * 88), "-> record 88"), 1u);
  const struct {
    // The image reaches the end of record 89's mods, so the first miss comes from the table ending
    // at record 88 and not from a short image.
    uint32_t r1;
    const char* why;
  } misses[] = {
      {kRecord0 + 32 * 89, "one record past the table"},
      {kRecord0 + 32 * 88 + 1, "not on a record's start"},
      {0x0861CA5C + 32 * 88, "the USA table's record 88"},
      {0x0861CA72 + 32 * 88, "the USA table's mod bytes"},
  };
  uint32_t r0 = 300;
  for (const auto& m : misses) {
    const std::string log = call(pc, r0++, m.r1);
    EXPECT_EQ(count_of(log, "MATCH"), 0u) << m.why << "\n" << log;
    // The call line must still appear; otherwise a probe that logs nothing would satisfy the check
    // for no MATCH.
    EXPECT_EQ(count_of(log, "call pc="), 1u) << m.why;
  }
}

TEST_F(ProbesJp, RecordModsNeedTheWholeRecordInTheImage) {
  int values[6] = {};
  install(kRecordsEnd + 32 * 88);
  ASSERT_TRUE(zan::terrain_record_mods(88, values));
  EXPECT_EQ(values[0], 9);
  EXPECT_EQ(values[5], -4);
  EXPECT_FALSE(zan::terrain_record_mods(89, values));

  zan::debug_probes_reset_for_test();
  // One byte short: record 88 loses its last mod, while the mods of record 87 end 32 bytes earlier
  // and still fit.
  install(kRecordsEnd + 32 * 88 - 1);
  EXPECT_FALSE(zan::terrain_record_mods(88, values));
  EXPECT_TRUE(zan::terrain_record_mods(87, values));

  zan::debug_probes_reset_for_test();
  // Leaves room for records far past 89, so the refusal rests on the table's length and not on the
  // image size.
  install(kRecordsEnd + 32 * 200);
  EXPECT_FALSE(zan::terrain_record_mods(89, values));
}

}  // namespace
