// Reading and checking a "GBHD" instrument bank, the zone search, and the
// process-wide install slot.
#include "console/hd_bank.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "console/le_bytes.h"

namespace gba {

namespace {

constexpr uint32_t kMagic = 0x44484247;  // "GBHD"
constexpr size_t kHeaderBytes = 20;
constexpr size_t kInstrumentBytes = 48;
constexpr size_t kZoneBytes = 40;

// Copies the bit pattern as it is, so the result can be NaN or infinite; `load` tests each float
// with isfinite before accepting its record.
float f32_at(const uint8_t* p) {
  const uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The mutex guards the other three members; the generation counter stays outside so that it can be
// polled without locking.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<const HdBank> bank;
  std::vector<HdSampleMapRow> sample_map;
  std::vector<HdPsgMapRow> psg_map;
};

Slot& slot() {
  static Slot s;
  return s;
}

std::atomic<int> g_generation{0};

}  // namespace

bool HdBank::load(const uint8_t* bytes, size_t size, std::string& error) {
  instruments.clear();
  zones.clear();
  frames.clear();
  // A check can fail after some records are already stored, so everything is cleared again and no
  // half-read bank is left behind.
  const auto fail = [&](const std::string& message) {
    instruments.clear();
    zones.clear();
    frames.clear();
    error = "hd bank: " + message;
    return false;
  };
  if (bytes == nullptr || size < kHeaderBytes) return fail("file too short");
  if (le32(bytes) != kMagic) return fail("bad magic");
  const uint32_t version = le32(bytes + 4);
  if (version != 1) return fail("unsupported version " + std::to_string(version));
  const uint32_t instrument_count = le32(bytes + 8);
  const uint32_t zone_count = le32(bytes + 12);
  const uint32_t frame_count = le32(bytes + 16);
  if (instrument_count == 0) return fail("no instruments");
  // In 64 bits: crafted counts must not wrap around to the file's size.
  const uint64_t expected = kHeaderBytes + kInstrumentBytes * static_cast<uint64_t>(instrument_count) +
                            kZoneBytes * static_cast<uint64_t>(zone_count) + 2 * static_cast<uint64_t>(frame_count);
  // Exact equality keeps every later read through `p` inside the buffer and bounds the resizes by
  // the real file size. One instrument, one zone and 100 frames need 20 + 48 + 40 + 200 = 308
  // bytes.
  if (expected != size)
    return fail("size " + std::to_string(size) + " != " + std::to_string(expected) + " the counts imply");

  instruments.resize(instrument_count);
  const uint8_t* p = bytes + kHeaderBytes;
  for (uint32_t i = 0; i < instrument_count; ++i, p += kInstrumentBytes) {
    HdInstrument& in = instruments[i];
    in.bank = le16(p);
    in.program = le16(p + 2);
    in.first_zone = le32(p + 4);
    in.zone_count = le32(p + 8);
    in.rms = f32_at(p + 12);
    const char* name = reinterpret_cast<const char*>(p + 16);
    // The name field is 32 bytes and needs no terminator when full.
    in.name.assign(name, strnlen(name, 32));
    const std::string prefix = "instrument " + std::to_string(i) + ": ";
    // Subtracting avoids the overflow that `first_zone + zone_count` could have. With 10 zones in
    // the file, first zone 8 and count 3, 10 - 8 = 2 is less than 3 and the bank is refused.
    // `find_zones` indexes `zones` without a check because of this.
    if (in.zone_count == 0 || in.first_zone > zone_count || zone_count - in.first_zone < in.zone_count)
      return fail(prefix + "zones out of range");
    if (!std::isfinite(in.rms) || !(in.rms > 0.0f)) return fail(prefix + "bad rms");
  }

  zones.resize(zone_count);
  for (uint32_t z = 0; z < zone_count; ++z, p += kZoneBytes) {
    HdZone& zone = zones[z];
    zone.key_low = p[0];
    zone.key_high = p[1];
    zone.velocity_low = p[2];
    zone.velocity_high = p[3];
    zone.root_key = f32_at(p + 4);
    zone.sample_rate = le32(p + 8);
    zone.first_frame = le32(p + 12);
    zone.frame_count = le32(p + 16);
    zone.loop_start = le32(p + 20);
    zone.loop_end = le32(p + 24);
    zone.loop_mode = p[28];
    zone.pan = f32_at(p + 32);
    zone.gain = f32_at(p + 36);
    const std::string prefix = "zone " + std::to_string(z) + ": ";
    if (zone.key_high < zone.key_low || zone.key_high > 127 || zone.velocity_high < zone.velocity_low ||
        zone.velocity_high > 127)
      return fail(prefix + "bad key / velocity range");
    if (!std::isfinite(zone.root_key) || zone.root_key < -128.0f || zone.root_key > 256.0f)
      return fail(prefix + "bad root");
    if (zone.sample_rate < 1000 || zone.sample_rate > 384000) return fail(prefix + "bad rate");
    if (zone.frame_count < 2 || zone.first_frame > frame_count || frame_count - zone.first_frame < zone.frame_count)
      return fail(prefix + "frames out of range");
    if (zone.loop_mode != 0 && zone.loop_mode != 1 && zone.loop_mode != 3) return fail(prefix + "bad loop mode");
    // The loop end is exclusive, so it may equal the frame count. With loop mode 0 the loop fields
    // are stored unchecked.
    if (zone.loop_mode != 0 && (zone.loop_end <= zone.loop_start || zone.loop_end > zone.frame_count))
      return fail(prefix + "bad loop");
    if (!std::isfinite(zone.pan) || zone.pan < -1.0f || zone.pan > 1.0f) return fail(prefix + "bad pan");
    if (!std::isfinite(zone.gain) || zone.gain < 0.0f || zone.gain > 16.0f) return fail(prefix + "bad gain");
  }

  frames.resize(frame_count);
  for (uint32_t f = 0; f < frame_count; ++f, p += 2) frames[f] = static_cast<int16_t>(le16(p));
  error.clear();
  return true;
}

uint32_t HdBank::find_instrument(uint32_t bank, uint32_t program) const {
  for (size_t i = 0; i < instruments.size(); ++i)
    if (instruments[i].bank == bank && instruments[i].program == program) return static_cast<uint32_t>(i);
  return kNone;
}

// An index outside `instruments` gives 0 zones, which covers both -1 and `kNone`. Key and velocity
// are clamped to 0..127 first. Matches come out in file order, and those beyond `max` are dropped.
int HdBank::find_zones(int64_t instrument, int key, int velocity, uint32_t* out, int max) const {
  if (instrument < 0 || static_cast<uint64_t>(instrument) >= instruments.size() || out == nullptr || max <= 0)
    return 0;
  const HdInstrument& in = instruments[static_cast<size_t>(instrument)];
  key = std::clamp(key, 0, 127);
  velocity = std::clamp(velocity, 0, 127);
  const auto search = [&](int k) {
    int n = 0;
    for (uint32_t z = in.first_zone; z < in.first_zone + in.zone_count && n < max; ++z) {
      const HdZone& zone = zones[z];
      if (k >= zone.key_low && k <= zone.key_high && velocity >= zone.velocity_low && velocity <= zone.velocity_high)
        out[n++] = z;
    }
    return n;
  };
  // Only the key is relaxed, never the velocity. With zones for keys 40-55 and 64-70 that both
  // take the velocity, key 60 finds nothing up to distance 3; at distance 4 key 56 fails and key
  // 64 matches.
  if (const int n = search(key)) return n;
  for (int d = 1; d <= 24; ++d) {
    if (key - d >= 0)
      if (const int n = search(key - d)) return n;
    if (key + d <= 127)
      if (const int n = search(key + d)) return n;
  }
  return 0;
}

// Not recursive: a thread that holds it must not call the install functions or `hd_bank_current`,
// which lock it themselves.
std::mutex& hd_sound_mutex() { return slot().mutex; }

int hd_generation() { return g_generation.load(std::memory_order_acquire); }

bool hd_bank_install(const uint8_t* bytes, size_t size, std::string& error) {
  auto bank = std::make_shared<HdBank>();
  // Parsing runs before the lock is taken, so a long load does not hold up other users of the
  // slot, and a failed one leaves the slot and the generation as they were.
  if (!bank->load(bytes, size, error)) return false;
  Slot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.bank = std::move(bank);
  // Raised after the bank is stored and still under the lock, so a reader that sees the new number
  // and then locks finds this bank or a later one.
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

std::shared_ptr<const HdBank> hd_bank_current() {
  Slot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.bank;
}

// Replaces both maps under one lock, so no reader that locks sees rows of two installs mixed. The
// bank stays, and empty vectors clear the maps.
void hd_maps_install(const std::vector<HdSampleMapRow>& sample_rows, const std::vector<HdPsgMapRow>& psg_rows) {
  Slot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sample_map = sample_rows;
  s.psg_map = psg_rows;
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

// Takes no lock itself. Holding the mutex across the call keeps the bank and both maps from
// changing between the copies; the bank is shared, the rows are duplicated.
HdInstalled hd_installed_locked() {
  const Slot& s = slot();
  return HdInstalled{s.bank, s.sample_map, s.psg_map};
}

}  // namespace gba
