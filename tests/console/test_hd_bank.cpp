// The "GBHD" instrument bank: reading a bank written from the file layout,
// every refusal with its text, the zone search, the process-wide install
// slot, and random damage that must never get past the checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "console/hd_bank.h"
#include "support/hd_bank_writer.h"

namespace {

using gba::HdBank;
using hd_bank_writer::Instrument;
using hd_bank_writer::put_f32;
using hd_bank_writer::put_u32;
using hd_bank_writer::Zone;
using hd_bank_writer::zone_offset;

// Two instruments: a sine over keys 0-63 and a looped saw over 64-127
// (program 5), and a one-zone instrument in bank 128.
std::vector<Instrument> two_instruments() {
  // The two instruments use three zones with 441 + 100 + 2 = 543 frames, and the tests below count
  // on these numbers. Zones and frames lie in arrays shared by the whole bank, so the saw starts
  // at frame 441 and the second instrument at zone 2.
  Instrument a;
  a.program = 5;
  a.name = "piano";
  Zone sine;
  sine.key_high = 63;
  sine.root_key = 57.5f;
  sine.sample_rate = 44100;
  sine.frames = hd_bank_writer::sine_frames(441, 100.0, 44100, 20000);
  Zone saw;
  saw.key_low = 64;
  saw.velocity_low = 10;
  saw.velocity_high = 90;
  saw.sample_rate = 22050;
  saw.frames = hd_bank_writer::saw_frames(100, 25, 8000);
  saw.loop_mode = 1;
  // Loop points count from the zone's own first frame and the end is exclusive, so 100 is the
  // largest end a 100-frame zone allows.
  saw.loop_start = 50;
  saw.loop_end = 100;
  saw.pan = -0.5f;
  saw.gain = 2.0f;
  a.zones = {sine, saw};
  Instrument b;
  b.bank = 128;
  b.program = 48;
  b.rms = 0.25f;
  b.name = std::string(40, 'x');  // longer than the 32-byte field
  Zone one;
  one.frames = hd_bank_writer::constant_frames(2, 100);
  b.zones = {one};
  return {a, b};
}

TEST(HdBank, ReadsAWrittenBank) {
  const std::vector<uint8_t> bytes = hd_bank_writer::write_bank(two_instruments());
  HdBank bank;
  // Preset to show that a successful load clears the message.
  std::string error = "stale";
  ASSERT_TRUE(bank.load(bytes.data(), bytes.size(), error)) << error;
  EXPECT_EQ(error, "");
  ASSERT_EQ(bank.instruments.size(), 2u);
  ASSERT_EQ(bank.zones.size(), 3u);
  ASSERT_EQ(bank.frames.size(), 543u);
  EXPECT_EQ(bank.instruments[0].name, "piano");
  EXPECT_EQ(bank.instruments[1].name, std::string(32, 'x'));
  EXPECT_EQ(bank.instruments[1].bank, 128);
  EXPECT_EQ(bank.instruments[1].first_zone, 2u);
  EXPECT_FLOAT_EQ(bank.instruments[1].rms, 0.25f);
  const gba::HdZone& saw = bank.zones[1];
  EXPECT_EQ(saw.key_low, 64);
  EXPECT_EQ(saw.velocity_high, 90);
  EXPECT_EQ(saw.sample_rate, 22050u);
  EXPECT_EQ(saw.first_frame, 441u);
  EXPECT_EQ(saw.loop_end, 100u);
  EXPECT_FLOAT_EQ(saw.pan, -0.5f);
  EXPECT_FLOAT_EQ(bank.zones[0].root_key, 57.5f);
  EXPECT_EQ(bank.frames[441], -8000) << "the saw's first frame";
  EXPECT_EQ(bank.frames[0], 0);
  EXPECT_EQ(bank.frames[11], static_cast<int16_t>(std::lround(20000 * std::sin(2 * 3.14159265358979 * 100 * 11 / 44100))));
  // Bank and program must both match: program 48 exists in bank 128 but is not found in bank 0. A
  // miss gives 0xFFFFFFFF rather than 0, since 0 is a valid index.
  EXPECT_EQ(bank.find_instrument(0, 5), 0u);
  EXPECT_EQ(bank.find_instrument(128, 48), 1u);
  EXPECT_EQ(bank.find_instrument(0, 48), HdBank::kNone);
  EXPECT_EQ(bank.find_instrument(7, 5), 0xFFFFFFFFu);
}

// Each case damages its own copy of the valid bank and expects one exact message, or an empty one
// where the bank must still load. Some limits are pinned from both sides: loop end 100 passes, 101
// fails.
TEST(HdBank, RefusesEachBrokenFieldWithItsText) {
  const std::vector<uint8_t> good = hd_bank_writer::write_bank(two_instruments());
  const size_t n = good.size();
  // Instrument records take 48 bytes each from offset 20, so the second starts at 68; the zone
  // records follow them.
  const size_t z0 = zone_offset(2, 0), z1 = zone_offset(2, 1);
  // NaN compares false with any number, so a range test written as value < low || value > high
  // would let it through.
  const uint32_t nan_bits = 0x7FC00000;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;  // empty: the bank loads
  };
  // In an instrument record, + 4 is the first zone, + 8 the zone count and + 12 the rms. First
  // zone 2 with count 2 ends at 4, past the 3 zones; in the zone at z1, first frame 444 plus 100
  // frames ends at 544, past the 543. The implied size needs 64 bits, because in 32 bits the extra
  // 0x80000000 two-byte frames would vanish.
  const Case cases[] = {
      {"19 bytes", [](auto& b) { b.resize(19); }, "hd bank: file too short"},
      {"magic", [](auto& b) { b[3] = 'X'; }, "hd bank: bad magic"},
      {"version 2", [](auto& b) { put_u32(b, 4, 2); }, "hd bank: unsupported version 2"},
      {"no instruments", [](auto& b) { put_u32(b, 8, 0); }, "hd bank: no instruments"},
      {"a byte extra", [](auto& b) { b.push_back(0); },
       "hd bank: size " + std::to_string(n + 1) + " != " + std::to_string(n) + " the counts imply"},
      // 2^31 more frames add 2^32 bytes: the same size in 32 bits.
      {"counts that wrap", [](auto& b) { put_u32(b, 16, 543u + 0x80000000u); },
       "hd bank: size " + std::to_string(n) + " != " + std::to_string(n + 0x100000000ull) + " the counts imply"},
      {"zone count 0", [](auto& b) { put_u32(b, 20 + 8, 0); }, "hd bank: instrument 0: zones out of range"},
      {"first zone past the end", [](auto& b) { put_u32(b, 68 + 4, 4); }, "hd bank: instrument 1: zones out of range"},
      {"zones past the end", [](auto& b) { put_u32(b, 68 + 4, 2), put_u32(b, 68 + 8, 2); },
       "hd bank: instrument 1: zones out of range"},
      {"rms 0", [](auto& b) { put_f32(b, 20 + 12, 0.0f); }, "hd bank: instrument 0: bad rms"},
      {"rms nan", [&](auto& b) { put_u32(b, 68 + 12, nan_bits); }, "hd bank: instrument 1: bad rms"},
      {"keys 60..59", [&](auto& b) { b[z0] = 60, b[z0 + 1] = 59; }, "hd bank: zone 0: bad key / velocity range"},
      {"key 128", [&](auto& b) { b[z1 + 1] = 128; }, "hd bank: zone 1: bad key / velocity range"},
      {"velocity 91..90", [&](auto& b) { b[z1 + 2] = 91; }, "hd bank: zone 1: bad key / velocity range"},
      {"root 257", [&](auto& b) { put_f32(b, z0 + 4, 257.0f); }, "hd bank: zone 0: bad root"},
      {"root -128", [&](auto& b) { put_f32(b, z0 + 4, -128.0f); }, ""},
      {"rate 999", [&](auto& b) { put_u32(b, z0 + 8, 999); }, "hd bank: zone 0: bad rate"},
      {"rate 384001", [&](auto& b) { put_u32(b, z0 + 8, 384001); }, "hd bank: zone 0: bad rate"},
      {"one frame", [&](auto& b) { put_u32(b, z0 + 16, 1); }, "hd bank: zone 0: frames out of range"},
      {"frames past the end", [&](auto& b) { put_u32(b, z1 + 12, 444); }, "hd bank: zone 1: frames out of range"},
      {"loop mode 2", [&](auto& b) { b[z1 + 28] = 2; }, "hd bank: zone 1: bad loop mode"},
      {"loop mode 3", [&](auto& b) { b[z1 + 28] = 3; }, ""},
      {"mode 0 ignores its loop", [&](auto& b) { put_u32(b, z0 + 20, 900), put_u32(b, z0 + 24, 5); }, ""},
      {"loop end at the count", [&](auto& b) { put_u32(b, z1 + 24, 100); }, ""},
      {"loop end past the count", [&](auto& b) { put_u32(b, z1 + 24, 101); }, "hd bank: zone 1: bad loop"},
      {"empty loop", [&](auto& b) { put_u32(b, z1 + 20, 100); }, "hd bank: zone 1: bad loop"},
      {"pan 1.5", [&](auto& b) { put_f32(b, z1 + 32, 1.5f); }, "hd bank: zone 1: bad pan"},
      {"gain 17", [&](auto& b) { put_f32(b, z1 + 36, 17.0f); }, "hd bank: zone 1: bad gain"},
      {"gain nan", [&](auto& b) { put_u32(b, z0 + 36, nan_bits); }, "hd bank: zone 0: bad gain"},
      // The first failure in order wins: zone 0's rate before zone 1's pan.
      {"two faults", [&](auto& b) { put_u32(b, z0 + 8, 5), put_f32(b, z1 + 32, 9.0f); }, "hd bank: zone 0: bad rate"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    HdBank bank;
    // A bank that held instruments before is emptied by a failed load.
    std::string error;
    ASSERT_TRUE(bank.load(good.data(), good.size(), error));
    const bool ok = bank.load(bytes.data(), bytes.size(), error);
    EXPECT_EQ(ok, c.error.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (!ok) {
      EXPECT_TRUE(bank.instruments.empty() && bank.zones.empty() && bank.frames.empty()) << c.what;
    }
  }
  HdBank bank;
  std::string error;
  // A null pointer is refused even when the size claims 100 bytes.
  EXPECT_FALSE(bank.load(nullptr, 100, error));
  EXPECT_EQ(error, "hd bank: file too short");
}

// The search moves outward from the asked key, trying the lower key before the higher at equal
// distance and giving up beyond 24 keys. One-key zones at 60 and 66 leave a gap in which to test
// this.
TEST(HdBank, ZoneSearchTakesTheNearestKeyLowerFirst) {
  Instrument in;
  for (uint8_t key : {60, 66}) {
    Zone z;
    z.key_low = z.key_high = key;
    z.frames = hd_bank_writer::constant_frames(4, 1);
    in.zones.push_back(z);
  }
  Zone soft;  // a third zone at 60 for soft notes only
  soft.key_low = soft.key_high = 60;
  soft.velocity_high = 40;
  soft.frames = hd_bank_writer::constant_frames(4, 2);
  in.zones.push_back(soft);
  const std::vector<uint8_t> bytes = hd_bank_writer::write_bank({in});
  HdBank bank;
  std::string error;
  ASSERT_TRUE(bank.load(bytes.data(), bytes.size(), error));
  struct Case {
    int64_t instrument;
    int key, velocity, max;
    std::vector<uint32_t> zones;
  };
  // Zone 0 is key 60, zone 1 key 66 and zone 2 the soft zone at 60; matches on one key come back
  // in that order. Key -50 clamped to 0 still lies 60 keys from the nearest zone, so nothing is
  // found.
  const Case cases[] = {
      {0, 63, 100, 4, {0}},     // distance 3: 60 before 66
      {0, 64, 100, 4, {1}},     // 62 has none, 66 has
      {0, 60, 20, 4, {0, 2}},   // both velocity ranges hold 20
      {0, 60, 20, 1, {0}},      // stops at max
      {0, 60, 100, 0, {}},      // no room
      {0, 90, 100, 4, {1}},     // 24 keys away
      {0, 91, 100, 4, {}},      // 25 keys away
      {0, 10, 100, 4, {}},
      {0, -50, 500, 4, {}},     // clamped to key 0 and velocity 127
      {1, 60, 100, 4, {}},      // no such instrument
      {-1, 60, 100, 4, {}},
  };
  for (const Case& c : cases) {
    uint32_t out[4] = {99, 99, 99, 99};
    // The result is the number of indices written to out, so just the first n entries are
    // compared.
    const int n = bank.find_zones(c.instrument, c.key, c.velocity, out, c.max);
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.zones) << c.instrument << " " << c.key << " " << c.velocity;
  }
  EXPECT_EQ(bank.find_zones(0, 60, 100, nullptr, 4), 0);
}

// A successful install replaces the process-wide bank and raises a generation counter by which
// users can notice the change. A caller that took the old shared pointer keeps the old bank alive
// until it lets go.
TEST(HdBankInstall, TheSecondInstallIsCurrentWhileAHolderKeepsTheFirst) {
  std::vector<Instrument> first = two_instruments();
  std::vector<Instrument> second = two_instruments();
  // Dropping one instrument lets the instrument count tell the two banks apart.
  second.resize(1);
  const std::vector<uint8_t> a = hd_bank_writer::write_bank(first), b = hd_bank_writer::write_bank(second);
  // The counter belongs to the process and other tests may have raised it, so the checks are
  // relative to this value.
  const int generation = gba::hd_generation();
  std::string error;
  ASSERT_TRUE(gba::hd_bank_install(a.data(), a.size(), error)) << error;
  EXPECT_EQ(gba::hd_generation(), generation + 1);
  std::shared_ptr<const HdBank> holder = gba::hd_bank_current();
  ASSERT_TRUE(holder);
  // A weak pointer observes the first bank without owning it; once the second bank is installed,
  // holder is the first one's last owner.
  const std::weak_ptr<const HdBank> watch = holder;
  ASSERT_TRUE(gba::hd_bank_install(b.data(), b.size(), error));
  EXPECT_EQ(gba::hd_generation(), generation + 2);
  EXPECT_EQ(gba::hd_bank_current()->instruments.size(), 1u);
  EXPECT_EQ(holder->instruments.size(), 2u) << "the holder's bank is untouched";
  holder.reset();
  EXPECT_TRUE(watch.expired()) << "freed with its last holder";

  // A failed install changes nothing process-wide.
  std::vector<uint8_t> broken = a;
  // Offset 4 is the version field, so the bank is refused and neither the current bank nor the
  // counter may change.
  put_u32(broken, 4, 9);
  EXPECT_FALSE(gba::hd_bank_install(broken.data(), broken.size(), error));
  EXPECT_EQ(error, "hd bank: unsupported version 9");
  EXPECT_EQ(gba::hd_generation(), generation + 2);
  EXPECT_EQ(gba::hd_bank_current()->instruments.size(), 1u);

  gba::HdSampleMapRow row;
  row.sample = 0x08001234;
  row.instrument = 0;
  // Installing the maps raises the same counter as a bank does but leaves the installed bank in
  // place.
  gba::hd_maps_install({row}, {gba::HdPsgMapRow{0x08009000, 2, 0, -12.0f, 0.0f}});
  EXPECT_EQ(gba::hd_generation(), generation + 3);
  // The mutex is held while the bank and both maps are read together, so they belong to one state.
  // std::mutex must not be locked twice by one thread, so the guard comes after the install calls.
  std::lock_guard<std::mutex> lock(gba::hd_sound_mutex());
  const gba::HdInstalled installed = gba::hd_installed_locked();
  ASSERT_EQ(installed.sample_map.size(), 1u);
  EXPECT_EQ(installed.sample_map[0].sample, 0x08001234u);
  ASSERT_EQ(installed.psg_map.size(), 1u);
  EXPECT_EQ(installed.psg_map[0].channel, 2);
  EXPECT_EQ(installed.bank->instruments.size(), 1u);
}

// Random damage to a valid bank (bytes, counts, length) never reads outside
// the file, and whatever loads keeps every reference inside the bank.
TEST(HdBankFuzz, DamagedBanksLoadSafelyOrFailWithAText) {
  const std::vector<uint8_t> good = hd_bank_writer::write_bank(two_instruments());
  // A fixed seed makes a failure repeat with the same damage.
  std::mt19937 random(12345);
  int loaded = 0;
  for (int i = 0; i < 100000; ++i) {
    std::vector<uint8_t> bytes = good;
    // Kind 0 changes bytes anywhere, 1 bytes among the header and records, 2 whole aligned words
    // there and 3 the length. One kind holds for the whole round.
    const int kind = static_cast<int>(random() % 4);
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // Mostly the header and records, where the checks are.
      const size_t limit = kind == 0 ? bytes.size() : std::min<size_t>(bytes.size(), 20 + 48 * 2 + 40 * 3);
      // An earlier resize may have left no bytes, and random() % 0 is undefined.
      if (limit == 0) break;
      const size_t at = random() % limit;
      switch (kind) {
        case 0: case 1: bytes[at] = static_cast<uint8_t>(random()); break;
        // Four-byte fields start at multiples of four, so rounding down replaces one whole field,
        // such as a count or a first index.
        case 2: if (at + 4 <= bytes.size()) put_u32(bytes, at & ~size_t{3}, static_cast<uint32_t>(random())); break;
        default: bytes.resize(random() % (bytes.size() + 8), static_cast<uint8_t>(random())); break;
      }
    }
    HdBank bank;
    std::string error;
    if (!bank.load(bytes.data(), bytes.size(), error)) {
      ASSERT_EQ(error.rfind("hd bank: ", 0), 0u) << error;
      ASSERT_TRUE(bank.instruments.empty() && bank.zones.empty() && bank.frames.empty());
      continue;
    }
    ++loaded;
    // The sum is taken in 64 bits, since a first zone near 2^32 plus a count could wrap in 32 bits
    // and look valid.
    for (const gba::HdInstrument& in : bank.instruments)
      ASSERT_LE(static_cast<uint64_t>(in.first_zone) + in.zone_count, bank.zones.size());
    for (const gba::HdZone& z : bank.zones) {
      ASSERT_LE(static_cast<uint64_t>(z.first_frame) + z.frame_count, bank.frames.size());
      ASSERT_LE(z.key_low, z.key_high);
    }
    uint32_t out[4];
    for (size_t in = 0; in < bank.instruments.size(); ++in)
      for (int key = 0; key < 128; key += 7) {
        const int n = bank.find_zones(static_cast<int64_t>(in), key, 100, out, 4);
        for (int k = 0; k < n; ++k) ASSERT_LT(out[k], bank.zones.size());
      }
  }
  // Samples fill 1086 of the 1322 bytes and may hold any value, so kind 0 often leaves a loadable
  // bank. Without this check a loader that refused everything would pass.
  EXPECT_GT(loaded, 100) << "some damage leaves a valid bank (sample bytes, names)";
}

}  // namespace
