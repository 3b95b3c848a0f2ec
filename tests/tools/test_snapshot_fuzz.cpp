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

TEST(SnapshotFuzz, LoadRefusesOrAppliesAndNeverCrashes) {
  test_support::SnapshotMachine m;
  ModStateRegistry mods;
  Eight eight;
  Any any;
  register_both(mods, eight, any);
  m.mods = &mods;
  m.fill(0);

  // Small bases, so that loads that pass are quick: the units read what is
  // there and zero-fill the rest.
  std::mt19937 rng(20240501);
  std::vector<uint8_t> catalog;
  ASSERT_TRUE(mods.encode_catalog(&catalog, nullptr));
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
    for (size_t at : {104, 105, 164, 165}) set_byte(audio, at, rng() % 8);  // FIFO indices
    for (size_t at : {106, 166}) set_byte(audio, at, rng() % 9);            // FIFO counts
    for (size_t at : {112, 172}) set_byte(audio, at, rng() % 5);            // bytes left in a word
    for (size_t at : {207, 208, 209}) set_byte(audio, at, 0);               // tick cycles below 256
    std::vector<uint8_t> picture = random_bytes(rng, rng() % 40);
    for (size_t at : {1, 2, 3, 5, 6, 7, 9, 10, 11, 13}) set_byte(picture, at, 0);
    set_byte(picture, 0, rng() % 228);  // line
    set_byte(picture, 4, rng() % 252);  // dot
    set_byte(picture, 8, rng() % 4);    // cycles below one dot
    set_byte(picture, 12, rng() % 228);  // VCOUNT
    std::vector<ImageSection> s = {{"CPU0", cpu},
                                   {"BUS0", random_bytes(rng, rng() % 64)},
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
