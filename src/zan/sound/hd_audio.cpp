// The HD audio loader (bank, built-in and user instrument maps, install) and
// sound placement (the sound effects follow the cursor or the acting unit).
#include "zan/sound/hd_audio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "console/apu.h"
#include "console/bus.h"
#include "console/hd_bank.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/battle_view.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"

namespace zan {

namespace {

// The built-in sample map without its addresses (those are the release's:
// rel::kHdSampleWaves and rel::kHdSampleSongs, row by row).
struct SampleRowValues {
  int32_t bank, program;
  float transpose, gain;
  int32_t fixed_key;
  float roll_rate;
  float intro_seconds, intro_gain;
  bool intro_fade;
};
constexpr SampleRowValues kSampleRows[21] = {
    {0, 57, 3.97f, 0, -1, 0, 0, 0, false},    {0, 70, -20.06f, 0, -1, 0, 0, 0, false},
    {0, 69, 3.97f, 0, -1, 0, 0, 0, false},    {0, 47, 13, 0, -1, 0, 0, 0, false},
    {0, 47, 13, 0, -1, 0, 0, 0, false},       {0, 47, 15, 0, -1, 0, 0, 0, false},
    {0, 47, 25, 0, -1, 0, 0, 0, false},       {0, 47, 13, 0, -1, 0, 7.2f, -40, true},
    {0, -1, 4.1f, 0, -1, 0, 0, 0, false},     {0, 14, 0, -4, -1, 0, 0, 0, false},
    {0, 32, 0, 0, -1, 0, 0, 0, false},        {0, 73, 20.3f, 0, -1, 0, 0, 0, false},
    {0, 49, 20, 0, -1, 0, 0, 0, false},       {0, 48, 8, 0, -1, 0, 0, 0, false},
    {0, 47, -12, 0, -1, 0, 0, 0, false},      {0, 47, 0, 0, -1, 0, 0, 0, false},
    {128, 48, 0, -1.94f, 57, 0, 0, 0, false}, {128, 48, 0, -1.94f, 59, 0, 0, 0, false},
    {128, 48, 0, -1.94f, 57, 0, 0, 0, false}, {128, 48, 0, -1.94f, 38, 0, 0, 0, false},
    {128, 48, 0, -1.94f, 38, 16, 0, 0, false},
};

// The programs of square 1, square 2 and the wave channel for each song of
// rel::kHdPsgSongs; -1 = no row.
constexpr int16_t kPsgPrograms[32][3] = {
    {48, 48, 45}, {73, 68, 48}, {60, 60, 45}, {60, 60, 48}, {69, 48, 45}, {73, 68, 48}, {48, 48, 45}, {48, 73, 45},
    {48, 46, 73}, {73, 72, 48}, {60, 60, 42}, {69, 48, 48}, {48, 69, 46}, {45, 45, 48}, {69, 48, 48}, {48, 48, 42},
    {60, 73, 48}, {60, 42, 45}, {52, 52, 43}, {45, 45, 43}, {46, 46, 42}, {73, 73, 48}, {48, 48, 45}, {69, 69, 43},
    {68, 68, 42}, {45, 45, 48}, {69, 69, 42}, {46, 46, -1}, {46, 46, 43}, {46, 46, 43}, {8, 8, 48},   {56, 60, 47},
};

std::vector<HdSampleLine> builtin_sample_lines() {
  std::vector<HdSampleLine> rows;
  for (size_t i = 0; i < 21; ++i) {
    const SampleRowValues& v = kSampleRows[i];
    HdSampleLine row;
    row.sample = rel::kHdSampleWaves[i];
    row.bank = v.bank;
    row.program = v.program;
    row.transpose = v.transpose;
    row.gain = v.gain;
    row.song = rel::kHdSampleSongs[i];
    row.fixed_key = v.fixed_key;
    row.roll_rate = v.roll_rate;
    row.intro_seconds = v.intro_seconds;
    row.intro_gain = v.intro_gain;
    row.intro_fade = v.intro_fade;
    rows.push_back(row);
  }
  return rows;
}

std::vector<HdPsgLine> builtin_psg_lines() {
  std::vector<HdPsgLine> rows;
  for (size_t s = 0; s < 32; ++s) {
    for (int c = 0; c < 3; ++c) {
      if (kPsgPrograms[s][c] < 0) continue;
      rows.push_back(HdPsgLine{rel::kHdPsgSongs[s], c, 0, kPsgPrograms[s][c], c == 2 ? -12.0f : 0.0f, 0.0f});
    }
  }
  return rows;
}

// No bank this loader is meant for comes near a GiB (a full set of
// recorded instruments is tens of MiB); its counts are 32-bit, so the
// format alone would allow files of hundreds of GiB, which would be read
// into memory twice over (the bytes and the parsed frames).
constexpr platform::SizeBound kBankBound{"instrument bank", uint64_t{1} << 30};
// A map holds a line per sample or tone channel of the game's songs (the
// built-in maps have 21 and 95); 4096 lines of the longest line read are
// far more than it can name.
constexpr platform::SizeBound kMapBound{"instrument map", 4096 * 256};

// Says why a file the loader looked for was not read, when it is there
// but is no regular file or is too large for its kind; silent when it
// cannot be opened at all (the callers' own lines cover that).
void tell_refused(const std::string& path, const std::string& reason, const char* what) {
  if (platform::is_refusal(reason))
    std::fprintf(stderr, "hd_audio: %s is %s; not read as %s\n", path.c_str(), reason.c_str(), what);
}

// Each line of a map file, at most 255 characters of it; the rest of a
// longer line is skipped. False when the file cannot be read: it is opened
// without blocking and read only when it is a regular file within the
// bound.
template <typename Each>
bool for_each_line(const char* path, const char* what, Each each) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!platform::read_regular_file(path, kMapBound, &bytes, &reason)) {
    tell_refused(path, reason, what);
    return false;
  }
  char line[256];
  size_t n = 0;
  for (const uint8_t c : bytes) {
    if (c == '\n') {
      line[n] = '\0';
      each(static_cast<const char*>(line));
      n = 0;
    } else if (n < 255) {
      line[n++] = static_cast<char>(c);
    }
  }
  if (n > 0) {
    line[n] = '\0';
    each(static_cast<const char*>(line));
  }
  return true;
}

// The whole file, when it can be read completely (an empty file reads as
// nothing, and the bank check then says it is too short). Opened without
// blocking and only read when it is a regular file within the bound.
bool read_bank_file(const std::string& path, std::vector<uint8_t>& bytes) {
  std::string reason;
  if (platform::read_regular_file(path, kBankBound, &bytes, &reason)) return true;
  tell_refused(path, reason, "the instrument bank");
  return false;
}

std::mutex g_load_mutex;
int g_load_state = 0;  // 0 not tried, 1 loaded, -1 failed

uint32_t pending_action_unit() {
  const gba::GbaBus* bus = current_bus();
  if (bus == nullptr) return 0;
  const uint8_t* p = bus->ewram + rel::kPendingActionUnitEwram;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool parse_hd_sample_line(const char* line, HdSampleLine& out) {
  HdSampleLine row;
  unsigned sample = 0, song = 0;
  int fade = 0;
  const int n = std::sscanf(line, "%x %d %d %f %f %x %d %f %f %d", &sample, &row.bank, &row.program, &row.transpose,
                            &row.gain, &song, &row.fixed_key, &row.intro_seconds, &row.intro_gain, &fade);
  if (n < 5) return false;
  // Fields that did not convert keep their defaults.
  row.sample = sample;
  row.song = n >= 6 ? song : 0;
  if (n < 7) row.fixed_key = -1;
  if (n < 8) row.intro_seconds = 0;
  if (n < 9) row.intro_gain = 0;
  row.intro_fade = n >= 10 && fade != 0;
  out = row;
  return true;
}

bool parse_hd_psg_line(const char* line, HdPsgLine& out) {
  HdPsgLine row;
  unsigned song = 0;
  if (std::sscanf(line, "%x %d %d %d %f %f", &song, &row.channel, &row.bank, &row.program, &row.transpose,
                  &row.gain) != 6)
    return false;
  row.song = song;
  out = row;
  return true;
}

bool hd_audio_load() {
  // 1-2. The first candidate that reads completely is the bank.
  std::vector<std::string> candidates;
  if (const char* v = env_text("ZAN_HD_BANK"); v && *v) candidates.push_back(v);
  const std::string program = platform::own_program_path();
  if (const size_t slash = program.find_last_of("/\\"); slash != std::string::npos)
    candidates.push_back(program.substr(0, slash + 1) + "hd_instruments.bank");
  candidates.push_back("build/hd_instruments.bank");
  std::vector<uint8_t> bytes;
  std::string path, tried;
  for (const std::string& c : candidates) {
    if (read_bank_file(c, bytes)) {
      path = c;
      break;
    }
    if (!tried.empty()) tried += ", ";
    tried += c;
  }
  if (path.empty()) {
    std::fprintf(stderr, "hd_audio: no instrument bank (%s): HD plays as HQ stereo\n", tried.c_str());
    return false;
  }
  std::string error;
  if (!gba::hd_bank_install(bytes.data(), bytes.size(), error)) {
    std::fprintf(stderr, "hd_audio: %s is not a usable bank (%s): HD plays as HQ stereo\n", path.c_str(),
                 error.c_str());
    return false;
  }
  const std::shared_ptr<const gba::HdBank> bank = gba::hd_bank_current();
  if (!bank || bank->instruments.empty()) {
    std::fprintf(stderr, "hd_audio: %s loaded no instruments: HD plays as HQ stereo\n", path.c_str());
    return false;
  }

  // 6. Sample map: file lines replace the rows of their sample and song.
  std::vector<HdSampleLine> samples = builtin_sample_lines();
  if (const char* file = env_text("ZAN_HD_SAMPLE_MAP")) {
    int accepted = 0;
    const bool opened = for_each_line(file, "ZAN_HD_SAMPLE_MAP", [&](const char* line) {
      HdSampleLine row;
      if (!parse_hd_sample_line(line, row)) return;
      ++accepted;
      bool replaced = false;
      for (HdSampleLine& r : samples) {
        if (r.sample == row.sample && r.song == row.song) {
          r = row;
          replaced = true;
        }
      }
      if (!replaced) samples.push_back(row);
    });
    if (opened)
      std::fprintf(stderr, "hd_audio: %d sample rows from %s\n", accepted, file);
    else
      std::fprintf(stderr, "hd_audio: ZAN_HD_SAMPLE_MAP %s not readable\n", file);
  }
  std::vector<gba::HdSampleMapRow> sample_rows;
  for (const HdSampleLine& r : samples) {
    gba::HdSampleMapRow row;
    row.sample = r.sample;
    if (r.program < 0) {
      row.instrument = -1;
    } else {
      const uint32_t found = bank->find_instrument(static_cast<uint32_t>(r.bank), static_cast<uint32_t>(r.program));
      if (found == gba::HdBank::kNone || r.bank < 0) {
        std::fprintf(stderr, "hd_audio: sample 0x%08X: no instrument %d:%d in the bank, skipped\n", r.sample, r.bank,
                     r.program);
        continue;
      }
      row.instrument = static_cast<int32_t>(found);
    }
    row.transpose = r.transpose;
    row.gain = r.gain;
    row.fixed_key = r.fixed_key;
    row.roll_rate = r.roll_rate;
    row.accent = r.accent;
    row.intro_seconds = r.intro_seconds;
    row.intro_gain = r.intro_gain;
    row.intro_fade = r.intro_fade;
    row.song = r.song;
    sample_rows.push_back(row);
  }

  // 8. PSG map: the file's rows, then the built-in rows of the songs and
  // channels the file leaves alone.
  std::vector<HdPsgLine> psg;
  if (const char* file = env_text("ZAN_HD_PSG_MAP")) {
    const bool opened = for_each_line(file, "ZAN_HD_PSG_MAP", [&](const char* line) {
      HdPsgLine row;
      if (parse_hd_psg_line(line, row)) psg.push_back(row);
    });
    if (opened)
      std::fprintf(stderr, "hd_audio: %zu PSG rows from %s\n", psg.size(), file);
    else
      std::fprintf(stderr, "hd_audio: ZAN_HD_PSG_MAP %s not readable\n", file);
  }
  const size_t from_file = psg.size();
  for (const HdPsgLine& b : builtin_psg_lines()) {
    bool taken = false;
    for (size_t i = 0; i < from_file && !taken; ++i) taken = psg[i].song == b.song && psg[i].channel == b.channel;
    if (!taken) psg.push_back(b);
  }
  std::vector<gba::HdPsgMapRow> psg_rows;
  const char* psg_switch = env_text("ZAN_HD_PSG");
  if (psg_switch == nullptr || psg_switch[0] != '0') {
    for (const HdPsgLine& r : psg) {
      const uint32_t found = bank->find_instrument(static_cast<uint32_t>(r.bank), static_cast<uint32_t>(r.program));
      if (found == gba::HdBank::kNone || r.bank < 0 || r.program < 0) {
        std::fprintf(stderr, "hd_audio: song 0x%08X channel %d: no instrument %d:%d in the bank, skipped\n", r.song,
                     r.channel, r.bank, r.program);
        continue;
      }
      psg_rows.push_back(gba::HdPsgMapRow{r.song, r.channel, static_cast<int32_t>(found), r.transpose, r.gain});
    }
  }

  gba::hd_maps_install(sample_rows, psg_rows);
  std::fprintf(stderr, "hd_audio: %s, %zu instruments; %zu of %zu samples, %zu of %zu PSG channels mapped\n",
               path.c_str(), bank->instruments.size(), sample_rows.size(), samples.size(), psg_rows.size(),
               psg.size());
  return true;
}

bool hd_audio_ensure_loaded() {
  std::lock_guard<std::mutex> lock(g_load_mutex);
  if (g_load_state == 0) {
    g_load_state = hd_audio_load() ? 1 : -1;
    std::fflush(stderr);
  }
  return g_load_state > 0;
}

namespace {
constexpr SoundPlaceReaders kGameReaders = {map_cursor_shown,      cursor_screen_pos, action_pending,
                                            battle_entry_for_unit, entry_screen_pos,  acting_unit_entry};
const SoundPlaceReaders* g_readers = &kGameReaders;
}  // namespace

void set_sound_place_readers(const SoundPlaceReaders* readers) { g_readers = readers ? readers : &kGameReaders; }

void sound_place_frame() {
  static bool first = true;
  if (first) {
    first = false;
    if (const char* q = env_text("ZAN_MUSIC_QUALITY"); q && *q)
      settings_set_music_quality(static_cast<uint32_t>(std::atoi(q)));
  }
  int x = 0, y = 0;
  bool have = false;
  if (feature_flag(FeatureFlag::effects_placed) && ws_battle_view_now()) {
    const SoundPlaceReaders& r = *g_readers;
    if (r.map_cursor_shown())
      have = r.cursor_screen_pos(&x, &y);
    else if (r.action_pending())
      have = r.entry_screen_pos(r.battle_entry_for_unit(pending_action_unit()), &x, &y);
    if (!have) have = r.entry_screen_pos(r.acting_unit_entry(), &x, &y);
  }
  if (!have) {
    apu_set_placement(0, 0.0f, 1.0f);
    return;
  }
  const float pan = std::fmin(std::fmax((x - 120) / 96.0f, -1.0f), 1.0f) * 0.9f;
  const float gain = 1.0f - std::fmin(std::fmax((80 - y) / 80.0f, 0.0f), 1.0f) * 0.2f;
  apu_set_placement(1, pan, gain);
  static const bool log = env_text("ZAN_SOUND_LOG") != nullptr;
  static int logged_x = -9999, logged_y = -9999;
  if (log && (x != logged_x || y != logged_y)) {
    std::fprintf(stderr, "sound: source (%d, %d) pan %+.2f gain %.2f\n", x, y, pan, gain);
    logged_x = x;
    logged_y = y;
  }
}

}  // namespace zan
