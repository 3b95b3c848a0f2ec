// The game layer's HD audio loader (bank paths, map files and their merge,
// the messages, loading once) and sound placement (pan and gain from the
// cursor, the pending action's unit or the acting unit).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/hd_bank.h"
#include "platform/process.h"
#include "support/hd_bank_writer.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/ws_state.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/sound/hd_audio.h"

// ---- doubles of the unit records ----

namespace doubles {
bool cursor_up = false, cursor_found = false, pending = false;
int cursor_x = 0, cursor_y = 0;
uint32_t acting = 0;
constexpr uint32_t kUnit = 0x02001230, kEntry = 0x0200A000, kActing = 0x0200A0D0;
int entry_x = 0, entry_y = 0, acting_x = 0, acting_y = 0;
}  // namespace doubles

// Sound placement reads the game through these doubles, for the whole
// program; the pending action's unit is read from EWRAM as the game keeps it.
namespace doubles {
const zan::SoundPlaceReaders kReaders = {
    [] { return cursor_up; },
    [](int* x, int* y) {
      *x = cursor_x, *y = cursor_y;
      return cursor_found;
    },
    [] { return pending; },
    [](uint32_t unit) { return unit == kUnit ? kEntry : 0u; },
    [](uint32_t entry, int* x, int* y) {
      if (entry == kEntry) return *x = entry_x, *y = entry_y, true;
      if (entry == kActing) return *x = acting_x, *y = acting_y, true;
      return false;
    },
    [] { return acting; },
};
const bool g_readers_set = (zan::set_sound_place_readers(&kReaders), true);
}  // namespace doubles

namespace {

using hd_bank_writer::Instrument;

// A bank with every program the built-in tone map names (bank 0) and the
// sample map's 57, 14, 47 and 128:48; not 70, 32 or 49.
std::vector<uint8_t> game_bank() {
  std::vector<Instrument> list;
  for (uint16_t program : {48, 73, 68, 60, 45, 69, 46, 72, 42, 52, 43, 8, 56, 47, 57, 14}) {
    Instrument in;
    in.program = program;
    hd_bank_writer::Zone z;
    z.frames = hd_bank_writer::constant_frames(8, 1000);
    in.zones = {z};
    list.push_back(in);
  }
  list.push_back(list[0]);
  list.back().bank = 128;
  return hd_bank_writer::write_bank(list);
}

std::string program_folder() {
  const std::string p = platform::own_program_path();
  return p.substr(0, p.find_last_of('/') + 1);
}

class HdAudioLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZAN_HD_BANK", "ZAN_HD_SAMPLE_MAP", "ZAN_HD_PSG", "ZAN_HD_PSG_MAP"})
      env_.push_back(std::make_unique<env_test::ScopedEnv>(name, nullptr));
    // Nothing under "build/" here.
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_folder_); }
  void set(const char* name, const std::string& value) {
    env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value.c_str()));
  }
  std::string load(bool expect) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(zan::hd_audio_load(), expect);
    return testing::internal::GetCapturedStderr();
  }
  static gba::HdInstalled installed() {
    std::lock_guard<std::mutex> lock(gba::hd_sound_mutex());
    return gba::hd_installed_locked();
  }

  TempFolder folder_;
  std::filesystem::path old_folder_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};

TEST_F(HdAudioLoad, NoBankListsTheThreePathsTried) {
  set("ZAN_HD_BANK", folder_.file("missing.bank"));
  EXPECT_EQ(load(false), "hd_audio: no instrument bank (" + folder_.file("missing.bank") + ", " + program_folder() +
                             "hd_instruments.bank, build/hd_instruments.bank): HD plays as HQ stereo\n");
  // An empty ZAN_HD_BANK is not a candidate; a bank under "build/" is.
  set("ZAN_HD_BANK", "");
  std::filesystem::create_directory("build");
  folder_.write("build/hd_instruments.bank", {'G', 'B', 'H', 'X', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(load(false),
            "hd_audio: build/hd_instruments.bank is not a usable bank (hd bank: bad magic): HD plays as HQ stereo\n");
}

// A candidate larger than any bank (sparse, nothing of it on the disk) is
// refused by its size before any of it is read, named in one line, and
// counts as tried: the next candidate is the bank.
TEST_F(HdAudioLoad, ACandidateLargerThanAnyBankIsRefusedUnreadAndTheNextIsTried) {
  const std::string large = folder_.write("large.bank", game_bank());
  std::filesystem::resize_file(large, (uint64_t{1} << 30) + 1);
  set("ZAN_HD_BANK", large);
  std::filesystem::create_directory("build");
  folder_.write("build/hd_instruments.bank", game_bank());
  const std::string err = load(true);
  EXPECT_TRUE(err.starts_with("hd_audio: " + large + " is larger than any instrument bank (1073741825 bytes, at most "
                              "1073741824); not read as the instrument bank\n"))
      << err;
  EXPECT_NE(err.find("hd_audio: build/hd_instruments.bank, 17 instruments;"), std::string::npos) << err;
}

TEST_F(HdAudioLoad, MapFilesMergeOverTheBuiltInMaps) {
  const std::string bank = folder_.write("game.bank", game_bank());
  set("ZAN_HD_BANK", bank);
  // The exact line of a built-in row (it replaces that row, not the row of
  // the same sample for another song), a changed row, a new row with every
  // field, a line too short, and a line whose end past 255 characters is
  // not read as a line of its own.
  const std::string map = folder_.write_text(
      "samples.txt", "0816B198 0 14 0 -4\n0816987C 0 57 1.5 -3\n08000100 0 14 2 -1 8009000 61 2.5 -6 1\n"
                     "08000200 0 14 1\n# " + std::string(300, ' ') + "08000300 0 14 0 0\n");
  set("ZAN_HD_SAMPLE_MAP", map);
  const std::string psg = folder_.write_text("psg.txt", "8238980 0 0 99 0 0\n8009000 1 0 48 5 -2\n8009000 1 0 48\n");
  set("ZAN_HD_PSG_MAP", psg);
  const std::string err = load(true);
  // 21 built-in rows + 1 new; without 70, 32 and 49 three are dropped. The
  // tone map: 2 file rows, 94 built-in rows besides the replaced one; the
  // file's program 99 is not in the bank.
  EXPECT_EQ(err,
            "hd_audio: 3 sample rows from " + map + "\n"
            "hd_audio: sample 0x08168974: no instrument 0:70 in the bank, skipped\n"
            "hd_audio: sample 0x08171D58: no instrument 0:32 in the bank, skipped\n"
            "hd_audio: sample 0x08176318: no instrument 0:49 in the bank, skipped\n"
            "hd_audio: 2 PSG rows from " + psg + "\n"
            "hd_audio: song 0x08238980 channel 0: no instrument 0:99 in the bank, skipped\n"
            "hd_audio: " + bank + ", 17 instruments; 19 of 22 samples, 95 of 96 PSG channels mapped\n");
  const gba::HdInstalled in = installed();
  const std::shared_ptr<const gba::HdBank> b = gba::hd_bank_current();
  int rows_of_b198 = 0;
  for (const gba::HdSampleMapRow& r : in.sample_map) {
    if (r.sample == 0x0816B198) {
      ++rows_of_b198;
      if (r.song == 0) {
        EXPECT_EQ(r.instrument, static_cast<int32_t>(b->find_instrument(0, 14)));
        EXPECT_FLOAT_EQ(r.gain, -4.0f);
      } else {
        EXPECT_EQ(r.song, zan::rel::kHdSampleSongs[8]);
        EXPECT_EQ(r.instrument, -1) << "the other song's row stays";
        EXPECT_FLOAT_EQ(r.transpose, 4.1f);
      }
    }
    if (r.sample == 0x0816987C && r.song == 0) {
      EXPECT_FLOAT_EQ(r.transpose, 1.5f);
      EXPECT_FLOAT_EQ(r.gain, -3.0f);
    }
    if (r.sample == 0x08000100) {
      EXPECT_EQ(r.song, 0x08009000u);
      EXPECT_EQ(r.fixed_key, 61);
      EXPECT_FLOAT_EQ(r.intro_seconds, 2.5f);
      EXPECT_FLOAT_EQ(r.intro_gain, -6.0f);
      EXPECT_TRUE(r.intro_fade);
      EXPECT_FLOAT_EQ(r.accent, 0.7f);
      EXPECT_EQ(r.roll_rate, 0.0f);
    }
    EXPECT_NE(r.sample, 0x08000300u) << "read from past the 255th character";
    EXPECT_NE(r.sample, 0x08000200u) << "four fields are too few";
    if (r.sample == 0x08190C54) {
      EXPECT_EQ(r.roll_rate, 16.0f) << "the built-in roll";
      EXPECT_EQ(r.fixed_key, 38);
    }
  }
  EXPECT_EQ(rows_of_b198, 2);
  ASSERT_EQ(in.psg_map.size(), 95u);
  EXPECT_EQ(in.psg_map[0].song, 0x08009000u) << "file rows first";
  EXPECT_EQ(in.psg_map[0].channel, 1);
  EXPECT_FLOAT_EQ(in.psg_map[0].transpose, 5.0f);
  // Then the built-in rows: 0x08238980's square 2 and wave (its square 1
  // was the file's, which had no instrument).
  const gba::HdPsgMapRow& wave = in.psg_map[2];
  EXPECT_EQ(in.psg_map[1].channel, 1);
  EXPECT_EQ(wave.song, zan::rel::kHdPsgSongs[0]);
  EXPECT_EQ(wave.channel, 2);
  EXPECT_FLOAT_EQ(wave.transpose, -12.0f);
  EXPECT_EQ(wave.instrument, static_cast<int32_t>(b->find_instrument(0, 45)));
}

TEST_F(HdAudioLoad, ToneChannelsOffInstallNoPsgRowButCountThem) {
  set("ZAN_HD_BANK", folder_.write("game.bank", game_bank()));
  set("ZAN_HD_PSG", "0");
  set("ZAN_HD_SAMPLE_MAP", folder_.file("none.txt"));
  const std::string err = load(true);
  EXPECT_NE(err.find("hd_audio: ZAN_HD_SAMPLE_MAP " + folder_.file("none.txt") + " not readable\n"), std::string::npos);
  EXPECT_NE(err.find("; 18 of 21 samples, 0 of 95 PSG channels mapped\n"), std::string::npos) << err;
  EXPECT_TRUE(installed().psg_map.empty());
}

TEST_F(HdAudioLoad, EnsureLoadedLoadsOnce) {
  set("ZAN_HD_BANK", folder_.write("game.bank", game_bank()));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(zan::hd_audio_ensure_loaded());
  const int generation = gba::hd_generation();
  EXPECT_TRUE(zan::hd_audio_ensure_loaded());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gba::hd_generation(), generation) << "not installed again";
  EXPECT_EQ(err.find(" instruments; "), err.rfind(" instruments; ")) << "one summary line: " << err;
  EXPECT_NE(err.find(" instruments; "), std::string::npos) << err;
}

TEST(HdAudioParse, LineFormats) {
  zan::HdSampleLine s;
  ASSERT_TRUE(zan::parse_hd_sample_line("0816B198 0 -1 4.1 0 8240150", s));
  EXPECT_EQ(s.sample, 0x0816B198u);
  EXPECT_EQ(s.program, -1);
  EXPECT_EQ(s.song, 0x08240150u);
  EXPECT_EQ(s.fixed_key, -1);
  EXPECT_FALSE(s.intro_fade);
  EXPECT_FALSE(zan::parse_hd_sample_line("", s));
  EXPECT_FALSE(zan::parse_hd_sample_line("zz 0 1 2 3", s));
  zan::HdPsgLine p;
  ASSERT_TRUE(zan::parse_hd_psg_line("8238980 2 0 45 -12 1.5", p));
  EXPECT_EQ(p.song, 0x08238980u);
  EXPECT_EQ(p.channel, 2);
  EXPECT_FLOAT_EQ(p.gain, 1.5f);
  EXPECT_FALSE(zan::parse_hd_psg_line("8238980 2 0 45 -12", p));
}

// ---- placement ----

TEST(SoundPlacement, PansByTheActionsPlaceOnScreen) {
  env_test::ScopedEnv log("ZAN_SOUND_LOG", "1");
  env_test::ScopedEnv quality("ZAN_MUSIC_QUALITY", nullptr);
  test_support::reset_runtime_state();
  auto console = std::make_unique<test_support::RuntimeConsole>();
  struct Case {
    const char* what;
    bool flag, battle, cursor_up, cursor_found, pending, unit_word, acting, console;
    int on, pan, gain;  // as stored: thousandths
  };
  doubles::entry_x = 200, doubles::entry_y = 80;
  doubles::acting_x = 60, doubles::acting_y = 120;
  const Case cases[] = {
      {"cursor", true, true, true, true, false, false, true, true, 1, 900, 1000},
      {"pending action's unit", true, true, false, false, true, true, true, true, 1, 750, 1000},
      {"pending, no unit word", true, true, false, false, true, false, true, true, 1, -562, 1000},
      {"pending, no console", true, true, false, false, true, true, true, false, 1, -562, 1000},
      {"cursor not found", true, true, true, false, false, false, true, true, 1, -562, 1000},
      {"nobody", true, true, false, false, false, false, false, true, 0, 0, 1000},
      {"flag off", false, true, true, true, false, false, true, true, 0, 0, 1000},
      {"no battle view", true, false, true, true, false, false, true, true, 0, 0, 1000},
  };
  doubles::cursor_x = 240, doubles::cursor_y = 100;
  for (const Case& c : cases) {
    zan::settings_set_feature_flag(zan::FeatureFlag::effects_placed, c.flag);
    zan::g_ws_battle = c.battle;
    doubles::cursor_up = c.cursor_up;
    doubles::cursor_found = c.cursor_found;
    doubles::pending = c.pending;
    doubles::acting = c.acting ? doubles::kActing : 0;
    const uint32_t word = c.unit_word ? doubles::kUnit : 0;
    for (int i = 0; i < 4; ++i) console->bus->ewram[zan::rel::kPendingActionUnitEwram + i] = static_cast<uint8_t>(word >> (8 * i));
    set_current_bus(c.console ? console->bus.get() : nullptr);
    apu_set_placement(1, 0.3f, 0.3f);
    testing::internal::CaptureStderr();
    zan::sound_place_frame();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_apu_placement_on, c.on) << c.what;
    EXPECT_NEAR(g_apu_placement_pan, c.pan, 1) << c.what;  // thousandths, truncated
    EXPECT_EQ(g_apu_placement_gain, c.gain) << c.what;
  }

  // The edges of the screen, and the log once per position.
  zan::settings_set_feature_flag(zan::FeatureFlag::effects_placed, true);
  zan::g_ws_battle = true;
  doubles::cursor_up = doubles::cursor_found = true;
  struct Position {
    int x, y, pan, gain;
    const char* line;
  };
  const Position positions[] = {
      {240, 100, 900, 1000, "sound: source (240, 100) pan +0.90 gain 1.00\n"},
      {240, 100, 900, 1000, ""},
      {0, 0, -900, 800, "sound: source (0, 0) pan -0.90 gain 0.80\n"},
      {120, 40, 0, 900, "sound: source (120, 40) pan +0.00 gain 0.90\n"},
      {120, 80, 0, 1000, "sound: source (120, 80) pan +0.00 gain 1.00\n"},
      {120, 80, 0, 1000, ""},
      {300, 200, 900, 1000, "sound: source (300, 200) pan +0.90 gain 1.00\n"},
  };
  for (const Position& p : positions) {
    doubles::cursor_x = p.x, doubles::cursor_y = p.y;
    testing::internal::CaptureStderr();
    zan::sound_place_frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), p.line) << p.x << "," << p.y;
    EXPECT_EQ(g_apu_placement_pan, p.pan) << p.x << "," << p.y;
    EXPECT_EQ(g_apu_placement_gain, p.gain) << p.x << "," << p.y;
  }
  apu_set_placement(0, 0.0f, 1.0f);
  set_current_bus(nullptr);
}

}  // namespace
