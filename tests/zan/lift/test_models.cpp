// The built-in model records, the lookup with map 84's stairs choice, and the
// per-part queries. Switches read once per process run in child runs.
#include <algorithm>
#include <set>
#include <vector>

#include "../capture/scene_fixture.h"
#include "map84_cases.h"
#include "model_fixture.h"
#include "zan/lift/models.h"

namespace {

using model_test::P;
using model_test::SyntheticModel;
using model_test::TableScope;

// What each map's record holds: vertices, faces, parts (highest part + 1)
// and its distinct non-zero face flags. A record built into the program
// must match its row.
struct Row {
  // The part count is the highest part number plus one, so a record that skips a number in between
  // still counts it.
  int map, vertices, faces, parts;
  // Must be listed in ascending order without repeats, because the test compares this list with
  // the contents of a std::set.
  std::vector<uint16_t> flags;
};
// The order of the rows matters too: the built-in records must appear in this same relative order,
// though not every row needs a record.
const std::vector<Row> kRows = {
    {97, 5047, 5125, 14, {0x0004, 0x0007, 0x000D, 0x0010, 0x0024, 0x0100}},
    {58, 4999, 5101, 14, {0x0004, 0x0007, 0x000D, 0x0010, 0x0024, 0x0040, 0x0080, 0x0180}},
    {101, 1800, 900, 5, {}},
    {76, 1800, 900, 5, {}},
    {81, 1800, 900, 5, {}},
    {82, 1800, 900, 5, {}},
    {2, 12, 6, 1, {0x0040}},
    {62, 660, 500, 12, {0x0200}},
    {63, 2352, 3342, 12, {}},
    {64, 2502, 3489, 11, {}},
    {65, 330, 156, 6, {0x0200}},
    {66, 392, 190, 7, {0x0001, 0x0004, 0x0200, 0x5C45}},
    {67, 60, 30, 3, {}},
    {68, 60, 30, 3, {}},
    {71, 2630, 3602, 17, {0x0001}},
    {70, 2630, 3602, 17, {0x0001}},
    {77, 1168, 970, 20, {0x0201}},
    {78, 697, 349, 20, {0x0001, 0x0201}},
    {79, 2198, 2976, 9, {0x0804, 0x8001}},
    {83, 3189, 1557, 15, {0x0001, 0x0401}},
    {91, 2456, 1864, 13, {0x0001, 0x0401}},
    {90, 4387, 4607, 34, {0x0010, 0x0100, 0x0804, 0x0884, 0x0887, 0x18A4}},
    {117, 5455, 7614, 32, {0x0010, 0x0100, 0x0804, 0x1003, 0x1824, 0x1825}},
    {73, 2592, 2401, 45, {0x0010, 0x0804, 0x2804}},
    {75, 13556, 9726, 6, {0x0101, 0x1041, 0x1845}},
    {59, 822, 721, 17, {0x0001, 0x0201, 0x0400, 0x3400}},
    {60, 573, 355, 12, {0x0001, 0x0400}},
    {61, 561, 321, 14, {0x0001, 0x0201, 0x0400, 0x3400}},
    {21, 156, 78, 3, {0x0010}},
    {22, 148, 74, 3, {0x0010}},
    {23, 156, 78, 3, {0x0010}},
    {24, 156, 78, 3, {0x0010}},
    {25, 148, 74, 3, {0x0010}},
    {114, 148, 74, 3, {0x0010}},
    {84, 10112, 8354, 5, {0x18C5, 0x8040, 0x9041}},
    {94, 2836, 1418, 4, {0x0100}},
    {93, 9796, 4898, 33, {0x0040, 0x0100, 0x1040, 0x1041, 0x10C4, 0x1600}},
    {36, 119, 63, 3, {0x0010}},
    {37, 144, 84, 3, {0x0010}},
    {38, 144, 84, 3, {0x0010}},
    {9, 83, 41, 3, {0x0010}},
};

TEST(ModelRecords, EveryBuiltInRecordMatchesItsRow) {
  ASSERT_EQ(kRows.size(), 41u);
  ASSERT_GE(zan::kModelRecordCount, 1u);
  size_t last_row = 0;
  for (size_t i = 0; i < zan::kModelRecordCount; ++i) {
    const zan::ModelRecord* r = zan::kModelRecords[i];
    ASSERT_NE(r, nullptr);
    // The row is found by map number rather than by position, since rows without a record leave
    // gaps between the two tables.
    const auto row = std::find_if(kRows.begin(), kRows.end(), [&](const Row& w) { return w.map == r->map_id; });
    ASSERT_NE(row, kRows.end()) << "map " << r->map_id << " has no row";
    const size_t at = static_cast<size_t>(row - kRows.begin());
    // A strictly growing row index rejects swapped records and a second record for the same map
    // alike. The first record is exempt, because it may sit on row 0, which is not greater than
    // the starting value 0.
    EXPECT_TRUE(i == 0 || at > last_row) << "map " << r->map_id << " out of the table's order";
    last_row = at;
    EXPECT_EQ(r->vertex_count, row->vertices) << "map " << r->map_id;
    ASSERT_EQ(r->face_count, row->faces) << "map " << r->map_id;
    int parts = 0;
    std::set<uint16_t> flags;
    for (int f = 0; f < r->face_count; ++f) {
      const zan::ModelFace& face = r->faces[f];
      // Stops the test at the first index past the vertex array, since whoever draws the face
      // would read beyond its end.
      for (uint16_t v : face.v) ASSERT_LT(v, r->vertex_count) << "map " << r->map_id << " face " << f;
      parts = std::max(parts, face.part + 1);
      // Faces with flags 0 are left out, so an empty list in a row means that no face of that map
      // carries a flag.
      if (face.flags) flags.insert(face.flags);
    }
    EXPECT_EQ(parts, row->parts) << "map " << r->map_id;
    EXPECT_EQ(std::vector<uint16_t>(flags.begin(), flags.end()), row->flags) << "map " << r->map_id;
    for (int v = 0; v < r->vertex_count; ++v) {
      const zan::ModelVertex& p = r->vertices[v];
      // Normals must have unit length. The squared length is compared, which avoids a square root.
      EXPECT_NEAR(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz, 1.0f, 1e-4f) << "map " << r->map_id << " vertex " << v;
    }
  }
  for (const Row& row : kRows) {
    const zan::ModelRecord* r = zan::model_for_map(row.map);
    // A null result is accepted here: it only means the row's map has no record in this program.
    if (r) {
      EXPECT_EQ(r->map_id, row.map);
    }
  }
}

// The box has just three sides: top, +x and +z. Each has its own four vertices, because a corner's
// normal differs from side to side, which gives 3 x 4 = 12 vertices and 3 x 2 = 6 triangles.
TEST(ModelRecords, Map2IsOneBox) {
  const zan::ModelRecord* box = zan::model_for_map(2);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->vertex_count, 12);
  ASSERT_EQ(box->face_count, 6);
  // Projected on the frame: columns (x - z) / 2 from (131 - 386) / 2 to
  // (155 - 316) / 2, rows (x + z) / 4 - y / 2 from 447 / 4 - 40 (the top's
  // back corner) to 541 / 4 - 38 (the sides' front foot).
  float c0 = 1e9f, c1 = -1e9f, r0 = 1e9f, r1 = -1e9f;
  for (int i = 0; i < 12; ++i) {
    const zan::ModelVertex& v = box->vertices[i];
    c0 = std::min(c0, (v.x - v.z) / 2), c1 = std::max(c1, (v.x - v.z) / 2);
    r0 = std::min(r0, (v.x + v.z) / 4 - v.y / 2), r1 = std::max(r1, (v.x + v.z) / 4 - v.y / 2);
  }
  EXPECT_FLOAT_EQ(c0, -127.5f);
  EXPECT_FLOAT_EQ(c1, -80.5f);
  EXPECT_FLOAT_EQ(r0, 71.75f);
  EXPECT_FLOAT_EQ(r1, 97.25f);

  // Faces by their normal: two on the top (24 x 70 at height 80), two on
  // +x (70 x 4), two on +z (24 x 4); each wound outward.
  struct Side {
    // The area starts as the full rectangle of the side, 24 x 70 = 1680 for the top, and each
    // triangle found takes its share away, so a complete side ends at zero.
    float nx, ny, nz, area;
    int faces;
  } sides[] = {{0, 1, 0, 1680, 0}, {1, 0, 0, 280, 0}, {0, 0, 1, 96, 0}};
  for (int f = 0; f < 6; ++f) {
    const zan::ModelFace& face = box->faces[f];
    EXPECT_EQ(face.part, 0);
    EXPECT_EQ(face.flags, 0x0040);
    const zan::ModelVertex &a = box->vertices[face.v[0]], &b = box->vertices[face.v[1]], &c = box->vertices[face.v[2]];
    const float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    // Cross product of two edges from the first corner. Its length is twice the triangle's area,
    // and its direction shows which way the corners are wound.
    const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    for (Side& s : sides) {
      // A face belongs to the side whose normal its first vertex has. One that matches no side is
      // not counted, and the final check for two faces per side then fails.
      if (a.nx != s.nx || a.ny != s.ny || a.nz != s.nz) continue;
      ++s.faces;
      // The dot product keeps the sign: an outward half of the top removes 840, while one wound
      // inward would add 840 and leave the sum off zero.
      s.area -= 0.5f * (n[0] * s.nx + n[1] * s.ny + n[2] * s.nz);
      for (uint16_t v : face.v) {
        const zan::ModelVertex& p = box->vertices[v];
        EXPECT_TRUE(p.nx == s.nx && p.ny == s.ny && p.nz == s.nz);
        EXPECT_TRUE(p.x >= 131 && p.x <= 155 && p.z >= 316 && p.z <= 386 && p.y >= 76 && p.y <= 80);
        // Beyond staying inside the box, each corner must lie exactly on the outer plane of its
        // side.
        if (s.ny == 1) {
          EXPECT_EQ(p.y, 80);
        }
        if (s.nx == 1) {
          EXPECT_EQ(p.x, 155);
        }
        if (s.nz == 1) {
          EXPECT_EQ(p.z, 386);
        }
      }
    }
  }
  for (const Side& s : sides) {
    EXPECT_EQ(s.faces, 2);
    EXPECT_FLOAT_EQ(s.area, 0.0f) << "outward area left over on side " << s.nx << s.ny << s.nz;
  }
}

TEST(ModelRecords, MapsWithoutDataHaveNoModel) {
  // Some of these maps, such as 58 and 84, have a row above, so this holds only while the built-in
  // table carries no record for them. Adding one means taking its map off this list.
  for (int map : {-1, 0, 1, 3, 58, 84, 90, 93, 117, 511}) EXPECT_EQ(zan::model_for_map(map), nullptr) << map;
}

TEST(ModelLookup, FirstRowOfTheMapWins) {
  // Two records share map 62, and the triangles differ in size so that the three records are
  // distinct.
  SyntheticModel a(62), b(62), c(63);
  a.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  b.triangle({0, 0, 0}, {2, 0, 0}, {0, 0, 2});
  c.triangle({0, 0, 0}, {3, 0, 0}, {0, 0, 3});
  const zan::ModelRecord* ra = a.record();
  const zan::ModelRecord* rb = b.record();
  const zan::ModelRecord* rc = c.record();
  // Map 63 comes first, so the lookup has to go by map number, and record a stands before b, so a
  // must win.
  TableScope scope({rc, ra, rb});
  EXPECT_EQ(zan::model_for_map(62), ra);
  EXPECT_EQ(zan::model_for_map(63), rc);
  EXPECT_EQ(zan::model_for_map(2), nullptr) << "the built-in table is not searched";
}

TEST(ModelLookup, Map84ChoiceUsa) {
  static_assert(!zan::rel::kJapanese, "linked with the USA game layer");
  // The Japanese test passes the same two values in the opposite order, so a lookup that used the
  // other release's place would fail in one of them.
  model_test::check_map84_choice(0x26CA8, 0x26C28);
}

TEST(ModelQueries, MastOnDeck) {
  // Only part 5 of map 90 is the mast. The other cases change the map or the part, including both
  // neighbours 4 and 6 and negative numbers.
  struct Case {
    int map, part;
    bool mast;
  } cases[] = {{90, 5, true}, {90, 4, false}, {117, 5, false}, {90, -1, false}, {90, 6, false}, {-1, 5, false}};
  for (const Case& k : cases) EXPECT_EQ(zan::mast_on_deck(k.map, k.part), k.mast) << k.map << " part " << k.part;
}

TEST(ModelQueries, PartMarks) {
  // Map 66: part 6 holds the 52 faces flagged 0x5C45; the other parts carry
  // every other flag of its row.
  SyntheticModel m66(66);
  const uint16_t flags[] = {0x0001, 0x0004, 0x0200};
  // The three flags repeat over the six parts, so parts 0 and 3 get 0x0001, 1 and 4 get 0x0004,
  // and 2 and 5 get 0x0200. None of them may mark a part.
  for (int part = 0; part < 6; ++part) m66.triangle({0, 0, 0}, {8, 0, 0}, {0, 0, 8}, part, flags[part % 3]);
  for (int i = 0; i < 52; ++i) m66.triangle({0, 0, 0}, {8, 0, 0}, {0, 8, 0}, 6, 0x5C45);
  SyntheticModel m59(59);
  // Bit 0x4000 alone is enough for a mark. It is also part of 0x5C45, but not of 0x3400, which is
  // 0x2000 + 0x1000 + 0x0400, so part 6 stays unmarked.
  m59.triangle({0, 0, 0}, {8, 0, 0}, {0, 0, 8}, 255, 0x4000);
  m59.triangle({0, 0, 0}, {8, 0, 0}, {0, 0, 8}, 6, 0x3400);
  TableScope scope({m66.record(), m59.record()});
  // The range runs past both ends of 0 to 255, since a part number outside it must answer 0 and
  // not read beyond the marks.
  for (int part = -2; part <= 256; ++part)
    EXPECT_EQ(zan::model_part_marked(66, part), part == 6 ? 1 : 0) << "map 66 part " << part;
  EXPECT_EQ(zan::model_part_marked(66, 300), 0);
  // Another map rebuilds the marks, and back again.
  EXPECT_EQ(zan::model_part_marked(59, 6), 0);
  EXPECT_EQ(zan::model_part_marked(59, 255), 1);
  EXPECT_EQ(zan::model_part_marked(59, 300), 0);
  EXPECT_EQ(zan::model_part_marked(2, 0), 0) << "no model";
  // Part 6 was unmarked on map 59, so an answer left over from that map would show here.
  EXPECT_EQ(zan::model_part_marked(66, 6), 1);
}

// Child runs: each asserts what one set of switches must give.
struct Map84Child {
  // Must be declared before the scope: members are built in this order and destroyed in reverse,
  // so the table never outlives the models it points to.
  model_test::Map84Models m;
  TableScope scope{{m.regular}, &m.stairs};
};

TEST(ModelSwitches, ChildModelsKept) {
  // The parent run does not set the switches, so the test only means something when
  // FromTheEnvironment starts it.
  if (!scene_test::in_child()) GTEST_SKIP();
  Map84Child child;
  model_test::capture_map(84);
  EXPECT_EQ(zan::model_for_map(84), child.m.regular);
  // Goes back to the built-in table, which is where map 2 has its record.
  zan::model_detail::set_model_table(nullptr);
  EXPECT_NE(zan::model_for_map(2), nullptr);
}

TEST(ModelSwitches, ChildModelsRemoved) {
  if (!scene_test::in_child()) GTEST_SKIP();
  Map84Child child;
  model_test::capture_map(84);
  // The stairs are forced on in this run as well, so removing the models has to win over that
  // switch.
  EXPECT_EQ(zan::model_for_map(84), nullptr);
  EXPECT_EQ(zan::model_part_marked(84, 0), 0);
  zan::model_detail::set_model_table(nullptr);
  EXPECT_EQ(zan::model_for_map(2), nullptr);
}

TEST(ModelSwitches, ChildStairsForced) {
  if (!scene_test::in_child()) GTEST_SKIP();
  Map84Child child;
  model_test::capture_map(84);
  zan::g_frame_capture.drop_bg2 = 1;  // open by the fade, were the switch not set
  EXPECT_EQ(zan::model_for_map(84), &child.m.stairs);
}

TEST(ModelSwitches, ChildRegularForced) {
  if (!scene_test::in_child()) GTEST_SKIP();
  Map84Child child;
  model_test::capture_map(84);
  // The aimed pointer would select the stairs model, as the fade test below shows, so getting the
  // regular one proves that the switch overrides it.
  model_test::aim_pointer(zan::g_frame_capture.blocks[0], zan::rel::kMap84StairsWordEwram, 0x1234);
  EXPECT_EQ(zan::model_for_map(84), child.m.regular);
}

TEST(ModelSwitches, ChildFadeOpensAt4) {
  if (!scene_test::in_child()) GTEST_SKIP();
  Map84Child child;
  model_test::capture_map(84);
  model_test::aim_pointer(zan::g_frame_capture.blocks[0], zan::rel::kMap84StairsWordEwram, 0x1234);
  zan::g_frame_capture.drop_bg2 = 1;
  // The limit itself counts as open: with a limit of 4, alpha 4 gives the regular model and alpha
  // 3 still gives the stairs.
  zan::g_frame_capture.bg2_alpha = 4;
  EXPECT_EQ(zan::model_for_map(84), child.m.regular);
  zan::g_frame_capture.bg2_alpha = 3;
  EXPECT_EQ(zan::model_for_map(84), &child.m.stairs);
}

TEST(ModelSwitches, ChildNoMast) {
  if (!scene_test::in_child()) GTEST_SKIP();
  // Covers part 5, which is the mast without the switch.
  for (int part = -1; part < 45; ++part) EXPECT_FALSE(zan::mast_on_deck(90, part)) << part;
}

TEST(ModelSwitches, FromTheEnvironment) {
  // A child must not start children of its own.
  if (scene_test::in_child()) GTEST_SKIP();
  struct Case {
    const char* test;
    std::vector<std::pair<const char*, const char*>> env;
  } cases[] = {
      {"ChildModelsKept", {{"ZAN_NO_MODELS", "0"}}},
      {"ChildModelsKept", {{"ZAN_NO_MODELS", nullptr}, {"ZAN_MAP84_STAIRS", ""}}},
      {"ChildModelsRemoved", {{"ZAN_NO_MODELS", "1"}, {"ZAN_MAP84_STAIRS", "1"}}},
      {"ChildStairsForced", {{"ZAN_NO_MODELS", nullptr}, {"ZAN_MAP84_STAIRS", "1"}}},
      {"ChildStairsForced", {{"ZAN_NO_MODELS", nullptr}, {"ZAN_MAP84_STAIRS", "yes"}}},
      {"ChildRegularForced", {{"ZAN_NO_MODELS", nullptr}, {"ZAN_MAP84_STAIRS", "0"}}},
      {"ChildFadeOpensAt4", {{"ZAN_MAP84_STAIRS", nullptr}, {"ZAN_MAP84_FADE_OPEN_AT", "4"}}},
      {"ChildNoMast", {{"ZAN_MAST_ON_DECK", "0"}}},
      {"ChildNoMast", {{"ZAN_MAST_ON_DECK", ""}}},
  };
  for (const Case& k : cases) {
    // The name must match a test above exactly, for example ModelSwitches.ChildNoMast.
    const scene_test::ChildRun run = scene_test::run_child(std::string("ModelSwitches.") + k.test, k.env);
    // The child's failed checks happen in another process, so its output is printed here to show
    // which one it was.
    EXPECT_EQ(run.status, 0) << k.test << "\n" << run.output;
  }
}

}  // namespace
