// The HD instrument bank: recorded instruments with key and velocity zones
// over 16-bit sample frames, read from one "GBHD" file and checked field by
// field, and the process-wide slot where the game layer installs one bank
// and the two instrument maps for the sound unit to pick up at its next
// mixing tick.
//
// File layout (little-endian): a 20-byte header ("GBHD", version 1,
// instrument count I >= 1, zone count Z, frame count F), I instrument
// records of 48 bytes, Z zone records of 40 bytes and F signed 16-bit mono
// frames; nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gba {

struct HdInstrument {
  uint16_t bank = 0;
  uint16_t program = 0;
  uint32_t first_zone = 0;
  uint32_t zone_count = 0;
  float rms = 0;  // kept with the instrument; the renderer measures zones itself
  std::string name;
};

struct HdZone {
  uint8_t key_low = 0, key_high = 0;
  uint8_t velocity_low = 0, velocity_high = 0;
  float root_key = 60;  // MIDI key of the recording, fractional
  uint32_t sample_rate = 0;
  uint32_t first_frame = 0;
  uint32_t frame_count = 0;
  uint32_t loop_start = 0;  // frame index within the zone
  uint32_t loop_end = 0;    // exclusive
  uint8_t loop_mode = 0;    // 0 none, 1 and 3 loop
  float pan = 0;            // -1 left .. 1 right
  float gain = 1;           // linear
};

class HdBank {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // Parses and checks a whole file. On failure the bank is left empty and
  // `error` holds "hd bank: " and the first problem found.
  bool load(const uint8_t* bytes, size_t size, std::string& error);
  // The first instrument with that bank and program, or kNone.
  uint32_t find_instrument(uint32_t bank, uint32_t program) const;
  // Up to max indexes into `zones` of the instrument's zones that hold the
  // key and velocity; when the exact key has none, the nearest key within
  // 24 that has any (the lower one first at equal distance).
  int find_zones(int64_t instrument, int key, int velocity, uint32_t* out, int max) const;

  std::vector<HdInstrument> instruments;
  std::vector<HdZone> zones;
  std::vector<int16_t> frames;
};

// One row of the HD sample map: a game sample (its wave header) played from
// a bank instrument.
struct HdSampleMapRow {
  uint32_t sample = 0;      // guest address of the wave header
  int32_t instrument = -1;  // index into the bank; -1 leaves the sample to the HQ render
  float transpose = 0;      // semitones
  float gain = 0;           // dB
  int32_t fixed_key = -1;   // -1 derives the key from the pitch
  float roll_rate = 0;      // hits per second, 0 = a plain note
  float accent = 0.7f;      // gain of every second roll hit
  float intro_seconds = 0;
  float intro_gain = 0;  // dB
  bool intro_fade = false;
  uint32_t song = 0;  // song header the row is for, 0 = every song
};

// One row of the HD PSG map: a melodic tone channel of one song played from
// a bank instrument.
struct HdPsgMapRow {
  uint32_t song = 0;
  int32_t channel = 0;  // 0 square 1, 1 square 2, 2 wave
  int32_t instrument = 0;
  float transpose = 0;  // semitones
  float gain = 0;       // dB
};

// What a sound unit takes from the process-wide slot.
struct HdInstalled {
  std::shared_ptr<const HdBank> bank;
  std::vector<HdSampleMapRow> sample_map;
  std::vector<HdPsgMapRow> psg_map;
};

// The sound mutex: guards the installed bank and maps.
std::mutex& hd_sound_mutex();
// Incremented by every install; read without the mutex.
int hd_generation();

// Loads a bank from a file's bytes; on success it becomes the current bank.
// On failure nothing process-wide changes and `error` says why.
bool hd_bank_install(const uint8_t* bytes, size_t size, std::string& error);
// The current bank (null before any install). A holder keeps it alive past
// a later install.
std::shared_ptr<const HdBank> hd_bank_current();
void hd_maps_install(const std::vector<HdSampleMapRow>& sample_rows, const std::vector<HdPsgMapRow>& psg_rows);
// A copy of the installed bank and maps; the caller holds hd_sound_mutex().
HdInstalled hd_installed_locked();

}  // namespace gba
