// The sea foam field and the per-frame foam list.
#include "zan/lift/sea_foam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/models.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"

namespace zan {
namespace {

// A piece of the waterline in world x and z, where one hull face passes through the cut level.
// Both ends can be the same point: a face that touches the level from below with a single vertex
// gives zero length, which build_distances measures as a point.
struct Segment {
  float x0, z0, x1, z1;
};

// One scratch list each, kept between builds.
std::vector<Segment> g_segments;
// Wake strength per cell, 0 to 1, row-major like the field. It is kept apart from the foam bytes
// because the sideways spread reads neighbours on both sides of a cell.
std::vector<float> g_wake;

// Where the face's edges cross the level: the first two crossings, in edge
// order, are one waterline segment. A vertex exactly at the level counts as
// above it.
// Read on the first frame (again after a reset for tests).
bool foam_log() {
  static EnvOnce<bool> on;
  return on.get([] { return env_switch("ZAN_SEA_FOAM_LOG", EnvSwitch::OnWhenSet); });
}

// Adds at most one segment to g_segments. End heights of -1 and 3 over the level give t = -1 / (-1
// - 3) = 0.25, so that crossing lies a quarter of the way from u to w. A face wholly on one side
// has no crossing and adds nothing.
void face_segment(const ModelRecord& model, const ModelFace& face, float level) {
  const ModelVertex* v[3] = {&model.vertices[face.v[0]], &model.vertices[face.v[1]], &model.vertices[face.v[2]]};
  float points[2][2];
  int found = 0;
  for (int e = 0; e < 3 && found < 2; ++e) {
    const ModelVertex& u = *v[e];
    const ModelVertex& w = *v[(e + 1) % 3];
    const float hu = u.y - level, hw = w.y - level;
    // Ends on different sides can't have equal heights, so the division below never gets a zero
    // divisor.
    if ((hu < 0.0f) == (hw < 0.0f) || hu == hw) continue;
    const float t = hu / (hu - hw);
    points[found][0] = u.x + t * (w.x - u.x);
    points[found][1] = u.z + t * (w.z - u.z);
    ++found;
  }
  if (found == 2) g_segments.push_back({points[0][0], points[0][1], points[1][0], points[1][1]});
}

// Stamps the segments one after another and keeps the smallest distance per cell, so their order
// does not matter. A segment writes only to its bounding box grown by about 20 units; a cell
// outside all those boxes keeps 255.
void build_distances(SeaFoamField& field) {
  field.distance.assign(static_cast<size_t>(field.columns) * field.rows, 255);
  for (const Segment& s : g_segments) {
    const float sx0 = std::min(s.x0, s.x1), sx1 = std::max(s.x0, s.x1);
    const float sz0 = std::min(s.z0, s.z1), sz1 = std::max(s.z0, s.z1);
    const int r0 = std::max(0, static_cast<int>((sz0 - 20.0f - field.origin_z) / 2.0f));
    const int r1 = std::min(field.rows - 1, static_cast<int>((sz1 + 20.0f - field.origin_z) / 2.0f) + 1);
    const int c0 = std::max(0, static_cast<int>((sx0 - 20.0f - field.origin_x) / 2.0f));
    const int c1 = std::min(field.columns - 1, static_cast<int>((sx1 + 20.0f - field.origin_x) / 2.0f) + 1);
    const float dx = s.x1 - s.x0, dz = s.z1 - s.z0;
    const float length2 = dx * dx + dz * dz;
    for (int r = r0; r <= r1; ++r) {
      // A cell is 2 units wide, so the added 1 takes its centre.
      const float pz = field.origin_z + 2.0f * static_cast<float>(r) + 1.0f;
      uint8_t* row = field.distance.data() + static_cast<size_t>(r) * field.columns;
      for (int c = c0; c <= c1; ++c) {
        const float px = field.origin_x + 2.0f * static_cast<float>(c) + 1.0f;
        float distance;
        if (length2 > 0.0f) {
          // The projection onto the segment is held to 0..1 so that cells past an end measure to
          // that end. On a segment from x 0 to x 10, a cell at x 14 gets 1.4, clamped to 1, and
          // measures from x 10.
          const float t = std::clamp(((px - s.x0) * dx + (pz - s.z0) * dz) / length2, 0.0f, 1.0f);
          distance = std::hypot(px - (s.x0 + t * dx), pz - (s.z0 + t * dz));
        } else {
          distance = std::hypot(px - s.x0, pz - s.z0);
        }
        const float v = std::min(distance, 255.0f);
        // The fraction is dropped: 6.9 is stored as 6, so the test for 6 or less in build_foam
        // covers true distances below 7.
        if (v < static_cast<float>(row[c])) row[c] = static_cast<uint8_t>(v);
      }
    }
  }
}

// The wake trails 150 units down each column from every cell near the
// waterline; the foam byte spreads it sideways, farther as it fades.
void build_foam(SeaFoamField& field) {
  const int columns = field.columns, rows = field.rows;
  g_wake.assign(static_cast<size_t>(columns) * rows, 0.0f);
  for (int c = 0; c < columns; ++c) {
    // Row of the latest near cell in this column; -1 until one is met, so cells ahead of the hull
    // get no wake.
    int last_near = -1;
    for (int r = 0; r < rows; ++r) {
      const size_t i = static_cast<size_t>(r) * columns + c;
      if (field.distance[i] <= 6) {
        g_wake[i] = 1.0f;
        last_near = r;
      } else if (last_near >= 0 && 2 * (r - last_near) < 150) {
        // Ten rows are 20 units, and (1 - 20 / 150) to the power 1.4 is about 0.82. The condition
        // above keeps the base over zero.
        g_wake[i] = std::pow(1.0f - 2.0f * static_cast<float>(r - last_near) / 150.0f, 1.4f);
      }
    }
  }
  static constexpr float kSideWeight[5] = {1.0f, 0.85f, 0.7f, 0.55f, 0.4f};
  field.foam.assign(static_cast<size_t>(columns) * rows, 0);
  for (int r = 0; r < rows; ++r) {
    const float* wake = g_wake.data() + static_cast<size_t>(r) * columns;
    uint8_t* foam = field.foam.data() + static_cast<size_t>(r) * columns;
    for (int c = 0; c < columns; ++c) {
      float acc = 0.0f;
      for (int k = -4; k <= 4; ++k) {
        const int n = c + k;
        if (n < 0 || n >= columns) continue;
        const float v = wake[n];
        const int reach = k < 0 ? -k : k;
        // A strong wake stays narrow and a weak one spreads: v = 1 reaches 1 cell sideways, v =
        // 0.5 reaches 3 and v = 0.25 reaches 4.
        if (k != 0 && static_cast<float>(reach) > (1.0f - v) * 4.0f + 1.0f) continue;
        // Taking the largest share and not the sum keeps the result within 0..1, so it fits the
        // byte.
        acc = std::max(acc, kSideWeight[reach] * v);
      }
      foam[c] = static_cast<uint8_t>(std::lroundf(acc * 255.0f));
    }
  }
}

// The pixel's top layer is a sprite: from the pixel layer map when there is
// one, else from its layer code (a background the scene took over shows
// the layer below it).
bool sprite_on_top(int index, const uint8_t* codes) {
  if (g_pixel_layers) return (g_pixel_layers[index] & 15) == 4;
  if (!codes) return false;
  const uint8_t code = codes[index];
  const int low = code & 15;
  int top;
  // A low half of 4 or more is itself the top. Code 0x41 has background 1 in front: with bit 1 set
  // in layer_mask the high half, 4, is the top and the pixel counts as a sprite; with the bit
  // clear it does not.
  if (low & 0x0C)
    top = low;
  else if (g_frame_capture.layer_mask & (1 << low))
    top = code >> 4;
  else
    return false;
  return top == 4;
}

}  // namespace

const SeaFoamField& sea_foam_field(const ModelRecord* model, float water) {
  SeaFoamField& field = g_sea_foam_field;
  // The key is the pointer and the exact level, so changed vertices behind the same pointer do not
  // cause a rebuild. A null model at level 0 matches the initial field, which is not ready.
  if (field.model == model && field.water == water) return field;

  field.distance.clear();
  field.distance.shrink_to_fit();
  field.foam.clear();
  field.foam.shrink_to_fit();
  field.origin_x = field.origin_z = 0.0f;
  field.columns = field.rows = 0;
  field.bow_x = field.bow_z = field.stern_x = field.stern_z = 0.0f;
  field.ready = 0;
  // The key is stored before the early returns, so a model without foam is remembered too and not
  // examined again on the next call.
  field.model = model;
  field.water = water;
  if (!model || model->map_id != 117) return field;

  const float level = water + 2.0f;
  g_segments.clear();
  for (int32_t f = 0; f < model->face_count; ++f) {
    const ModelFace& face = model->faces[f];
    // The hull and the sail's foot: parts 0 and 4.
    if (face.part & ~4) continue;
    face_segment(*model, face, level);
  }
  if (foam_log())
    std::fprintf(stderr, "sea_foam: map %d, %zu waterline segments\n", model->map_id, g_segments.size());
  if (g_segments.empty()) return field;

  float min_x = g_segments[0].x0, max_x = min_x, min_z = g_segments[0].z0, max_z = min_z;
  for (const Segment& s : g_segments) {
    min_x = std::min({min_x, s.x0, s.x1});
    max_x = std::max({max_x, s.x0, s.x1});
    min_z = std::min({min_z, s.z0, s.z1});
    max_z = std::max({max_z, s.z0, s.z1});
  }
  for (const Segment& s : g_segments) {
    // min_z and max_z are copies of segment ends, so an exact comparison finds them. When several
    // segments share the value, the last one in the list gives the x.
    if (s.z0 == min_z)
      field.bow_x = s.x0;
    else if (s.z1 == min_z)
      field.bow_x = s.x1;
    if (s.z0 == max_z)
      field.stern_x = s.x0;
    else if (s.z1 == max_z)
      field.stern_x = s.x1;
  }
  field.bow_z = min_z;
  field.stern_z = max_z;

  // 134.8 units beside the waterline, 62 ahead of the bow, 322 behind the
  // stern.
  field.origin_x = min_x - 62.0f - 72.8f;
  field.origin_z = min_z - 62.0f;
  // The extra cell covers the remainder: a hull from x -10 to 10 puts the origin at -144.8, and
  // 289.6 / 2 gives 144 whole cells plus 1.
  field.columns = static_cast<int32_t>((max_x + 62.0f + 72.8f - field.origin_x) / 2.0f) + 1;
  field.rows = static_cast<int32_t>((max_z + 260.0f + 62.0f - field.origin_z) / 2.0f) + 1;
  // build_foam reads the distances, so it has to come second, and ready is set only once both
  // lists are filled.
  build_distances(field);
  build_foam(field);
  field.ready = 1;
  return field;
}

void sea_foam(const ModelRecord* model, float water, int width, int height, int origin_column, int origin_row,
              int pixel_count, const uint8_t* codes) {
  const SeaFoamField& field = sea_foam_field(model, water);
  if (!field.ready) return;
  const std::vector<uint8_t>& mask = g_frame_capture.bg2_mask;
  if (pixel_count < 0 || mask.size() != static_cast<size_t>(pixel_count)) return;
  // The product is taken in 64 bits so that large sizes can't overflow before the comparison.
  if (static_cast<int64_t>(width) * height != pixel_count || width <= 0) return;
  const size_t pixels = static_cast<size_t>(pixel_count);
  // Without the sea plane's layers no pixel lies on it.
  if (g_layer_surface.size() != pixels || g_layer_y.size() != pixels) return;

  const int32_t plane = static_cast<int32_t>(water);
  const uint8_t* rgb = g_fill_frame_rgb;
  const auto on_plane = [&](int j) { return g_layer_surface[j] == 1 && g_layer_y[j] == plane; };
  // Mask value 1 is water as it stands, while value 2 counts only on the sea plane.
  const auto water_at = [&](int j) { return mask[j] == 1 || (mask[j] == 2 && on_plane(j)); };

  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const int j = r * width + c;
      const uint8_t sea = mask[j];
      // Mask value 2 needs further proof. With a frame picture the pixel's third channel must
      // exceed its first by more than 40, so a difference of exactly 40 is skipped; without a
      // picture a sprite must be on top.
      if (sea == 2) {
        if (rgb) {
          if (static_cast<int>(rgb[3 * j + 2]) - static_cast<int>(rgb[3 * j]) <= 40) continue;
        } else if (!sprite_on_top(j, codes)) {
          continue;
        }
      } else if (sea != 1) {
        continue;
      }
      if (!on_plane(j)) continue;

      // Inverts the projection that column_of and row_of apply at the end of this function. With
      // water 0, a pixel 10 rows below and 4 columns right of the origin gives x = 24 and z = 16;
      // back again, (24 - 16) / 2 = 4 and (24 + 16) / 4 = 10.
      const float x = 2.0f * static_cast<float>(r - origin_row) + static_cast<float>(c - origin_column) + water;
      const float z = 2.0f * static_cast<float>(r - origin_row) - static_cast<float>(c - origin_column) + water;
      const int fc = static_cast<int>((x - field.origin_x) / 2.0f);
      const int fr = static_cast<int>((z - field.origin_z) / 2.0f);
      if (fc < 0 || fr < 0 || fc >= field.columns || fr >= field.rows) continue;
      const size_t cell = static_cast<size_t>(fr) * field.columns + fc;
      const int dist = field.distance[cell];

      // The ring falls from 1 at the waterline to about 0.54 at distance 9 and ends after 17.
      float ring = dist <= 17 ? std::pow(1.0f - static_cast<float>(dist) / 18.0f, 0.9f) : 0.0f;
      // Foam also hugs whatever stands in front of the water on screen: a pixel directly under a
      // non-water pixel gets full strength, and the next two rows get less. The row tests keep the
      // lookups inside the frame, and the distance limit keeps the effect near the hull.
      if (dist <= 26 && r >= 1) {
        if (!water_at(j - width))
          ring = std::max(ring, 1.0f);
        else if (r >= 2 && !water_at(j - 2 * width))
          ring = std::max(ring, 0.82f);
        else if (r >= 3 && !water_at(j - 3 * width))
          ring = std::max(ring, 0.64f);
      }
      // A disc of radius 44 around the bow, cut off 22 units behind it. Halfway out, at d = 22, it
      // gives 0.45.
      if (dist <= 35 && z < field.bow_z + 22.0f) {
        const float d = std::hypot(x - field.bow_x, z - field.bow_z);
        if (d < 44.0f) ring = std::max(ring, 0.9f * (1.0f - d / 44.0f));
      }

      float wake = static_cast<float>(field.foam[cell]) / 255.0f;
      const float dz = z - field.stern_z;
      // A wedge behind the stern is laid over the stored wake. At dz = 100 it reaches 42 units to
      // either side, with about 0.32 on the centre line; the factor 0.7 leaves 30 percent of that
      // at its edges.
      if (dz > 0.0f && dz < 260.0f) {
        const float g = 0.28f * dz + 14.0f;
        const float h = std::fabs(x - field.stern_x);
        if (h < g) wake = std::max(wake, 0.6f * std::pow(1.0f - dz / 260.0f, 1.3f) * (1.0f - 0.7f * h / g));
      }

      if (ring > 0.01f || wake > 0.01f)
        g_sea_foam_pixels.push_back({j, static_cast<int16_t>(std::lroundf(x)), static_cast<int16_t>(std::lroundf(z)),
                                     static_cast<uint8_t>(std::lroundf(std::min(ring, 1.0f) * 255.0f)),
                                     static_cast<uint8_t>(std::lroundf(std::min(wake, 1.0f) * 255.0f))});
    }
  }

  if (foam_log()) {
    int strong = 0;
    for (const SeaFoamPixel& p : g_sea_foam_pixels) strong += p.ring > 128 ? 1 : 0;
    std::fprintf(stderr, "sea_foam: %zu px listed, %d ring>0.5; bow %.0f,%.0f stern %.0f,%.0f fk %d,%d\n",
                 g_sea_foam_pixels.size(), strong, field.bow_x, field.bow_z, field.stern_x, field.stern_z,
                 origin_column, origin_row);
    const auto column_of = [&](float x, float z) { return (x - z) / 2.0f + static_cast<float>(origin_column); };
    const auto row_of = [&](float x, float z) {
      return (x + z) / 4.0f - water / 2.0f + static_cast<float>(origin_row);
    };
    std::fprintf(stderr, "sea_foam: bow px %.0f,%.0f stern px %.0f,%.0f\n", column_of(field.bow_x, field.bow_z),
                 row_of(field.bow_x, field.bow_z), column_of(field.stern_x, field.stern_z),
                 row_of(field.stern_x, field.stern_z));
  }
}

}  // namespace zan
