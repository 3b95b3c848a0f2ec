// The game layer's two sound features: the loader of the HD instrument bank
// with its instrument maps, and sound placement, which pans and attenuates
// the game's sound effects by where the action is on screen.
//
// The bank is looked for at ZAN_HD_BANK, beside the program
// ("hd_instruments.bank") and at "build/hd_instruments.bank"; ZAN_HD_SAMPLE_MAP
// and ZAN_HD_PSG_MAP name text files merged over the built-in maps, and
// ZAN_HD_PSG=0 leaves the tone channels to the console.
#pragma once
#include <cstdint>
#include <string>

namespace zan {

// Loads the bank and its maps once per process; true when they are loaded.
// The first attempt's outcome is kept: a failure is not retried.
bool hd_audio_ensure_loaded();
// Finds, installs and reports the bank and maps; every failure prints one
// line that ends "HD plays as HQ stereo".
bool hd_audio_load();

// Once a frame from the frame hook: places the sound effects at the map
// cursor, the unit of the pending action or the acting unit while the
// battle view shows (flag `effects_placed`), else turns placement off. The
// first call also applies ZAN_MUSIC_QUALITY.
void sound_place_frame();
// What sound placement reads of the game: the game layer's unit and cursor
// readers, unless a test gives its own (null puts them back).
struct SoundPlaceReaders {
  bool (*map_cursor_shown)();
  bool (*cursor_screen_pos)(int* x, int* y);
  bool (*action_pending)();
  uint32_t (*battle_entry_for_unit)(uint32_t unit);
  bool (*entry_screen_pos)(uint32_t entry, int* x, int* y);
  uint32_t (*acting_unit_entry)();
};
void set_sound_place_readers(const SoundPlaceReaders* readers);

// One line of a sample map file ("%x %d %d %f %f %x %d %f %f %d": sample,
// bank, program, transpose, gain dB, song, fixed key, intro seconds, intro
// gain dB, intro fade) or of a PSG map file ("%x %d %d %d %f %f": song,
// channel, bank, program, transpose, gain dB).
struct HdSampleLine {
  uint32_t sample = 0;
  int32_t bank = 0;
  int32_t program = 0;  // negative leaves the sample to the HQ render
  float transpose = 0;
  float gain = 0;
  uint32_t song = 0;
  int32_t fixed_key = -1;
  float roll_rate = 0;
  float accent = 0.7f;
  float intro_seconds = 0;
  float intro_gain = 0;
  bool intro_fade = false;
};
struct HdPsgLine {
  uint32_t song = 0;
  int32_t channel = 0;
  int32_t bank = 0;
  int32_t program = 0;
  float transpose = 0;
  float gain = 0;
};
// False when the line does not hold the fields it needs (five for a sample
// line, all six for a PSG line).
bool parse_hd_sample_line(const char* line, HdSampleLine& out);
bool parse_hd_psg_line(const char* line, HdPsgLine& out);

}  // namespace zan
