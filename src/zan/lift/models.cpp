// The model lookup and the per-part queries.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/lift/models.h"
#include "zan/release.h"
#include "zan/scene.h"

namespace zan {
namespace {

// Answers which built-in model a battle map shows and whether a part of it carries marked faces.
// Both answers go through g_table, which starts at the built-in table and can be swapped by
// set_model_table. model_part_marked asks model_for_map for the record and keeps the per-part
// result for one map number, so swapping the table also has to drop that result. For map 84 the
// choice can depend on the captured frame, for other maps on the table and one switch.
const ModelTable kBuiltInTable = {kModelRecords, kModelRecordCount, kMap84StairsModel};
const ModelTable* g_table = &kBuiltInTable;

// The part marks of the last map asked; INT_MIN is no map.
uint8_t g_part_marks[256];
int g_part_marks_map = INT_MIN;

uint32_t read_le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

const ModelRecord* first_row(int map) {
  for (size_t i = 0; i < g_table->count; ++i)
    if (g_table->records[i] && g_table->records[i]->map_id == map) return g_table->records[i];
  return nullptr;
}

// Map 84 shows its stairs until the game opens the way: the BG2 fade past
// its threshold, or the game's map pointer aiming at the open layout.
bool map84_regular() {
  // Read once and kept: -1 leaves the choice to the captured frame, 0 means the regular model and
  // 1 the stairs.
  static const int stairs_switch = [] {
    const char* text = env_text("ZAN_MAP84_STAIRS");
    if (!text || !text[0]) return -1;
    return text[0] == '0' ? 0 : 1;
  }();
  if (stairs_switch >= 0) return stairs_switch == 0;

  static const int fade_open_at = [] {
    const char* text = env_text("ZAN_MAP84_FADE_OPEN_AT");
    return text && text[0] ? std::atoi(text) : 8;
  }();
  const FrameCapture& capture = g_frame_capture;
  if (capture.drop_bg2 && capture.bg2_alpha >= fade_open_at) return true;

  const std::vector<uint8_t>& ewram = capture.blocks[0];
  if (ewram.size() <= rel::kMap84StairsWordLast) return true;
  const uint32_t word = read_le32(ewram, rel::kMap84StairsWordEwram);
  if (word < 0x02000000u) return true;
  // A word of 0x02001000 gives offset 0x1000 + 0x2838 = 0x3838. Both bytes there must lie inside
  // the block, or the map counts as regular.
  const uint64_t at = static_cast<uint64_t>(word - 0x02000000u) + 0x2838u;
  if (ewram.size() < at + 2) return true;
  const uint16_t value = static_cast<uint16_t>(ewram[at] | ewram[at + 1] << 8);
  return value == 0x30DE;
}

}  // namespace

static_assert(rel::kMap84StairsWordLast == rel::kMap84StairsWordEwram + 3, "the size test covers the whole word");

const ModelRecord* model_for_map(int map) {
  static const bool no_models = [] {
    const char* text = env_text("ZAN_NO_MODELS");
    return text && text[0] != '0';
  }();
  if (no_models) return nullptr;
  if (map == 84 && !map84_regular()) return g_table->map84_stairs;
  return first_row(map);
}

bool mast_on_deck(int map, int part) {
  static const bool off = env_text("ZAN_MAST_ON_DECK") != nullptr;
  return !off && map == 90 && part == 5;
}

int model_part_marked(int map, int part) {
  if (map != g_part_marks_map) {
    std::memset(g_part_marks, 0, sizeof g_part_marks);
    if (const ModelRecord* model = model_for_map(map))
      for (int32_t i = 0; i < model->face_count; ++i)
        if (model->faces[i].flags & kModelFaceMarked) g_part_marks[model->faces[i].part] = 1;
    // Set only after the marks are filled. A map without a model is remembered too, with all marks
    // zero.
    g_part_marks_map = map;
  }
  return part >= 0 && part <= 255 ? g_part_marks[part] : 0;
}

namespace model_detail {

void set_model_table(const ModelTable* table) {
  // Only the pointer is kept, so the caller's table has to outlive its use here.
  g_table = table ? table : &kBuiltInTable;
  g_part_marks_map = INT_MIN;
}

const ModelTable& model_table() { return *g_table; }

}  // namespace model_detail

}  // namespace zan
