// The model shadow map builder.
#include "zan/lift/model_shadow_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/models.h"

namespace zan {
namespace {

bool dock_shadow_fixed() {
  static const bool fixed = env_switch("ZAN_DOCK_SHADOW_FIXED", EnvSwitch::OnWhenSet);
  return fixed;
}

float dot(const float a[3], const ModelVertex& p) { return a[0] * p.x + a[1] * p.y + a[2] * p.z; }

// The columns k of one row where the weight w(k) = slope x k + base can be
// at least -0.0001, narrowed into [lo, hi]; false when none can. A weight
// that barely changes along the row (less than 0.001 across it) does not
// narrow: there the rounding of the per-texel test could move the bound by
// more than the column of margin, so that test alone decides.
inline bool narrow(double slope, double base, int width, double& lo, double& hi) {
  constexpr double kTolerance = -0.0001;
  const double span = std::fabs(slope) * (width + 2);
  if (span < 0.001) return base + span >= kTolerance - 0.001;
  const double bound = (kTolerance - base) / slope;
  if (slope > 0)
    lo = std::max(lo, bound);
  else
    hi = std::min(hi, bound);
  return lo <= hi;
}

struct TexelPoint {
  float u, v, depth;
};

void rasterise(ModelShadowMap& map, const TexelPoint& p, const TexelPoint& q, const TexelPoint& r) {
  const float area = (q.u - p.u) * (r.v - p.v) - (r.u - p.u) * (q.v - p.v);
  if (std::fabs(area) < 0.000001f) return;
  const float inverse = 1.0f / area;
  const float v_lo = std::min({p.v, q.v, r.v}), v_hi = std::max({p.v, q.v, r.v});
  const int j0 = std::max(0, static_cast<int>(std::ceil(v_lo)));
  const int j1 = std::min(map.height - 1, static_cast<int>(std::floor(v_hi)));
  const float dq = q.depth - p.depth, dr = r.depth - p.depth;
  float* depth = map.depth.data();
  for (int j = j0; j <= j1; ++j) {
    const float dj = static_cast<float>(j) - p.v;
    // The weights of Q and R are linear in k along the row:
    // wQ = ((rv - pv)(k - pu) - (ru - pu)(j - pv)) / A,
    // wR = ((qu - pu)(j - pv) - (qv - pv)(k - pu)) / A, wP = 1 - wQ - wR.
    const float aq = (r.v - p.v) * inverse, bq = (-(r.v - p.v) * p.u - (r.u - p.u) * dj) * inverse;
    const float ar = -(q.v - p.v) * inverse, br = ((q.u - p.u) * dj + (q.v - p.v) * p.u) * inverse;
    // Solving the three conditions for k bounds the row; the bound is
    // widened by a column on each side, and every visited texel is tested.
    double lo = -1.0, hi = static_cast<double>(map.width);
    if (!narrow(aq, bq, map.width, lo, hi) || !narrow(ar, br, map.width, lo, hi) ||
        !narrow(-static_cast<double>(aq) - ar, 1.0 - static_cast<double>(bq) - br, map.width, lo, hi))
      continue;
    const int k0 = std::max(0, static_cast<int>(std::floor(lo)) - 1);
    const int k1 = std::min(map.width - 1, static_cast<int>(std::ceil(hi)) + 1);
    float* row = depth + static_cast<size_t>(j) * map.width;
    // Branch-free so that the row vectorises; k counts exactly in float.
    float fk = static_cast<float>(k0);
    for (int k = k0; k <= k1; ++k, fk += 1.0f) {
      const float wq = aq * fk + bq;
      const float wr = ar * fk + br;
      const float wp = 1.0f - wq - wr;
      const bool inside = (wp >= -0.0001f) & (wq >= -0.0001f) & (wr >= -0.0001f);
      row[k] = std::max(row[k], inside ? p.depth + wq * dq + wr * dr : kModelShadowNone);
    }
  }
}

// The 3 x 3 maximum, as a row pass into scratch and a column pass.
void near_maximum(ModelShadowMap& map) {
  static std::vector<float> rows;
  const int w = map.width, h = map.height;
  // The room the map keeps for any light.
  if (rows.capacity() < map.depth.capacity()) rows.reserve(map.depth.capacity());
  rows.resize(map.depth.size());
  for (int j = 0; j < h; ++j) {
    const float* in = map.depth.data() + static_cast<size_t>(j) * w;
    float* out = rows.data() + static_cast<size_t>(j) * w;
    for (int k = 0; k < w; ++k) {
      float m = in[k];
      if (k > 0) m = std::max(m, in[k - 1]);
      if (k + 1 < w) m = std::max(m, in[k + 1]);
      out[k] = m;
    }
  }
  for (int j = 0; j < h; ++j) {
    const float* mid = rows.data() + static_cast<size_t>(j) * w;
    const float* up = j > 0 ? mid - w : mid;
    const float* down = j + 1 < h ? mid + w : mid;
    float* out = map.near_max.data() + static_cast<size_t>(j) * w;
    for (int k = 0; k < w; ++k) out[k] = std::max({up[k], mid[k], down[k]});
  }
}

}  // namespace

void model_shadow_map_clear(ModelShadowMap& map) {
  map.model = nullptr;
  for (int i = 0; i < 3; ++i) map.depth_axis[i] = map.u_axis[i] = map.v_axis[i] = 0.0f;
  map.u_offset = map.v_offset = 0.0f;
  map.width = map.height = 0;
  std::vector<float>().swap(map.depth);
  std::vector<float>().swap(map.near_max);
}

void model_shadow_map_build(ModelShadowMap& map, const ModelRecord* model, float dx, float dy, float dz, int mode) {
  if (map.model == model && map.depth_axis[0] == dx && map.depth_axis[1] == dy && map.depth_axis[2] == dz &&
      !map.depth.empty())
    return;
  map.model = model;
  map.depth_axis[0] = dx, map.depth_axis[1] = dy, map.depth_axis[2] = dz;
  const float length = std::sqrt(dx * dx + dz * dz);
  float* u = map.u_axis;
  if (length < 0.0001f) {
    u[0] = 1.0f, u[1] = 0.0f, u[2] = 0.0f;
  } else {
    u[0] = -dz / length, u[1] = 0.0f, u[2] = dx / length;
  }
  float* v = map.v_axis;
  v[0] = dy * u[2];
  v[1] = dz * u[0] - dx * u[2];
  v[2] = -dy * u[0];

  map.width = map.height = 0;
  map.depth.clear();
  map.near_max.clear();
  if (!model || model->vertex_count <= 0) return;

  float u_lo = dot(u, model->vertices[0]), u_hi = u_lo;
  float v_lo = dot(v, model->vertices[0]), v_hi = v_lo;
  for (int32_t i = 1; i < model->vertex_count; ++i) {
    const float pu = dot(u, model->vertices[i]), pv = dot(v, model->vertices[i]);
    u_lo = std::min(u_lo, pu), u_hi = std::max(u_hi, pu);
    v_lo = std::min(v_lo, pv), v_hi = std::max(v_hi, pv);
  }
  map.u_offset = std::floor(u_lo) - 2.0f;
  map.v_offset = std::floor(v_lo) - 2.0f;
  map.width = std::min(static_cast<int32_t>(u_hi - map.u_offset) + 4, kModelShadowMapMaxTexels);
  map.height = std::min(static_cast<int32_t>(v_hi - map.v_offset) + 4, kModelShadowMapMaxTexels);
  const size_t texels = static_cast<size_t>(map.width) * map.height;
  if (map.depth.capacity() < texels || map.near_max.capacity() < texels) {
    // Room for the map of any light: along a unit axis the model spans at
    // most twice its reach from one vertex (the light is a unit vector, so
    // both axes are about unit), and a side adds at most 7 texels to that.
    float reach = 0.0f;
    for (int32_t i = 1; i < model->vertex_count; ++i) {
      const ModelVertex& p = model->vertices[i];
      const ModelVertex& o = model->vertices[0];
      const float ex = p.x - o.x, ey = p.y - o.y, ez = p.z - o.z;
      reach = std::max(reach, std::sqrt(ex * ex + ey * ey + ez * ez));
    }
    const float side = std::min(2.02f * reach + 8.0f, static_cast<float>(kModelShadowMapMaxTexels));
    const size_t room = std::max(texels, static_cast<size_t>(side) * static_cast<size_t>(side));
    map.depth.reserve(room);
    map.near_max.reserve(room);
  }
  map.depth.assign(texels, kModelShadowNone);
  map.near_max.resize(texels);

  const bool dock_split = !dock_shadow_fixed() && model->map_id == 117;
  for (int32_t f = 0; f < model->face_count; ++f) {
    const ModelFace& face = model->faces[f];
    if (face.flags & kModelFaceUnder) continue;
    const bool dock = dock_split && face.part >= 20 && face.part <= 29;
    if (dock != (mode == 1)) continue;
    TexelPoint t[3];
    for (int i = 0; i < 3; ++i) {
      const ModelVertex& p = model->vertices[face.v[i]];
      t[i] = {dot(u, p) - map.u_offset, dot(v, p) - map.v_offset, dot(map.depth_axis, p)};
    }
    rasterise(map, t[0], t[1], t[2]);
  }
  near_maximum(map);
}

}  // namespace zan
