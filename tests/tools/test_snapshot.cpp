// The "GBAS" save-state image: its layout read back by the tests' own walker,
// round trips, every check of a load with its message and order (a failed
// load changes nothing), the legacy catalog, short payloads and the files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "runtime/call_stack.h"
#include "runtime/gba_cpu_state.h"
#include "support/snapshot_fixture.h"
#include "support/temp_folder.h"
#include "tools/mod_state.h"
#include "tools/snapshot.h"
#include "tools/state_bytes.h"

namespace {

namespace fs = std::filesystem;
using test_support::build_image;
using test_support::get_le32;
using test_support::ImageSection;
using test_support::SnapshotMachine;
using test_support::walk_image;

std::vector<uint8_t> unit_bytes(const std::function<void(std::vector<uint8_t>&)>& save) {
  std::vector<uint8_t> out;
  save(out);
  return out;
}

std::vector<uint8_t> save_or_fail(SnapshotMachine& m) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(snapshot_save(&image, m.context(), &error)) << error;
  return image;
}

// With `expected` null the image must load (and `good`, the machine's state
// before, is loaded back for the next case); otherwise it is refused with
// that text and the machine keeps `good`'s state.
void expect_load(SnapshotMachine& m, const std::vector<uint8_t>& image, const std::vector<uint8_t>& good,
                 const char* expected) {
  std::string error = "old";
  if (expected == nullptr) {
    EXPECT_TRUE(snapshot_load(image.data(), image.size(), m.context(), &error)) << error;
    ASSERT_TRUE(snapshot_load(good.data(), good.size(), m.context(), &error)) << error;
    return;
  }
  EXPECT_FALSE(snapshot_load(image.data(), image.size(), m.context(), &error));
  EXPECT_EQ(error, expected);
  EXPECT_TRUE(save_or_fail(m) == good);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A provider keeping one u32 of its own.
struct Counter {
  uint32_t value = 0;
  static bool save(void* user, std::vector<uint8_t>* out, std::string*) {
    put_u32(*out, static_cast<Counter*>(user)->value);
    return true;
  }
  static bool validate(void*, ByteReader* in, std::string*) {
    in->u32();
    return true;
  }
  static void load(void* user, ByteReader* in) { static_cast<Counter*>(user)->value = in->u32(); }
  ModStateProvider provider(const char* id) {
    ModStateProvider p;
    p.id = id;
    p.schema = 7;
    p.user = this;
    p.save = save;
    p.validate = validate;
    p.load = load;
    return p;
  }
};

TEST(Snapshot, ImageLayout) {
  SnapshotMachine m;
  m.fill(0);
  const std::vector<uint8_t> image = save_or_fail(m);

  const uint8_t head[8] = {0x47, 0x42, 0x41, 0x53, 0x02, 0x00, 0x00, 0x00};
  ASSERT_GE(image.size(), 52u);
  EXPECT_EQ(std::memcmp(image.data(), head, 8), 0);
  EXPECT_EQ(std::memcmp(image.data() + 8, m.sha1.data(), 40), 0);
  const uint8_t count[4] = {0x07, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(image.data() + 48, count, 4), 0);

  const test_support::WalkedImage w = walk_image(image);
  ASSERT_TRUE(w.ok);
  std::vector<std::string> tags;
  for (const ImageSection& s : w.sections) tags.push_back(s.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META"}));

  // CPU0: the 45 words of the register record, depth 2, the two entries.
  const std::vector<uint8_t>& cpu = w.sections[0].payload;
  ASSERT_EQ(cpu.size(), 192u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(get_le32(cpu.data() + 4 * i), 0x1000u + i);
  EXPECT_EQ(get_le32(cpu.data() + 64), 0x6000001Fu);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(get_le32(cpu.data() + 68 + 4 * i), 0x2000u + i);
  EXPECT_EQ(get_le32(cpu.data() + 180), 2u);
  EXPECT_EQ(get_le32(cpu.data() + 184), 0x08000100u);
  EXPECT_EQ(get_le32(cpu.data() + 188), 0x08000200u);

  // The units' sections are their own state pairs, untouched.
  EXPECT_TRUE(w.sections[1].payload == unit_bytes([&](auto& o) { m.bus->save_state(o); }));
  EXPECT_TRUE(w.sections[2].payload == unit_bytes([&](auto& o) { m.bus->io.save_state(o); }));
  EXPECT_EQ(w.sections[3].payload.size(), 65810u);
  EXPECT_TRUE(w.sections[3].payload == unit_bytes([&](auto& o) { m.bus->apu.save_state(o); }));
  EXPECT_TRUE(w.sections[4].payload == unit_bytes([&](auto& o) { m.bus->backup.save_state(o); }));
  EXPECT_TRUE(w.sections[5].payload == unit_bytes([&](auto& o) { m.ppu->save_state(o); }));

  const uint8_t meta[24] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(w.sections[6].payload.size(), 24u);
  EXPECT_EQ(std::memcmp(w.sections[6].payload.data(), meta, 24), 0);

  // The same machine gives the same bytes.
  EXPECT_TRUE(save_or_fail(m) == image);
}

TEST(Snapshot, ModsSectionComesLastWithTheCatalog) {
  SnapshotMachine m;
  m.fill(0);
  ModStateRegistry mods;
  Counter counter{0xC0FFEE};
  const ModStateProvider p = counter.provider("counter");
  ASSERT_TRUE(mods.register_provider(&p, nullptr));
  m.mods = &mods;
  const test_support::WalkedImage w = walk_image(save_or_fail(m));
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.count, 8u);
  ASSERT_EQ(w.sections.size(), 8u);
  EXPECT_EQ(w.sections[6].tag, "META");
  EXPECT_EQ(w.sections[7].tag, "MODS");
  const std::vector<uint8_t> catalog = {1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 'c', 'o', 'u', 'n', 't', 'e', 'r',
                                        7, 0, 0, 0, 4, 0, 0, 0, 0xEE, 0xFF, 0xC0, 0};
  EXPECT_EQ(w.sections[7].payload, catalog);
  EXPECT_TRUE(mods.closed);
}

TEST(Snapshot, LoadRestoresTheMachineCountersAndMods) {
  SnapshotMachine m;
  ModStateRegistry mods;
  Counter counter{41};
  const ModStateProvider p = counter.provider("counter");
  ASSERT_TRUE(mods.register_provider(&p, nullptr));
  m.mods = &mods;
  m.fill(0);
  const std::vector<uint8_t> image = save_or_fail(m);

  m.fill(9);
  m.steps = m.cycles = m.frames = 99;
  counter.value = 5;
  const uint32_t deeper[3] = {1, 2, 3};
  runtime_call_stack_restore(deeper, 3);
  ASSERT_FALSE(save_or_fail(m) == image);

  std::string error = "kept";
  ASSERT_TRUE(snapshot_load(image.data(), image.size(), m.context(), &error));
  EXPECT_EQ(error, "kept");
  EXPECT_EQ(g_cpu.R[15], 0x100Fu);
  EXPECT_EQ(g_cpu.fiq_r8_r12[4], 0x2000u + 27);
  ASSERT_EQ(runtime_call_depth(), 2u);
  EXPECT_EQ(runtime_call_stack_data()[0], 0x08000100u);
  EXPECT_EQ(m.steps, 1u);
  EXPECT_EQ(m.cycles, 2u);
  EXPECT_EQ(m.frames, 3u);
  EXPECT_EQ(counter.value, 41u);
  EXPECT_EQ(m.bus->ewram[1], 7);
  EXPECT_EQ(m.ppu->frame, 1000u);
  EXPECT_TRUE(save_or_fail(m) == image);
}

// The image with one section replaced (or dropped with an empty tag).
std::vector<uint8_t> with_section(const std::vector<uint8_t>& image, const std::string& tag, const std::string& as,
                                  const std::vector<uint8_t>* payload = nullptr) {
  test_support::WalkedImage w = walk_image(image);
  std::vector<ImageSection> out;
  for (ImageSection& s : w.sections) {
    if (s.tag != tag) {
      out.push_back(s);
    } else if (!as.empty()) {
      out.push_back({as, payload ? *payload : s.payload});
    }
  }
  return build_image(w.version, std::string(w.sha1_field.begin(), w.sha1_field.end()), out);
}

TEST(Snapshot, EveryCheckRefusesWithItsMessageAndChangesNothing) {
  SnapshotMachine m;
  ModStateRegistry active;
  Counter counter{3};
  const ModStateProvider p = counter.provider("counter");
  ASSERT_TRUE(active.register_provider(&p, nullptr));
  m.fill(0);
  const std::vector<uint8_t> good = save_or_fail(m);
  const std::vector<uint8_t> fields = [&] {
    m.mods = &active;
    std::vector<uint8_t> v = save_or_fail(m);
    m.mods = nullptr;
    return v;
  }();
  const std::vector<uint8_t> before = good;  // what a save gives while nothing changed

  const std::vector<ImageSection> required = walk_image(good).sections;
  const auto sections_but = [&](const std::string& drop) {
    std::vector<ImageSection> out;
    for (const ImageSection& s : required)
      if (s.tag != drop) out.push_back(s);
    return out;
  };
  std::vector<uint8_t> head = build_image(2, m.sha1, {}, 0);  // 52 bytes, count 0

  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    std::string expected;
    bool no_console = false;
    const char* sha1 = nullptr;        // overrides the machine's digest text
    ModStateRegistry* mods = nullptr;  // the context's registry
  };
  std::vector<uint8_t> overrun = head;
  overrun[48] = 1;
  overrun.insert(overrun.end(), {'C', 'P', 'U', '0', 9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<uint8_t> duplicate_overrun = build_image(2, m.sha1, {{"CPU0", {1, 2}}, {"CPU0", std::vector<uint8_t>(3)}});
  duplicate_overrun.pop_back();  // the repeated section now also runs past the end
  std::vector<uint8_t> short_header = build_image(2, m.sha1, {{"CPU0", std::vector<uint8_t>(5)}}, 2);
  short_header.insert(short_header.end(), {1, 2, 3, 4, 5});  // 5 bytes where a section header needs 8

  std::vector<ImageSection> with_format_2 = walk_image(good).sections;
  with_format_2.push_back({"MODS", {2, 0, 0, 0, 1, 0, 0, 0}});
  const std::vector<uint8_t> bad_catalog = build_image(2, m.sha1, with_format_2);
  std::vector<uint8_t> legacy = good;
  legacy[4] = 1;

  const std::vector<Case> cases = {
      {"no console", good, "snapshot: bus/ppu not wired", true},
      {"empty", {}, "snapshot: empty/unreadable memory state"},
      {"three bytes", {'G', 'B', 'A'}, "snapshot: bad magic (not a GBAS file)"},
      {"other magic", {'G', 'B', 'A', 'X', 2, 0, 0, 0}, "snapshot: bad magic (not a GBAS file)"},
      {"magic alone", {'G', 'B', 'A', 'S'}, "snapshot: version mismatch (file v0, runtime v2)"},
      {"version 3", build_image(3, m.sha1, required), "snapshot: version mismatch (file v3, runtime v2)"},
      {"other cartridge", good, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)", false,
       "ffffffffffffffffffffffffffffffffffffffff"},
      {"cut in the digest", std::vector<uint8_t>(good.begin(), good.begin() + 30),
       "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
      {"cut in the digest, no digest", std::vector<uint8_t>(good.begin(), good.begin() + 30),
       "snapshot: truncated header", false, ""},
      {"cut in the count", std::vector<uint8_t>(good.begin(), good.begin() + 50), "snapshot: truncated header"},
      {"count 3 in 75 bytes", [&] {
         std::vector<uint8_t> v = build_image(2, m.sha1, {}, 3);
         v.resize(75, 0);
         return v;
       }(), "snapshot: impossible section count"},
      {"short section header", short_header, "snapshot: truncated section header"},
      {"overrun", overrun, "snapshot: section overruns file"},
      {"duplicate that overruns", duplicate_overrun, "snapshot: section overruns file"},
      {"duplicate", build_image(2, m.sha1, {{"CPU0", {1}}, {"CPU0", {2}}}), "snapshot: duplicate section"},
      {"count 0, one byte more", [&] {
         std::vector<uint8_t> v = head;
         v.push_back(0);
         return v;
       }(), "snapshot: trailing container data"},
      {"byte after the sections", [&] {
         std::vector<uint8_t> v = good;
         v.push_back(0);
         return v;
       }(), "snapshot: trailing container data"},
      {"count 0", head, "snapshot: missing required section"},
      {"no PPU0", build_image(2, m.sha1, sections_but("PPU0")), "snapshot: missing required section"},
      {"v1 without META", build_image(1, m.sha1, sections_but("META")),
       "snapshot: unsupported legacy v1 section catalog"},
      {"v1 with an eighth section", [&] {
         std::vector<ImageSection> s = required;
         s.push_back({"XTRA", {1}});
         return build_image(1, m.sha1, s);
       }(), "snapshot: unsupported legacy v1 section catalog"},
      {"v1 while mods are active", legacy, "snapshot: legacy v1 has no MODS migration for active mod catalog",
       false, nullptr, &active},
      {"no MODS while mods are active", good, "snapshot: missing MODS section for active mod catalog", false,
       nullptr, &active},
      {"catalog of format 2", bad_catalog, "mod state: catalog format or provider count mismatch", false, nullptr,
       &active},
      {"stray catalog with a provider count", [&] {
         std::vector<ImageSection> s = required;
         s.push_back({"MODS", {1, 0, 0, 0, 1, 0, 0, 0}});
         return build_image(2, m.sha1, s);
       }(), "mod state: catalog format or provider count mismatch"},
      {"other schema", [&] {
         test_support::WalkedImage w = walk_image(fields);
         w.sections[7].payload[17] = 8;
         return build_image(2, m.sha1, w.sections);
       }(), "mod state: provider catalog/schema mismatch", false, nullptr, &active},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotContext ctx = m.context();
    if (c.no_console) ctx.bus = nullptr;
    if (c.sha1) ctx.rom_sha1 = c.sha1;
    ctx.mods = c.mods;
    std::string error = "old";
    EXPECT_FALSE(snapshot_load(c.image.empty() ? nullptr : c.image.data(), c.image.size(), ctx, &error));
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(m.steps, 1u);
    EXPECT_EQ(m.cycles, 2u);
    EXPECT_EQ(m.frames, 3u);
    EXPECT_EQ(counter.value, 3u);
    EXPECT_TRUE(save_or_fail(m) == before);
  }
  // A null error text is allowed.
  EXPECT_FALSE(snapshot_load(head.data(), head.size(), m.context(), nullptr));
}

// Corruptions of one field of a real saved state, each past the range the
// unit can reach: refused with its message, the machine unchanged; the same
// field at the edge of its range loads. Offsets are those of the payloads:
// IO_0's prescaler counts at 1121 + 4n; PPU0's line, dot, sub-dot cycles and
// VCOUNT at 0, 4, 8, 12; AUD0's FIFO A at 72 (write index + 32, read index
// + 33, count + 34, bytes left + 40), FIFO B 60 bytes later, tick cycles at 206.
TEST(Snapshot, FieldsOutOfRangeAreRefused) {
  SnapshotMachine m;
  m.fill(0);
  const std::vector<uint8_t> good = save_or_fail(m);
  const std::vector<uint8_t> before = good;
  std::string error;
  ASSERT_TRUE(snapshot_load(good.data(), good.size(), m.context(), &error)) << error;
  ASSERT_TRUE(save_or_fail(m) == before);

  struct Case {
    const char* tag;
    size_t offset;
    int bytes;
    uint64_t value;
    const char* expected;  // null: loads
  };
  const Case cases[] = {
      {"IO_0", 1121 + 4 * 0, 4, 1024, "snapshot: IO_0 timer 0 prescaler count 1024 out of range (at most 1023)"},
      {"IO_0", 1121 + 4 * 3, 4, 0xFFFFFFFF,
       "snapshot: IO_0 timer 3 prescaler count 4294967295 out of range (at most 1023)"},
      {"IO_0", 1121 + 4 * 2, 4, 1023, nullptr},
      {"PPU0", 0, 4, 228, "snapshot: PPU0 line 228 out of range (at most 227)"},
      {"PPU0", 4, 4, 308, "snapshot: PPU0 dot 308 out of range (at most 307)"},
      {"PPU0", 8, 4, 4, "snapshot: PPU0 cycle_rem 4 out of range (at most 3)"},
      {"PPU0", 12, 2, 228, "snapshot: PPU0 vcount 228 out of range (at most 227)"},
      {"PPU0", 12, 2, 0xFFFF, "snapshot: PPU0 vcount 65535 out of range (at most 227)"},
      {"PPU0", 12, 2, 227, nullptr},
      {"AUD0", 72 + 34, 1, 9, "snapshot: AUD0 FIFO A count 9 out of range (at most 8)"},
      {"AUD0", 72 + 34, 1, 8, nullptr},
      {"AUD0", 72 + 32, 1, 8, "snapshot: AUD0 FIFO A write index 8 out of range (at most 7)"},
      {"AUD0", 132 + 33, 1, 200, "snapshot: AUD0 FIFO B read index 200 out of range (at most 7)"},
      {"AUD0", 132 + 40, 1, 5, "snapshot: AUD0 FIFO B bytes left 5 out of range (at most 4)"},
      {"AUD0", 206, 4, 1025, "snapshot: AUD0 tick cycles 1025 out of range (at most 1024)"},
      {"AUD0", 206, 4, 1024, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " +" + std::to_string(c.offset) + " = " + std::to_string(c.value));
    test_support::WalkedImage w = walk_image(good);
    for (ImageSection& s : w.sections) {
      if (s.tag != c.tag) continue;
      ASSERT_LE(c.offset + c.bytes, s.payload.size());
      for (int i = 0; i < c.bytes; ++i) s.payload[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    expect_load(m, build_image(2, m.sha1, w.sections), good, c.expected);
  }

  // A fixed-size payload with a byte after its last field; a short one still
  // loads zero-filled, as the units read it.
  for (const char* tag : {"IO_0", "PPU0"}) {
    SCOPED_TRACE(tag);
    test_support::WalkedImage w = walk_image(good);
    for (ImageSection& s : w.sections)
      if (s.tag == tag) s.payload.push_back(0);
    const std::vector<uint8_t> image = build_image(2, m.sha1, w.sections);
    EXPECT_FALSE(snapshot_load(image.data(), image.size(), m.context(), &error));
    EXPECT_EQ(error, std::string("snapshot: ") + tag + " payload longer than its fields");
    EXPECT_TRUE(save_or_fail(m) == before);
    for (ImageSection& s : w.sections)
      if (s.tag == tag) s.payload.resize(20);
    const std::vector<uint8_t> cut = build_image(2, m.sha1, w.sections);
    EXPECT_TRUE(snapshot_load(cut.data(), cut.size(), m.context(), &error)) << error;
    ASSERT_TRUE(snapshot_load(good.data(), good.size(), m.context(), &error)) << error;
  }
}

// Lengths and contents of the sections whose older layouts end between
// parts: a byte past the last field is refused; a short BUS0 loads
// zero-filled as the bus reads it, while SAV0 loads only at a layout's end
// and with contents its load can hold (the save memory is never left as it
// was under a state that loaded). A refused image leaves the machine as it
// was. Offsets: BUS0 holds 395,277 bytes of the bus's fields, the
// clock's 42 and the mapper's 97; SAV0 (SRAM of 32 KiB, the other parts never
// configured) its EEPROM part in 8,223 bytes, the flash part in 22, then the
// SRAM's flag, size (+1) and count (+9); AUD0's ring count is at 210.
TEST(Snapshot, SectionLengthsAndContentsAreChecked) {
  SnapshotMachine m;
  m.fill(0);
  const std::vector<uint8_t> good = save_or_fail(m);
  constexpr size_t kBusFields = 395277;
  constexpr size_t kSram = 8223 + 22;

  struct Case {
    const char* name;
    const char* tag;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* expected;  // null: loads
  };
  const auto put = [](size_t at, uint64_t value, int bytes) {
    return [=](std::vector<uint8_t>& p) {
      for (int i = 0; i < bytes; ++i) p[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
  };
  const auto cut_to = [](size_t size) { return [=](std::vector<uint8_t>& p) { p.resize(size); }; };
  const auto grow = [](std::vector<uint8_t>& p) { p.push_back(0); };
  const auto shorten = [](std::vector<uint8_t>& p) { p.pop_back(); };
  const Case cases[] = {
      {"bus fields only", "BUS0", cut_to(kBusFields), nullptr},
      {"bus fields and clock", "BUS0", cut_to(kBusFields + 42), nullptr},
      {"cut inside the clock", "BUS0", cut_to(kBusFields + 5), nullptr},
      {"cut inside the mapper", "BUS0", shorten, nullptr},
      {"byte after the mapper", "BUS0", grow, "snapshot: BUS0 payload longer than its fields"},
      {"EEPROM part only", "SAV0", cut_to(8223), nullptr},
      {"EEPROM and flash parts", "SAV0", cut_to(kSram), nullptr},
      {"cut inside the SRAM", "SAV0", shorten, "snapshot: SAV0 payload cut inside its fields"},
      {"byte after the SRAM", "SAV0", grow, "snapshot: SAV0 payload longer than its fields"},
      {"SRAM count past any part", "SAV0", put(kSram + 9, 0xFFFFFFFF, 4),
       "snapshot: SAV0 SRAM byte count 4294967295 out of range (at most 65536)"},
      {"SRAM size not its count", "SAV0", put(kSram + 1, 0x10000, 8),
       "snapshot: SAV0 SRAM byte count 32768 differs from its size"},
      {"SRAM size of no part", "SAV0", put(kSram + 1, 0x9000, 8), "snapshot: SAV0 SRAM size 36864 is not an SRAM part's"},
      {"EEPROM size", "SAV0", put(2, 9000, 8), "snapshot: SAV0 EEPROM size 9000 out of range (at most 8192)"},
      {"request longer than any", "SAV0", put(8210, 82, 4),
       "snapshot: SAV0 EEPROM request bits 82 out of range (at most 81)"},
      {"byte after the sound fields", "AUD0", grow, "snapshot: AUD0 payload longer than its fields"},
      {"ring of no known form", "AUD0", put(210, 7, 4), "snapshot: AUD0 payload longer than its fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::WalkedImage w = walk_image(good);
    for (ImageSection& s : w.sections)
      if (s.tag == c.tag) c.change(s.payload);
    expect_load(m, build_image(2, m.sha1, w.sections), good, c.expected);
  }
}

TEST(Snapshot, DigestText) {
  SnapshotMachine m;
  m.fill(0);
  // 41 characters: only the first 40 are stored and compared.
  m.sha1 = std::string(40, 'a') + "b";
  const std::vector<uint8_t> image = save_or_fail(m);
  EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 48), std::string(40, 'a'));
  m.sha1 = std::string(40, 'a') + "c";
  EXPECT_TRUE(snapshot_load(image.data(), image.size(), m.context(), nullptr));

  // Saved without a digest: loads without one, refused with one.
  m.sha1.clear();
  const std::vector<uint8_t> bare = save_or_fail(m);
  EXPECT_TRUE(std::all_of(bare.begin() + 8, bare.begin() + 48, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(snapshot_load(bare.data(), bare.size(), m.context(), nullptr));
  SnapshotContext ctx = m.context();
  ctx.rom_sha1 = nullptr;
  EXPECT_TRUE(snapshot_load(bare.data(), bare.size(), ctx, nullptr));
  m.sha1 = "00112233445566778899aabbccddeeff01234567";
  std::string error;
  EXPECT_FALSE(snapshot_load(bare.data(), bare.size(), m.context(), &error));
  EXPECT_EQ(error, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
}

TEST(Snapshot, SectionCatalogVariants) {
  SnapshotMachine m;
  m.fill(0);
  const std::vector<uint8_t> good = save_or_fail(m);
  const std::vector<ImageSection> sections = walk_image(good).sections;

  // Version 1: the seven sections in any order.
  std::vector<ImageSection> shuffled = {sections[6], sections[3], sections[0], sections[5],
                                        sections[1], sections[4], sections[2]};
  m.fill(5);
  std::string error;
  const std::vector<uint8_t> legacy = build_image(1, m.sha1, shuffled);
  EXPECT_TRUE(snapshot_load(legacy.data(), legacy.size(), m.context(), &error)) << error;
  EXPECT_TRUE(save_or_fail(m) == good);

  // Version 2: an unknown section is ignored.
  std::vector<ImageSection> extra = sections;
  extra.insert(extra.begin() + 2, {"XTRA", {9, 9, 9}});
  m.fill(5);
  const std::vector<uint8_t> with_extra = build_image(2, m.sha1, extra);
  EXPECT_TRUE(snapshot_load(with_extra.data(), with_extra.size(), m.context(), &error)) << error;
  EXPECT_TRUE(save_or_fail(m) == good);

  // Version 2 without META: the counters keep their values.
  m.steps = 70;
  m.cycles = 80;
  m.frames = 90;
  const std::vector<uint8_t> no_meta = with_section(good, "META", "");
  EXPECT_TRUE(snapshot_load(no_meta.data(), no_meta.size(), m.context(), &error)) << error;
  EXPECT_EQ(m.steps, 70u);
  EXPECT_EQ(m.cycles, 80u);
  EXPECT_EQ(m.frames, 90u);

  // Null counter pointers save zeros and are skipped on load.
  SnapshotContext ctx = m.context();
  ctx.steps = ctx.cycles = ctx.ppu_frames = nullptr;
  std::vector<uint8_t> image;
  ASSERT_TRUE(snapshot_save(&image, ctx, nullptr));
  EXPECT_EQ(walk_image(image).sections[6].payload, std::vector<uint8_t>(24, 0));
  EXPECT_TRUE(snapshot_load(good.data(), good.size(), ctx, nullptr));
  EXPECT_EQ(m.steps, 70u);
}

TEST(Snapshot, ShortAndLongCallStackPayloads) {
  SnapshotMachine m;
  m.fill(0);
  const std::vector<uint8_t> good = save_or_fail(m);

  // 100 bytes: no room for the registers, which become zero; the depth and
  // the entries are read from the payload's start.
  std::vector<uint8_t> cpu(100, 0xEE);
  cpu[0] = 2;
  cpu[1] = cpu[2] = cpu[3] = 0;
  for (int i = 0; i < 4; ++i) cpu[4 + i] = static_cast<uint8_t>(0x11 * (i + 1));
  std::vector<uint8_t> image = with_section(good, "CPU0", "CPU0", &cpu);
  ASSERT_TRUE(snapshot_load(image.data(), image.size(), m.context(), nullptr));
  const GbaCpuState zero{};
  EXPECT_EQ(std::memcmp(&g_cpu, &zero, sizeof zero), 0);
  ASSERT_EQ(runtime_call_depth(), 2u);
  EXPECT_EQ(runtime_call_stack_data()[0], 0x44332211u);
  EXPECT_EQ(runtime_call_stack_data()[1], 0xEEEEEEEEu);

  // A full stack with three entries stored: all 65,536 restored, the missing
  // ones zero.
  cpu.assign(180, 0);
  cpu[0] = 0x77;
  test_support::put_le32(cpu, 65536);
  for (uint32_t e : {0x08000001u, 0x08000002u, 0x08000003u}) test_support::put_le32(cpu, e);
  image = with_section(good, "CPU0", "CPU0", &cpu);
  ASSERT_TRUE(snapshot_load(image.data(), image.size(), m.context(), nullptr));
  EXPECT_EQ(g_cpu.R[0], 0x77u);
  ASSERT_EQ(runtime_call_depth(), 65536u);
  EXPECT_EQ(runtime_call_stack_data()[2], 0x08000003u);
  EXPECT_EQ(runtime_call_stack_data()[3], 0u);
  EXPECT_EQ(runtime_call_stack_data()[65535], 0u);

  // One deeper than the stack holds: refused, the machine as it was (the
  // next call would have ended the run).
  ASSERT_TRUE(snapshot_load(good.data(), good.size(), m.context(), nullptr));
  cpu.assign(180, 0);
  test_support::put_le32(cpu, 65537);
  image = with_section(good, "CPU0", "CPU0", &cpu);
  expect_load(m, image, good, "snapshot: CPU0 call-return depth 65537 out of range (at most 65536)");
  runtime_call_stack_restore(nullptr, 0);
}

TEST(Snapshot, CatalogWithoutProviders) {
  SnapshotMachine m;
  m.fill(0);
  const std::vector<uint8_t> good = save_or_fail(m);
  std::vector<ImageSection> sections = walk_image(good).sections;
  sections.push_back({"MODS", {1, 0, 0, 0, 0, 0, 0, 0}});
  const std::vector<uint8_t> empty_catalog = build_image(2, m.sha1, sections);
  sections.back().payload.push_back(0);
  const std::vector<uint8_t> trailing = build_image(2, m.sha1, sections);

  for (const bool with_registry : {true, false}) {
    SCOPED_TRACE(with_registry);
    ModStateRegistry none;
    m.mods = with_registry ? &none : nullptr;
    std::string error;
    EXPECT_TRUE(snapshot_load(empty_catalog.data(), empty_catalog.size(), m.context(), &error)) << error;
    EXPECT_EQ(none.closed, with_registry);
    ModStateRegistry none2;
    m.mods = with_registry ? &none2 : nullptr;
    EXPECT_FALSE(snapshot_load(trailing.data(), trailing.size(), m.context(), &error));
    EXPECT_EQ(error, "mod state: trailing data in MODS section");
    EXPECT_EQ(none2.closed, with_registry);
  }
  // A load without any catalog leaves registration open.
  ModStateRegistry open;
  m.mods = &open;
  EXPECT_TRUE(snapshot_load(good.data(), good.size(), m.context(), nullptr));
  EXPECT_FALSE(open.closed);
}

TEST(Snapshot, SaveRefusals) {
  SnapshotMachine m;
  ModStateRegistry mods;
  Counter counter;
  const ModStateProvider p = counter.provider("counter");
  ASSERT_TRUE(mods.register_provider(&p, nullptr));
  m.mods = &mods;
  std::string error = "old";
  EXPECT_FALSE(snapshot_save(nullptr, m.context(), &error));
  EXPECT_EQ(error, "snapshot: output buffer not provided");
  EXPECT_FALSE(mods.closed);
  std::vector<uint8_t> out = {1, 2, 3};
  SnapshotContext ctx = m.context();
  ctx.ppu = nullptr;
  EXPECT_FALSE(snapshot_save(&out, ctx, &error));
  EXPECT_EQ(error, "snapshot: bus/ppu not wired");
  EXPECT_FALSE(mods.closed);

  // A provider that fails: its message, and the caller's buffer stays.
  ModStateRegistry failing;
  ModStateProvider bad = p;
  bad.save = [](void*, std::vector<uint8_t>*, std::string* e) {
    *e = "counter: broken";
    return false;
  };
  ASSERT_TRUE(failing.register_provider(&bad, nullptr));
  m.mods = &failing;
  EXPECT_FALSE(snapshot_save(&out, m.context(), &error));
  EXPECT_EQ(error, "counter: broken");
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(failing.closed);
}

// ---- Files ----

TEST(SnapshotFile, RoundTripAndRefusals) {
  TempFolder folder;
  SnapshotMachine m;
  m.fill(0);
  const std::vector<uint8_t> image = save_or_fail(m);
  const std::string path = folder.file("a.state");
  std::string error;
  ASSERT_TRUE(snapshot_save_file(path.c_str(), m.context(), &error)) << error;
  EXPECT_TRUE(read_bytes(path) == image);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  m.fill(3);
  ASSERT_TRUE(snapshot_load_file(path.c_str(), m.context(), &error)) << error;
  EXPECT_TRUE(save_or_fail(m) == image);

  const std::string missing_folder = folder.file("no/such/folder/a.state");
  EXPECT_FALSE(snapshot_save_file(missing_folder.c_str(), m.context(), &error));
  EXPECT_EQ(error, "snapshot: cannot open for write: " + missing_folder + ": No such file or directory");
  // A folder in the file's place: the replace fails and the folder stays.
  const std::string taken = folder.file("taken.state");
  fs::create_directories(taken + "/inside");
  EXPECT_FALSE(snapshot_save_file(taken.c_str(), m.context(), &error));
  EXPECT_EQ(error, "snapshot: write failed: " + taken + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(taken + "/inside"));
  EXPECT_FALSE(fs::exists(taken + ".tmp"));

  const std::string absent = folder.file("absent.state");
  EXPECT_FALSE(snapshot_load_file(absent.c_str(), m.context(), &error));
  EXPECT_EQ(error, "snapshot: cannot open for read: " + absent);
  const std::string empty = folder.write("empty.state", {});
  EXPECT_FALSE(snapshot_load_file(empty.c_str(), m.context(), &error));
  EXPECT_EQ(error, "snapshot: empty/unreadable: " + empty);
  const std::string cut = folder.write("cut.state", std::vector<uint8_t>(image.begin(), image.end() - 1));
  EXPECT_FALSE(snapshot_load_file(cut.c_str(), m.context(), &error));
  EXPECT_EQ(error, "snapshot: section overruns file");
}

// The fullest machine (a full call-return stack, EEPROM, flash and SRAM at
// their largest) saves within the bound a state file is checked against;
// a file past the bound is refused by its size, before it is read.
TEST(SnapshotFile, LargestStateBoundsTheFilesRead) {
  TempFolder folder;
  SnapshotMachine m;
  m.fill(0);
  std::vector<uint32_t> full(kCallStackCapacity, 0x08000100u);
  runtime_call_stack_restore(full.data(), kCallStackCapacity);
  m.bus->backup.configure_eeprom(8192);
  m.bus->backup.configure_flash(0x20000);
  m.bus->backup.configure_sram(0x10000);
  const std::vector<uint8_t> image = save_or_fail(m);
  runtime_call_stack_restore(nullptr, 0);
  EXPECT_GT(image.size(), 1000000u);
  EXPECT_LE(image.size(), kSnapshotLargestImage - kSnapshotLargestCatalog);

  const std::string large = folder.write("large.state", {'G', 'B', 'A', 'S'});
  fs::resize_file(large, kSnapshotLargestImage + 1);
  std::string error;
  EXPECT_FALSE(snapshot_load_file(large.c_str(), m.context(), &error));
  EXPECT_EQ(error, "snapshot: larger than any state: " + large + " (" + std::to_string(kSnapshotLargestImage + 1) +
                       " bytes, at most " + std::to_string(kSnapshotLargestImage) + ")");
}

// A write that fails part way (the file size limit) leaves the old file.
TEST(SnapshotFile, FailingWriteKeepsThePreviousFile) {
  TempFolder folder;
  SnapshotMachine m;
  m.fill(0);
  const std::string path = folder.file("keep.state");
  ASSERT_TRUE(snapshot_save_file(path.c_str(), m.context(), nullptr));
  const std::vector<uint8_t> old = read_bytes(path);
  m.fill(1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool saved = snapshot_save_file(path.c_str(), m.context(), &error);
    _exit(!saved && error == "snapshot: write failed: " + path + ": File too large" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(read_bytes(path) == old);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// A process killed at any moment while it saves one state file over and
// over leaves a file that loads, and it is one of the states saved.
TEST(SnapshotFile, KilledWhileSavingLeavesALoadableFile) {
  TempFolder folder;
  SnapshotMachine m;
  const std::string path = folder.file("slot.state");
  m.fill(0);
  ASSERT_TRUE(snapshot_save_file(path.c_str(), m.context(), nullptr));

  // How long 200 saves take here, to spread the kills over them.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(snapshot_save_file(path.c_str(), m.context(), nullptr));
  const auto per_save = (std::chrono::steady_clock::now() - start) / 5;
  const auto run_time = per_save * 200;

  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 200; ++i) {
        m.steps = static_cast<uint64_t>(i);  // every save a different image
        if (!snapshot_save_file(path.c_str(), m.context(), nullptr)) _exit(1);
      }
      _exit(0);
    }
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(run_time) *
                       std::uniform_real_distribution<double>(0.0, 1.0)(random);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

    std::string error;
    m.steps = 12345;
    ASSERT_TRUE(snapshot_load_file(path.c_str(), m.context(), &error)) << error;
    EXPECT_LT(m.steps, 200u);
  }
}

}  // namespace
