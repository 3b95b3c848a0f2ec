// The built-in 3-D models of the special battle maps: one constant triangle
// list per map in the game's own world coordinates (x and z on the floor, y
// up, 32 units to a map cell), the lookup by map number with the map-84
// stairs variant, and two per-part queries.
//
// A model point (x, y, z) falls on the game's flat frame at column
// (x - z) / 2 and row (x + z) / 4 - y / 2 relative to the map origin.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zan {

struct ModelVertex {
  float x, y, z;     // world units
  float nx, ny, nz;  // unit normal of the surface at the vertex
};

struct ModelFace {
  uint16_t v[3];   // indices into the record's vertex array
  uint8_t part;    // the faces of one piece of the model share it
  uint16_t flags;  // kModelFace* bits
};

struct ModelRecord {
  int32_t map_id;
  const ModelVertex* vertices;
  int32_t vertex_count;
  const ModelFace* faces;
  int32_t face_count;
};

// Face flags; each acts where its reader says.
inline constexpr uint16_t kModelFaceTwoSided = 0x0001;
inline constexpr uint16_t kModelFaceTile = 0x0004;
inline constexpr uint16_t kModelFaceUnder = 0x0008;
inline constexpr uint16_t kModelFaceLee = 0x0010;
inline constexpr uint16_t kModelFaceNoThird = 0x0020;
inline constexpr uint16_t kModelFaceNoFillSource = 0x0040;
inline constexpr uint16_t kModelFaceArt = 0x0080;
inline constexpr uint16_t kModelFaceAlwaysTop = 0x0100;
inline constexpr uint16_t kModelFaceGridOnly = 0x0200;
inline constexpr uint16_t kModelFaceNoGrid = 0x0400;
inline constexpr uint16_t kModelFaceCover = 0x0800;
inline constexpr uint16_t kModelFaceFullLight = 0x1000;
inline constexpr uint16_t kModelFaceOver = 0x2000;
inline constexpr uint16_t kModelFaceMarked = 0x4000;
inline constexpr uint16_t kModelFaceNoBg1 = 0x8000;

// The table the lookup searches, in order, and the map-84 stairs record
// (the regular map-84 arrays with the last four faces left out).
struct ModelTable {
  const ModelRecord* const* records;
  size_t count;
  const ModelRecord* map84_stairs;
};

// The records built into the program. Only rows whose vertex and face
// lists exist are in it; every other map answers no model.
extern const ModelRecord* const kModelRecords[];
extern const size_t kModelRecordCount;
// Null while the map-84 arrays are not in the table.
extern const ModelRecord* const kMap84StairsModel;
inline constexpr int32_t kMap84StairsFaceCount = 8350;

// The map's model, or null. "ZAN_NO_MODELS" (on unless it begins with '0')
// removes every model. Map 84 chooses between its regular record and the
// stairs record from "ZAN_MAP84_STAIRS", the captured BG2 fade and a game
// pointer in the captured game RAM. Read on the scene thread; no state but
// the switches.
const ModelRecord* model_for_map(int map);

// The mast of the ship on map 90 (part 5) while "ZAN_MAST_ON_DECK" is unset.
bool mast_on_deck(int map, int part);

// 1 when some face of `part` of the map's model has kModelFaceMarked. The
// per-part answers are kept for the last map asked, without a lock: a
// caller that fans rows out to workers asks once (part 0) on its own thread
// first, so that the workers only read.
int model_part_marked(int map, int part);

namespace model_detail {
// Points the lookup at another table (null: the built-in one) and forgets
// the part marks (tests).
void set_model_table(const ModelTable* table);
const ModelTable& model_table();
}  // namespace model_detail

}  // namespace zan
