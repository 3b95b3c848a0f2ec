// Damaged and random input for the three readers of stored state: the
// save-state load, the mod-state catalog decoder and the sidecar file
// reader. None may crash or read out of bounds (the sanitizer build runs
// these), and a refused input changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "runtime/call_stack.h"
#include "runtime/gba_cpu_state.h"
#include "support/snapshot_fixture.h"
#include "support/temp_folder.h"
#include "tools/mod_state.h"
#include "tools/mod_state_sidecar.h"
#include "tools/snapshot.h"
#include "tools/state_bytes.h"

namespace {

using test_support::build_image;
using test_support::ImageSection;

constexpr int kInputs = 100000;

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void set_byte(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  if (at < v.size()) v[at] = static_cast<uint8_t>(value);
}

// Small changes of the kinds that matter to a reader of lengths and counts.
void mutate(std::mt19937& rng, std::vector<uint8_t>& v) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = v.empty() ? 0 : rng() % v.size();
    switch (rng() % 7) {
      case 0:
        if (!v.empty()) v[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!v.empty()) v[at] = static_cast<uint8_t>(rng());
        break;
      case 2:
        v.resize(at);  // cut
        break;
      case 3: {
        const std::vector<uint8_t> more = random_bytes(rng, 1 + rng() % 16);
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
        break;
      }
      case 4:
        if (at + 4 <= v.size()) {  // a boundary value where a length may be
          static const uint32_t kValues[] = {0, 1, 7, 8, 0x7FFFFFFF, 0xFFFFFFFF, 65536, 65537, 4194304, 4194305};
          const uint32_t x = kValues[rng() % 10];
          for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
        }
        break;
      case 5:
        if (at + 2 <= v.size()) {
          const uint16_t x = static_cast<uint16_t>(rng() % 80);
          v[at] = static_cast<uint8_t>(x);
          v[at + 1] = static_cast<uint8_t>(x >> 8);
        }
        break;
      default:
        if (!v.empty()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
  }
}

// A provider that keeps eight bytes and checks its payload is exactly that.
struct Eight {
  uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int loads = 0;
  static bool save(void* u, std::vector<uint8_t>* out, std::string*) {
    put_block(*out, static_cast<Eight*>(u)->value, 8);
    return true;
  }
  static bool validate(void*, ByteReader* in, std::string* error) {
    if (in->remaining() != 8) {
      *error = "eight: wrong size";
      return false;
    }
    uint8_t scratch[8];
    in->block(scratch, 8);
    return true;
  }
  static void load(void* u, ByteReader* in) {
    Eight& e = *static_cast<Eight*>(u);
    in->block(e.value, 8);
    ++e.loads;
  }
};

// Accepts any payload and reads it byte by byte.
struct Any {
  std::vector<uint8_t> value = {9, 9};
  int loads = 0;
  static bool save(void* u, std::vector<uint8_t>* out, std::string*) {
    const Any& a = *static_cast<Any*>(u);
    out->insert(out->end(), a.value.begin(), a.value.end());
    return true;
  }
  static bool validate(void*, ByteReader* in, std::string*) {
    while (!in->at_end()) in->u8();
    return true;
  }
  static void load(void* u, ByteReader* in) {
    Any& a = *static_cast<Any*>(u);
    a.value.clear();
    while (!in->at_end()) a.value.push_back(in->u8());
    ++a.loads;
  }
};

void register_both(ModStateRegistry& r, Eight& e, Any& a) {
  ModStateProvider p;
  p.id = "eight";
  p.schema = 8;
  p.user = &e;
  p.save = Eight::save;
  p.validate = Eight::validate;
  p.load = Eight::load;
  ASSERT_TRUE(r.register_provider(&p, nullptr));
  p.id = "any.v2";
  p.schema = 2;
  p.user = &a;
  p.save = Any::save;
  p.validate = Any::validate;
  p.load = Any::load;
  ASSERT_TRUE(r.register_provider(&p, nullptr));
}

// A machine with both providers registered, every unit at its zero state.
struct ModdedMachine {
  test_support::SnapshotMachine machine;
  ModStateRegistry mods;
  Eight eight;
  Any any;
  ModdedMachine() {
    register_both(mods, eight, any);
    machine.mods = &mods;
    machine.fill(0);
  }
};

TEST(SnapshotFuzz, LoadRefusesOrAppliesAndNeverCrashes) {
  ModdedMachine modded;
  test_support::SnapshotMachine& m = modded.machine;
  Eight& eight = modded.eight;
  Any& any = modded.any;

  // Small bases, so that loads that pass are quick: the units read what is
  // there and zero-fill the rest.
  std::mt19937 rng(20240501);
  std::vector<uint8_t> catalog;
  ASSERT_TRUE(modded.mods.encode_catalog(&catalog, nullptr));
  // The save memory loads only whole: its shortest layout, a never-configured
  // EEPROM (flags, size, address bits, block mask, the erased 8 KiB, an empty
  // request, the read state).
  std::vector<uint8_t> save_memory(18, 0);
  save_memory.resize(18 + 8192, 0xFF);
  save_memory.resize(save_memory.size() + 13, 0);
  const auto base = [&](bool with_mods, uint32_t version) {
    std::vector<uint8_t> cpu = random_bytes(rng, 180);
    test_support::put_le32(cpu, 2);
    test_support::put_le32(cpu, 0x08000100);
    test_support::put_le32(cpu, 0x08000200);
    // The fields the load checks get values in their ranges, so that the
    // mutations are what pushes them out.
    std::vector<uint8_t> audio = random_bytes(rng, rng() % 240);
    // The tone channels' register fields, within their bits.
    for (size_t at : {1, 37, 71}) set_byte(audio, at, rng() & 3);                       // duties, ratio
    for (size_t at : {6, 16, 28, 30, 42, 52, 65, 66}) set_byte(audio, at, rng() & 7);  // periods, steps, volumes
    for (size_t at : {4, 7, 40, 43}) set_byte(audio, at, rng() & 15);                  // envelopes
    for (size_t at : {9, 45}) set_byte(audio, at, rng() & 7);                          // frequencies' high bits
    for (size_t at : {104, 105, 164, 165}) set_byte(audio, at, rng() % 8);  // FIFO indices
    for (size_t at : {106, 166}) set_byte(audio, at, rng() % 9);            // FIFO counts
    for (size_t at : {112, 172}) set_byte(audio, at, rng() % 5);            // bytes left in a word
    for (size_t at : {207, 208, 209}) set_byte(audio, at, 0);               // tick cycles below 256
    // An empty ring, then its two positions below 256.
    for (size_t at = 210; at < 230; ++at)
      if (at != 214 && at != 222) set_byte(audio, at, 0);
    std::vector<uint8_t> picture = random_bytes(rng, rng() % 40);
    for (size_t at : {1, 2, 3, 5, 6, 7, 9, 10, 11, 13}) set_byte(picture, at, 0);
    set_byte(picture, 0, rng() % 228);  // line
    set_byte(picture, 4, rng() % 252);  // dot
    set_byte(picture, 8, rng() % 4);    // cycles below one dot
    set_byte(picture, 12, rng() % 228);  // VCOUNT
    // A bus payload too short for the memories: its three fields, then the
    // clock's record from byte 13 (phase, positions, length and register
    // zero) and the mapper's from 55 (source and window zero).
    std::vector<uint8_t> bus = random_bytes(rng, rng() % 64);
    for (size_t at : {17, 43}) set_byte(bus, at, 0);
    for (size_t at = 19; at < 36; ++at) set_byte(bus, at, 0);
    for (size_t at = 68; at < 76; ++at) set_byte(bus, at, 0);
    std::vector<ImageSection> s = {{"CPU0", cpu},
                                   {"BUS0", bus},
                                   {"IO_0", random_bytes(rng, rng() % 64)},
                                   {"AUD0", audio},
                                   {"SAV0", rng() % 2 ? save_memory : random_bytes(rng, rng() % 32)},
                                   {"PPU0", picture},
                                   {"META", random_bytes(rng, 24)}};
    if (with_mods) s.push_back({"MODS", catalog});
    return build_image(version, m.sha1, s);
  };

  int loaded = 0, refused = 0;
  for (int i = 0; i < kInputs; ++i) {
    std::vector<uint8_t> input;
    const unsigned kind = rng() % 8;
    if (kind == 0) {
      input = random_bytes(rng, rng() % 128);
      if (input.size() >= 4 && rng() % 2) std::memcpy(input.data(), "GBAS", 4);
    } else {
      input = base(kind != 1, kind == 2 ? 1 : 2);
      mutate(rng, input);
    }

    const GbaCpuState cpu_before = g_cpu;
    const uint32_t depth_before = runtime_call_depth();
    const uint64_t counters_before[3] = {m.steps, m.cycles, m.frames};
    const int loads_before = eight.loads + any.loads;
    // Now and then the whole machine is compared, not only the cheap parts.
    const bool deep = i % 997 == 0;
    std::vector<uint8_t> before;
    if (deep) {
      ASSERT_TRUE(snapshot_save(&before, m.context(), nullptr));
    }

    std::string error;
    if (snapshot_load(input.empty() ? nullptr : input.data(), input.size(), m.context(), &error)) {
      ++loaded;
      continue;
    }
    ++refused;
    ASSERT_FALSE(error.empty());
    ASSERT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof cpu_before), 0) << i << " " << error;
    ASSERT_EQ(runtime_call_depth(), depth_before);
    ASSERT_EQ(m.steps, counters_before[0]);
    ASSERT_EQ(m.cycles, counters_before[1]);
    ASSERT_EQ(m.frames, counters_before[2]);
    ASSERT_EQ(eight.loads + any.loads, loads_before);
    if (deep) {
      std::vector<uint8_t> after;
      ASSERT_TRUE(snapshot_save(&after, m.context(), nullptr));
      ASSERT_TRUE(after == before) << i << " " << error;
    }
  }
  // Both outcomes were exercised in earnest.
  EXPECT_GT(loaded, kInputs / 20);
  EXPECT_GT(refused, kInputs / 4);
  EXPECT_GT(eight.loads, 0);
}

// Every value of a real image that sizes or indexes something, set to all
// ones: each image is refused with the field's own reason and the machine
// stays as it was. Offsets are worked out from the payload layouts: BUS0's
// clock record begins at 395,277 (after the memories, the BIOS word, the
// flag and the tally) and the mapper's at 395,319; IO_0's prescaler counts at
// 1,121; AUD0's channel blocks, FIFOs and ring as its layout gives them (the
// stereo ring puts its positions at 65,750 and 65,758, the tick's count at
// 65,806); SAV0 holds the EEPROM part in 8,223 bytes, a never-configured
// flash part in 22 and the 32 KiB SRAM's flag, size and count; the MODS
// catalog's first provider is "eight".
TEST(SnapshotFuzz, EverySizeOrIndexSetToAllOnesIsRefusedWithItsReason) {
  ModdedMachine modded;
  test_support::SnapshotMachine& m = modded.machine;
  Eight& eight = modded.eight;
  Any& any = modded.any;
  std::vector<uint8_t> good;
  ASSERT_TRUE(snapshot_save(&good, m.context(), nullptr));
  const test_support::WalkedImage walked = test_support::walk_image(good);
  ASSERT_TRUE(walked.ok);

  constexpr size_t kClock = 395277;
  constexpr size_t kMapper = kClock + 42;
  constexpr size_t kFlash = 8223;
  constexpr size_t kSram = kFlash + 22;
  const std::string kAllOnes32 = "4294967295";
  const std::string kAllOnes64 = "18446744073709551615";
  const auto range = [](const char* tag, const char* name, const std::string& value, uint64_t most) {
    return std::string("snapshot: ") + tag + " " + name + " " + value + " out of range (at most " +
           std::to_string(most) + ")";
  };
  struct Case {
    const char* tag;
    size_t at;
    int bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"CPU0", 180, 4, range("CPU0", "call-return depth", kAllOnes32, 65536)},
      {"BUS0", kClock + 4, 1, range("BUS0", "clock phase", "255", 3)},
      {"BUS0", kClock + 6, 1, range("BUS0", "clock bit index", "255", 7)},
      {"BUS0", kClock + 7, 8, range("BUS0", "clock byte index", kAllOnes64, 7)},
      {"BUS0", kClock + 15, 8, range("BUS0", "clock transfer length", kAllOnes64, 7)},
      {"BUS0", kClock + 30, 1, range("BUS0", "clock register", "255", 7)},
      {"BUS0", kMapper + 13, 4, range("BUS0", "mapper source", kAllOnes32, 0x3FFFFFF)},
      {"BUS0", kMapper + 17, 4, range("BUS0", "mapper window", kAllOnes32, 0x7FFFFF)},
      {"BUS0", kMapper + 33, 4, range("BUS0", "mapper page", kAllOnes32, 0x4001FFF)},
      {"BUS0", kMapper + 33 + 60, 4, range("BUS0", "mapper page", kAllOnes32, 0x4001FFF)},
      {"IO_0", 1121, 4, range("IO_0", "timer 0 prescaler count", kAllOnes32, 1023)},
      {"IO_0", 1133, 4, range("IO_0", "timer 3 prescaler count", kAllOnes32, 1023)},
      {"AUD0", 1, 1, range("AUD0", "channel 1 duty", "255", 3)},
      {"AUD0", 4, 1, range("AUD0", "channel 1 envelope start", "255", 15)},
      {"AUD0", 6, 1, range("AUD0", "channel 1 envelope period", "255", 7)},
      {"AUD0", 7, 1, range("AUD0", "channel 1 volume", "255", 15)},
      {"AUD0", 8, 2, range("AUD0", "channel 1 frequency", "65535", 2047)},
      {"AUD0", 16, 1, range("AUD0", "channel 1 duty step", "255", 7)},
      {"AUD0", 28, 1, range("AUD0", "sweep shift", "255", 7)},
      {"AUD0", 30, 1, range("AUD0", "sweep period", "255", 7)},
      {"AUD0", 36 + 1, 1, range("AUD0", "channel 2 duty", "255", 3)},
      {"AUD0", 36 + 16, 1, range("AUD0", "channel 2 duty step", "255", 7)},
      {"AUD0", 65, 1, range("AUD0", "left volume", "255", 7)},
      {"AUD0", 66, 1, range("AUD0", "right volume", "255", 7)},
      {"AUD0", 71, 1, range("AUD0", "tone channel ratio", "255", 3)},
      {"AUD0", 104, 1, range("AUD0", "FIFO A write index", "255", 7)},
      {"AUD0", 105, 1, range("AUD0", "FIFO A read index", "255", 7)},
      {"AUD0", 106, 1, range("AUD0", "FIFO A count", "255", 8)},
      {"AUD0", 112, 1, range("AUD0", "FIFO A bytes left", "255", 4)},
      {"AUD0", 164, 1, range("AUD0", "FIFO B write index", "255", 7)},
      {"AUD0", 166, 1, range("AUD0", "FIFO B count", "255", 8)},
      {"AUD0", 206, 4, range("AUD0", "tick cycles", kAllOnes32, 1024)},
      {"AUD0", 210, 4, range("AUD0", "ring value count", kAllOnes32, 32768)},
      {"AUD0", 65750, 8, range("AUD0", "ring write position", kAllOnes64, 16383)},
      {"AUD0", 65758, 8, range("AUD0", "ring read position", kAllOnes64, 16383)},
      {"AUD0", 65806, 4, range("AUD0", "samples produced in the tick", kAllOnes32, 16)},
      {"SAV0", 2, 8, "snapshot: SAV0 EEPROM size " + kAllOnes64 + " out of range (at most 8192)"},
      {"SAV0", 10, 4, "snapshot: SAV0 EEPROM without a size is enabled or addressed"},
      {"SAV0", 14, 4, "snapshot: SAV0 EEPROM without a size is enabled or addressed"},
      {"SAV0", 8210, 4, range("SAV0", "EEPROM request bits", kAllOnes32, 81)},
      {"SAV0", 8215, 4, range("SAV0", "EEPROM read address", kAllOnes32, 8191)},
      {"SAV0", 8219, 4, range("SAV0", "EEPROM read position", kAllOnes32, 67)},
      {"SAV0", kFlash + 1, 8, "snapshot: SAV0 flash size " + kAllOnes64 + " is not a flash part's"},
      {"SAV0", kFlash + 9, 4, "snapshot: SAV0 flash without a size is enabled or banked"},
      {"SAV0", kFlash + 15, 1, range("SAV0", "flash command state", "255", 7)},
      {"SAV0", kFlash + 17, 1, "snapshot: SAV0 flash without a size is enabled or banked"},
      {"SAV0", kFlash + 18, 4, range("SAV0", "flash byte count", kAllOnes32, 131072)},
      {"SAV0", kSram + 1, 8, "snapshot: SAV0 SRAM size " + kAllOnes64 + " is not an SRAM part's"},
      {"SAV0", kSram + 9, 4, range("SAV0", "SRAM byte count", kAllOnes32, 65536)},
      {"PPU0", 0, 4, range("PPU0", "line", kAllOnes32, 227)},
      {"PPU0", 4, 4, range("PPU0", "dot", kAllOnes32, 307)},
      {"PPU0", 8, 4, range("PPU0", "cycle_rem", kAllOnes32, 3)},
      {"PPU0", 12, 2, range("PPU0", "vcount", "65535", 227)},
      {"MODS", 4, 4, "mod state: catalog format or provider count mismatch"},
      {"MODS", 8, 2, "mod state: invalid provider id in snapshot"},
      {"MODS", 19, 4, "mod state: invalid provider payload length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.at));
    std::vector<ImageSection> sections = walked.sections;
    bool found = false;
    for (ImageSection& section : sections) {
      if (section.tag != c.tag) continue;
      found = true;
      ASSERT_LE(c.at + c.bytes, section.payload.size());
      bool changed = false;
      for (int i = 0; i < c.bytes; ++i) {
        changed = changed || section.payload[c.at + i] != 0xFF;
        section.payload[c.at + i] = 0xFF;
      }
      ASSERT_TRUE(changed) << "the saved value is in range";
    }
    ASSERT_TRUE(found);
    const std::vector<uint8_t> damaged = build_image(walked.version, m.sha1, sections);
    const int loads_before = eight.loads + any.loads;
    std::string error;
    EXPECT_FALSE(snapshot_load(damaged.data(), damaged.size(), m.context(), &error));
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(eight.loads + any.loads, loads_before);
    std::vector<uint8_t> after;
    ASSERT_TRUE(snapshot_save(&after, m.context(), nullptr));
    EXPECT_TRUE(after == good) << "the machine changed";
  }
}

TEST(SnapshotFuzz, CatalogDecoder) {
  ModStateRegistry r;
  Eight eight;
  Any any;
  register_both(r, eight, any);
  std::vector<uint8_t> good;
  ASSERT_TRUE(r.encode_catalog(&good, nullptr));

  std::mt19937 rng(77);
  int passed = 0;
  for (int i = 0; i < kInputs; ++i) {
    std::vector<uint8_t> input = good;
    const unsigned kind = rng() % 100;
    if (kind < 10) {
      input = random_bytes(rng, rng() % 64);
    } else if (kind != 99) {
      mutate(rng, input);
    }
    const uint8_t eight_before[8] = {eight.value[0], eight.value[1], eight.value[2], eight.value[3],
                                     eight.value[4], eight.value[5], eight.value[6], eight.value[7]};
    const std::vector<uint8_t> any_before = any.value;
    ByteReader check(input.data(), input.data() + input.size());
    std::string error;
    const bool ok = r.preflight(&check, &error);
    // The preflight applies nothing, whatever it says.
    ASSERT_EQ(std::memcmp(eight.value, eight_before, 8), 0);
    ASSERT_EQ(any.value, any_before);
    if (!ok) {
      ASSERT_EQ(error.rfind("mod state: ", 0) == 0 || error == "eight: wrong size", true) << error;
      continue;
    }
    ++passed;
    // What passed commits, and each provider then holds its payload.
    ByteReader apply(input.data(), input.data() + input.size());
    ASSERT_TRUE(r.commit(&apply, &error)) << error;
  }
  EXPECT_GT(passed, kInputs / 100);
}

TEST(SnapshotFuzz, SidecarFileReader) {
  // 100,000 files: in memory where the system has a memory file system.
  TempFolder folder;
  std::filesystem::path dir = folder.path();
  const std::filesystem::path shm = "/dev/shm/ashgrove-sidecar-fuzz-" + std::to_string(::getpid());
  std::error_code ec;
  if (std::filesystem::create_directory(shm, ec)) dir = shm;
  struct Cleanup {
    std::filesystem::path path;
    ~Cleanup() {
      std::error_code e;
      if (path.string().rfind("/dev/shm/", 0) == 0) std::filesystem::remove_all(path, e);
    }
  } cleanup{dir};
  const std::vector<uint8_t> payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
  ASSERT_TRUE(mod_state_write_sidecar(dir, "base", "identity", payload, nullptr));
  std::ifstream in(dir / "base.mods", std::ios::binary);
  const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), {});
  const std::filesystem::path file = dir / "case.mods";

  std::mt19937 rng(4242);
  int ok = 0;
  for (int i = 0; i < kInputs; ++i) {
    std::vector<uint8_t> input = good;
    const unsigned kind = rng() % 100;
    if (kind < 10) {
      input = random_bytes(rng, rng() % 64);
    } else if (kind != 99) {
      mutate(rng, input);
    }
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    std::vector<uint8_t> out = {0xEE};
    const SidecarStatus status = read_sidecar_file(file, "identity", &out);
    if (status == SidecarStatus::Ok) {
      ++ok;
      // Only a file that is whole by its own CRC comes back.
      ASSERT_EQ(input.size(), 24 + 8 + out.size());
    } else {
      ASSERT_EQ(out, std::vector<uint8_t>{0xEE});
    }
  }
  EXPECT_GT(ok, kInputs / 200);
}

}  // namespace
