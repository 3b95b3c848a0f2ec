// The song-tie hook on a synthetic track and channel chain in EWRAM, and its
// installer's switch.
#include "runtime/env.h"
#include "zan/data/song_tie.h"

#include <gtest/gtest.h>

#include "../capture/scene_fixture.h"
#include "tools/function_hooks.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

constexpr uint32_t kTrack = 0x02010000;
constexpr uint32_t kChannels = 0x02010100;  // 0x40 bytes apart

class SongTie : public scene_test::SceneFixture {
 protected:
  // Takes guest addresses from 0x02000000 up and checks no range: kChannels, for instance, becomes
  // index 0x10100.
  uint8_t* at(uint32_t a) { return &bus_->ewram[a - 0x02000000]; }
  void put32(uint32_t a, uint32_t v) {
    for (int k = 0; k < 4; ++k) at(a)[k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // A chain of channels with these statuses and keys.
  void chain(int count, const uint8_t* status, const uint8_t* key) {
    // The word at track + 0x20 heads the chain. A channel keeps its status at +0, its key at +0x11
    // and the next channel's address at +0x34, where 0 ends the chain.
    put32(kTrack + 0x20, kChannels);
    for (int k = 0; k < count; ++k) {
      const uint32_t c = kChannels + 0x40u * k;
      *at(c) = status[k];
      *at(c + 0x11) = key[k];
      put32(c + 0x34, k + 1 < count ? c + 0x40 : 0);
    }
  }
  // The hook finds the track in R1; the rest of the CPU state stays zero.
  int run(uint32_t track) {
    GbaCpuState cpu{};
    cpu.R[1] = track;
    return zan::song_tie_hook(rel_pc(), 1, &cpu);
  }
  static uint32_t rel_pc() { return zan::rel::kTrackJumpRoutine; }
};

// A release sets status bit 0x40: 0x80 becomes 0xC0 and 0x82 becomes 0xC2. Status 0x00 with key
// 58, status 0x03 with key 60, and 0xC3, which has the bit already, stay as they are.
TEST_F(SongTie, ReleasesOnlySoundingKey58AtTheSongJump) {
  const uint8_t status[5] = {0x80, 0x00, 0x03, 0x82, 0xC3};
  const uint8_t key[5] = {58, 58, 60, 58, 58};
  chain(5, status, key);
  put32(kTrack + 0x40, zan::rel::kSongTieJump + 4);  // another jump of the song
  EXPECT_EQ(run(kTrack), 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(*at(kChannels + 0x40u * k), status[k]) << k;
  put32(kTrack + 0x40, zan::rel::kSongTieJump);
  EXPECT_EQ(run(kTrack), 0);
  const uint8_t expected[5] = {0xC0, 0x00, 0x03, 0xC2, 0xC3};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(*at(kChannels + 0x40u * k), expected[k]) << k;
}

// The walk covers at most 32 channels, so channels 32 to 39 of these 40 keep 0x80.
TEST_F(SongTie, ChainLimitsAndRamBounds) {
  uint8_t status[40], key[40];
  for (int k = 0; k < 40; ++k) status[k] = 0x80, key[k] = 58;
  chain(40, status, key);
  put32(kTrack + 0x40, zan::rel::kSongTieJump);
  run(kTrack);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(*at(kChannels + 0x40u * k), k < 32 ? 0xC0 : 0x80) << k;
  // A channel pointer into I/O ends the walk before any access there.
  chain(2, status, key);
  put32(kChannels + 0x34, 0x04000000);
  *at(kChannels) = 0x80;
  run(kTrack);
  EXPECT_EQ(*at(kChannels), 0xC0);
  // A track outside work RAM is not read at all.
  EXPECT_EQ(run(0x04000000), 0);
  // The word at +0x20 would still be in EWRAM, at 0x0203FFF0, but the one at +0x40 would be at
  // 0x02040010, past the end at 0x02040000.
  EXPECT_EQ(run(0x0203FFD0), 0);
}

TEST_F(SongTie, InstallSwitch) {
  // The parent starts one child process per value. The child enters this same test, skips this
  // block and runs the installer below.
  if (!scene_test::in_child()) {
    struct Case {
      const char* value;
      int enabled;
    } cases[] = {{nullptr, 1}, {"0", 1}, {"", 1}, {"1", 0}};
    for (const Case& c : cases) {
      const std::string expect = c.value ? c.value : "unset";
      const auto child = scene_test::run_child("SongTie.InstallSwitch",
                                               {{"ZAN_KEEP_SONG_TIE", c.value}, {"SONG_TIE_EXPECT", c.enabled ? "1" : "0"}});
      EXPECT_EQ(child.status, 0) << expect << "\n" << child.output;
      EXPECT_EQ(child.output.find("NOT installed"), std::string::npos) << expect;
    }
    return;
  }
  zan::song_tie_install();
  // A second install must leave the hook in the state the first one gave it.
  zan::song_tie_install();
  const bool want = std::string(env_text("SONG_TIE_EXPECT")) == "1";
  EXPECT_EQ(function_hook_enabled("zan.song-tie") != 0, want);
}

TEST_F(SongTie, AFullRegistryPrintsOnce) {
  if (!scene_test::in_child()) {
    const auto child = scene_test::run_child("SongTie.AFullRegistryPrintsOnce", {{"ZAN_KEEP_SONG_TIE", nullptr}});
    EXPECT_EQ(child.status, 0) << child.output;
    const size_t first = child.output.find("song tie: hook NOT installed\n");
    EXPECT_NE(first, std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("song tie: hook NOT installed\n", first + 1), std::string::npos);
    return;
  }
  // Static storage keeps the names valid until the process ends, whether or not the registry
  // copies them.
  static char names[kFunctionHookCapacity][16];
  for (int k = 0; k < kFunctionHookCapacity; ++k) {
    std::snprintf(names[k], sizeof names[k], "filler.%d", k);
    register_function_hook(names[k], 0x08000000 + 4u * k, 0, zan::song_tie_hook);
  }
  testing::internal::CaptureStderr();
  zan::song_tie_install();
  zan::song_tie_install();
  const std::string err = testing::internal::GetCapturedStderr();
  // The capture kept the text from stderr; writing it back lets the parent find it in the child's
  // output.
  std::fputs(err.c_str(), stderr);
  EXPECT_EQ(function_hook_enabled("zan.song-tie"), 0);
}

}  // namespace
