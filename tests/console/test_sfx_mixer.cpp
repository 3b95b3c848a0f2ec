// The overlay effects mixer over blocks of console frames: pass-through and
// master volume, clip voices with clamping, truncation and stealing, the
// stream callback, and the user/stream-id bookkeeping.
#include "console/sfx_mixer.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/apu.h"

namespace {

using gba::StereoFrame;

// The mixer keeps its voices, clips, stream and user count in process-wide globals, so each test
// clears them before and after its body.
struct Sfx : ::testing::Test {
  void SetUp() override {
    sfx_reset_all();
    for (SfxSlot& s : g_sfx_slots) s = SfxSlot{};  // the process keeps clips; each test starts empty
  }
  // Tests open streams with the address of a local variable as user data. Resetting again here
  // drops that registration once the test body, and the variable, are gone.
  void TearDown() override { SetUp(); }

  // Loads a clip at 65536, the one rate these tests load with, and enables it, since a clip that
  // is not enabled does not play. Slot numbers start at 1 and 0 reports failure. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  static uint32_t clip(const std::vector<int16_t>& samples) {
    const uint32_t slot = sfx_load_sample(samples.data(), static_cast<uint32_t>(samples.size()), 65536);
    EXPECT_NE(slot, 0u);
    EXPECT_EQ(sfx_set_sample_enabled(slot, 1), 1u);
    return slot;
  }
  static std::vector<StereoFrame> frames(size_t n, int16_t left, int16_t right) {
    return std::vector<StereoFrame>(n, StereoFrame{left, right});
  }
};

uint32_t g_stream_calls = 0;
uint32_t g_stream_give = 0;
// Writes at most `count` samples but returns g_stream_give uncut: with 2048 set and 1024 asked, it
// fills 1024 and claims 2048. `user` must point to a live int16_t.
uint32_t stream_fn(void* user, int16_t* samples, uint32_t count) {
  ++g_stream_calls;
  const int16_t value = *static_cast<int16_t*>(user);
  const uint32_t n = g_stream_give < count ? g_stream_give : count;
  for (uint32_t i = 0; i < n; ++i) samples[i] = value;
  return g_stream_give;  // may claim more than asked
}

TEST_F(Sfx, PassThroughAndMasterVolume) {
  // 3000 frames span three mixing blocks of 1024, so frame 2999 shows that the last, partial block
  // is handled too.
  std::vector<StereoFrame> f = frames(3000, 101, -101);
  sfx_mix_stereo(f.data(), f.size());
  EXPECT_EQ(f[2999].left, 101);
  EXPECT_EQ(f[0].right, -101);
  // No expectation follows: a null buffer with a nonzero count passes by returning.
  sfx_mix_stereo(nullptr, 5);

  sfx_acquire();
  int16_t value = 0;
  const uint64_t id = sfx_open_stream(stream_fn, &value);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(sfx_set_master_volume(id, 101), 0u) << "the console mix is never raised";
  EXPECT_EQ(sfx_set_master_volume(id + 1, 50), 0u);
  EXPECT_EQ(sfx_set_master_volume(id, 50), 1u);
  sfx_mix_stereo(f.data(), f.size());
  // The division truncates toward zero: 101 * 50 / 100 is 50 and -101 gives -50, where an
  // arithmetic shift would give -51. The mono path rounds alike, so -3 becomes -1.
  EXPECT_EQ(f[2999].left, 50);
  EXPECT_EQ(f[1500].right, -50);
  int16_t mono[2] = {-3, 7};
  sfx_mix_mono(mono, 2);
  EXPECT_EQ(mono[0], -1);
  EXPECT_EQ(mono[1], 3);
}

TEST_F(Sfx, VoicesClampTruncateAndEnd) {
  const uint32_t loud = clip(std::vector<int16_t>(2000, 10000));
  ASSERT_EQ(sfx_play(loud, 100, 0), 1u);
  std::vector<StereoFrame> f = frames(4, 30000, -30000);
  f[1] = {-30000, 100};
  sfx_mix_stereo(f.data(), f.size());
  // The mono clip is added to both sides and the sum clamped: 30000 + 10000 stops at 32767, while
  // -30000 + 10000 stays -20000.
  EXPECT_EQ(f[0].left, 32767);
  EXPECT_EQ(f[0].right, -20000);
  EXPECT_EQ(f[1].left, -20000);
  EXPECT_EQ(f[1].right, 10100);

  // The loud clip has played only 4 of its 2000 samples and would otherwise be added to the next
  // mix.
  sfx_stop_all();
  const uint32_t quiet = clip({-50, -150, 50, 150});
  sfx_play(quiet, 1, 0);
  f = frames(4, 0, 0);
  sfx_mix_stereo(f.data(), f.size());
  // At volume 1 the samples scale to -0.5, -1.5, 0.5 and 1.5, and each loses its fraction toward
  // zero.
  EXPECT_EQ(f[0].left, 0);
  EXPECT_EQ(f[1].left, -1);
  EXPECT_EQ(f[2].left, 0);
  EXPECT_EQ(f[3].left, 1);

  // A 100-sample clip in a 1024-frame block: its first 100 frames only.
  const uint32_t short_clip = clip(std::vector<int16_t>(100, 7));
  sfx_play(short_clip, 200, 0);
  f = frames(1024, 0, 0);
  sfx_mix_stereo(f.data(), f.size());
  EXPECT_EQ(f[99].left, 14);
  EXPECT_EQ(f[100].left, 0);
  // Slot 0 marks a free voice; a clip that ends inside a block frees its voice within that same
  // call.
  for (const SfxVoice& v : g_sfx_voices) EXPECT_EQ(v.slot, 0u);

  // Looping across blocks, and disabling the slot frees the voice.
  sfx_play(short_clip, 100, 1);
  f = frames(1500, 0, 0);
  sfx_mix_stereo(f.data(), f.size());
  EXPECT_EQ(f[1499].left, 7);
  // The 1024-frame block boundary falls at clip position 24, so the loop must carry its position
  // over. After 1500 frames it has wrapped to 0 and does not rest at 100.
  EXPECT_EQ(g_sfx_voices[0].position, 1500u % 100u);
  EXPECT_EQ(sfx_set_sample_enabled(short_clip, 0), 1u);
  EXPECT_EQ(g_sfx_voices[0].slot, 0u);
  EXPECT_EQ(sfx_play(short_clip, 100, 0), 0u) << "a disabled clip does not play";
}

TEST_F(Sfx, LoadingAndStealing) {
  const int16_t one[1] = {1};
  EXPECT_EQ(sfx_load_sample(one, 1, 44100), 0u);
  EXPECT_EQ(sfx_load_sample(one, 0, 65536), 0u);
  EXPECT_EQ(sfx_load_sample(nullptr, 1, 65536), 0u);
  EXPECT_EQ(sfx_set_sample_enabled(0, 1), 0u);
  EXPECT_EQ(sfx_set_sample_enabled(65, 1), 0u);
  EXPECT_EQ(sfx_set_sample_enabled(3, 1), 0u) << "a free slot";

  const uint32_t a = clip({1, 2, 3});
  const uint32_t b = clip({4, 5, 6});
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  // Looping voices never end by themselves, so these eight plays occupy all eight voices and the
  // next play has to steal one.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(sfx_play(a, 100, 1), 1u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sfx_play(b, 300, 0), 1u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_sfx_voices[i].slot, i < 3 ? b : a) << i;
  // The requested volume of 300 is capped at 200.
  EXPECT_EQ(g_sfx_voices[0].volume, 200);
  EXPECT_EQ(g_sfx_steal_index, 3u);

  sfx_mixer_reset();
  for (const SfxVoice& v : g_sfx_voices) EXPECT_EQ(v.slot, 0u);
  EXPECT_EQ(g_sfx_steal_index, 0u);
  EXPECT_EQ(sfx_play(a, 100, 0), 1u) << "clips stay loaded and enabled";
}

TEST_F(Sfx, StreamPullAndRunningDry) {
  int16_t value = 1000;
  EXPECT_EQ(sfx_open_stream(stream_fn, &value), 0u) << "no user yet";
  sfx_acquire();
  EXPECT_EQ(sfx_open_stream(nullptr, &value), 0u);
  const uint64_t id = sfx_open_stream(stream_fn, &value);
  ASSERT_GT(id, 0xFFFFu);
  EXPECT_EQ(sfx_stream_start(id, 50), 0u) << "not enabled";
  EXPECT_EQ(sfx_stream_enable(id, 1), 1u);
  EXPECT_EQ(sfx_stream_start(id, 50), 1u);

  // A callback claiming more than it was asked for has its whole block discarded, even though it
  // wrote valid samples, and it is not called for the second block.
  g_stream_give = 2048;
  std::vector<StereoFrame> f = frames(2048, 0, 0);
  g_stream_calls = 0;
  sfx_mix_stereo(f.data(), f.size());
  EXPECT_EQ(g_stream_calls, 1u) << "asked for 1024 and given more: the stream stops";
  EXPECT_EQ(f[0].left, 0);
  EXPECT_EQ(g_sfx_stream_running, 0);

  // Stopping left the stream enabled, so a start alone resumes it. The ten samples delivered are
  // still mixed, 1000 * 50 / 100 = 500 each, before it stops.
  sfx_stream_start(id, 50);
  g_stream_give = 10;
  f = frames(2048, 0, 0);
  sfx_mix_stereo(f.data(), f.size());
  EXPECT_EQ(f[9].left, 500);
  EXPECT_EQ(f[10].left, 0);
  EXPECT_EQ(g_sfx_stream_running, 0) << "ran dry: stopped until started again";

  sfx_stream_start(id, 100);
  g_stream_give = 5000;  // always the full block from here
  EXPECT_EQ(sfx_stream_stop(id), 1u);
  f = frames(16, 0, 0);
  sfx_mix_stereo(f.data(), f.size());
  EXPECT_EQ(f[0].left, 0);
  EXPECT_EQ(sfx_stream_enable(id, 0), 1u);
  EXPECT_EQ(sfx_stream_start(id, 100), 0u);
}

TEST_F(Sfx, UsersGenerationsAndStreamIds) {
  // Read first because the checks need only the step from it, not a fixed starting value.
  const uint32_t g0 = g_sfx_generation;
  EXPECT_EQ(sfx_acquire(), g0 + 1) << "the first user gets the new generation";
  EXPECT_EQ(sfx_acquire(), 1u) << "later users the count before them";
  EXPECT_EQ(sfx_release(), 1u);
  int16_t v = 0;
  const uint64_t id = sfx_open_stream(stream_fn, &v);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(sfx_open_stream(stream_fn, &v), id) << "reused within the generation";
  EXPECT_EQ(sfx_release(), 0u);
  // A release with no users left stays at 0 and does not wrap around.
  EXPECT_EQ(sfx_release(), 0u);

  // Another generation of users does not inherit the old id...
  sfx_acquire();  // 0 -> 1 bumps the generation
  EXPECT_EQ(sfx_open_stream(stream_fn, &v), 0u);

  // ...and a full reset retires it.
  sfx_reset_all();
  EXPECT_EQ(g_sfx_stream_id, 0u);
  EXPECT_EQ(g_sfx_users, 0u);
  sfx_acquire();
  const uint64_t next = sfx_open_stream(stream_fn, &v);
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, id);
  bool retired = false;
  // The whole list is searched, so the test does not depend on where the old id is stored.
  for (uint64_t r : g_sfx_retired_ids) retired |= r == id;
  EXPECT_TRUE(retired);
}

}  // namespace
