// The unit list's tests: a published console (the scene fixture's), the
// list art as synthetic A7 archives whose tiles each carry their own
// colour-index pattern, and the game's readers, requests and painters the
// list calls replaced by recording doubles (through zan::unit_list_calls()).
// Expected pixels are worked out from the patterns and the list's tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "../capture/scene_fixture.h"
#include "../pages/a7_encoder.h"
#include "rom_builder.h"
#include "zan/data/sheet_inputs.h"
#include "zan/data/unit_list.h"
#include "zan/data/unit_sheet.h"
#include "zan/release.h"

namespace list_test {

inline uint32_t mix(uint32_t h) {
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}
// The colour index of pixel (c, r) of tile `seed` (archive A: n, B: 1000 + n,
// C: 2000 + n, OBJ memory: 3000 + n).
inline uint32_t index_of(int seed, int c, int r) { return mix(static_cast<uint32_t>(seed * 4099 + r * 8 + c)) & 15; }
inline std::vector<uint8_t> tile_bytes(int seed) {
  std::vector<uint8_t> out(32, 0);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) out[r * 4 + c / 2] |= static_cast<uint8_t>(index_of(seed, c, r) << ((c & 1) * 4));
  return out;
}
// The list palette block's 15-bit colours: palette 4 colour 1 is white.
inline uint32_t list_bgr(int p, int i) {
  if (p == 4 && i == 1) return 0x7FFF;
  return mix(static_cast<uint32_t>(p * 16 + i + 77)) & 0x7FFF;
}
inline uint32_t obj_bgr(int p, int i) { return mix(static_cast<uint32_t>(p * 16 + i + 9001)) & 0x7FFF; }
inline uint32_t argb(uint32_t c) {
  const auto w = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return 0xFF000000u | w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}

constexpr uint32_t kRomSize = 0x6E0000;
constexpr uint32_t kTable = 0x02010000;     // the battle table
constexpr uint32_t kRecords = 0x02012000;   // unit records outside the battle roster
constexpr uint32_t kObjects = 0x02014000;   // sprite objects, 0x100 apart
constexpr uint32_t kFrameList = 0x08100000; // one sprite frame list

// What the doubles answer and what they were asked.
struct Doubles {
  // Cursor readers and shop rules.
  int item = -1, talent = -1;
  bool item_affordable = true, talent_affordable = true;
  uint32_t equip_slots = 0xF, learn_slots = 0xF;  // slots the rules allow
  int kind = 1;
  std::set<uint32_t> cannot_use;  // units that may not take the target
  uint32_t money = 500;
  bool from_stock = false;
  std::vector<int> help_items, help_talents;
  // Requests.
  std::vector<std::tuple<uint32_t, int, int, bool>> buys;
  std::vector<int> cursor_requests;
  std::vector<uint32_t> status_requests;
  int selects = 0, backs = 0;
  // Game state for the builder.
  bool prep = false, battle = false, in_action = false, profile_active = false;
  uint32_t profile = 0;
  bool cursor_found = false;
  int cursor_x = 0, cursor_y = 0;
  // Painters.
  int rows_calls = 0;
  int equip_panels = 0, spell_panels = 0;
  int panel_stage = -1, panel_slot = -1, panel_pressed = -2;
  uint32_t panel_unit = 0;
  bool panel_preview = false;
  // Records the sheet decoder accepts.
  std::set<uint32_t> decodable;
};
extern Doubles g;

// The rows painter's double keeps the real one's height and cell rule:
// cell k is 124 x 64 at ((k & 1) * 124, (k / 2) * 64) in cell_colour, its
// portrait area 48 x 48 at (8, 8) in portrait_colour.
inline uint32_t cell_colour(uint32_t) { return 0xFF80FF00u; }
inline uint32_t portrait_colour(uint32_t unit, int c, int r) {
  return 0xFF000000u | (mix(unit * 131u + static_cast<uint32_t>(r * 48 + c)) & 0xFFFFFF);
}
inline int rows_height(int count, int max_rows) {
  const int h = std::max(((count + 1) / 2) * 64, 184);
  return std::min(h, max_rows - max_rows % 64);
}

// The list art archives and palettes at the release's addresses.
inline std::vector<uint8_t> list_rom() {
  a7_test::Image image(kRomSize);
  const struct {
    uint32_t at;
    int tiles, seed;
  } archives[3] = {{zan::rel::kListArtArchiveA, 250, 0},
                   {zan::rel::kListArtArchiveB, 31, 1000},
                   {zan::rel::kListArtArchiveC, 30, 2000}};
  for (const auto& a : archives) {
    std::vector<std::vector<uint8_t>> entries;
    std::vector<uint8_t> all;
    for (int t = 0; t < a.tiles; t += 16) {
      std::vector<uint8_t> entry;
      for (int n = t; n < a.tiles && n < t + 16; ++n) {
        const std::vector<uint8_t> b = tile_bytes(a.seed + n);
        entry.insert(entry.end(), b.begin(), b.end());
      }
      all.insert(all.end(), entry.begin(), entry.end());
      entries.push_back(entry);
    }
    const std::vector<uint8_t> dictionary(all.begin(), all.begin() + 64);
    a7_test::put_archive(image, a.at, 4, 3, entries, dictionary);
  }
  for (int k = 0; k < 256; ++k) {
    const uint32_t c = list_bgr(k / 16, k % 16);
    image.put(zan::rel::kListArtPalettes + 2 * k, {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  }
  return image.bytes;
}

class ListFixture : public scene_test::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    g = Doubles{};
    saved_inputs_ = zan::g_sheet_inputs;
    zan::g_sheet_inputs.decode = [](uint32_t record, zan::UnitSheet* s) {
      s->record_addr = record;
      s->valid = g.decodable.count(record) ? 1 : 0;
      s->hp_max = s->valid;
      return s->valid != 0;
    };
    zan::unit_list_reset_for_tests();
  }
  void TearDown() override {
    zan::unit_list_reset_for_tests();
    zan::g_sheet_inputs = saved_inputs_;
    SceneFixture::TearDown();
  }

  uint8_t& at(uint32_t a) { return bus_->ewram[a - 0x02000000]; }
  void put16(uint32_t a, uint32_t v) {
    at(a) = static_cast<uint8_t>(v);
    at(a + 1) = static_cast<uint8_t>(v >> 8);
  }
  void put32(uint32_t a, uint32_t v) {
    put16(a, v);
    put16(a + 2, v >> 16);
  }

  // Army roster record k listed (byte +0x4F set and decodable).
  uint32_t list_unit(int k) {
    const uint32_t a = zan::rel::kListArmyRoster + 104u * static_cast<uint32_t>(k);
    at(a + 0x4F) = 1;
    g.decodable.insert(a);
    return a;
  }

  zan::SheetInputs saved_inputs_{};
};

}  // namespace list_test
