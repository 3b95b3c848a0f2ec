// Reads and draws the perspective mesh dump.
#include "tools/mesh_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Reader {
  const uint8_t* data;
  // `at` never exceeds `size`, so `size - at` cannot wrap; a refused take moves nothing and leaves
  // the destination as it was.
  size_t size, at = 0;
  bool take(void* out, size_t n) {
    if (n > size - at) return false;
    std::memcpy(out, data + at, n);
    at += n;
    return true;
  }
};

// The texel of texture coordinate (u, v): frame rows first, atlas below.
const uint8_t* texel(const MeshDump& d, float u, float v) {
  // Floor rather than a plain cast, which would turn -0.5 into 0 and accept a coordinate just
  // outside the texture.
  const int32_t x = static_cast<int32_t>(std::floor(u)), y = static_cast<int32_t>(std::floor(v));
  if (x < 0 || y < 0) return nullptr;
  if (y < d.height) return x < d.width ? &d.picture[(static_cast<size_t>(y) * d.width + x) * 3] : nullptr;
  // Rows from `d.height` on belong to the atlas: with a frame height of 160, v = 170.2 gives y =
  // 170 and atlas row 10. Without an atlas its height is 0, so every such row yields null.
  const int32_t ay = y - d.height;
  if (ay >= d.atlas_height || x >= d.atlas_width) return nullptr;
  return &d.atlas[(static_cast<size_t>(ay) * d.atlas_width + x) * 3];
}

}  // namespace

bool parse_mesh_dump(const uint8_t* data, size_t size, MeshDump& out, std::string& error) {
  Reader r{data, size};
  int32_t header[8];
  if (!r.take(header, sizeof header)) {
    error = "mesh dump: shorter than its header";
    return false;
  }
  // Drops what an earlier parse left. A failure from here on can leave `out` partly filled, so
  // only a true result makes it usable.
  out = MeshDump{};
  out.width = header[0], out.height = header[1];
  out.view_x = header[2], out.view_y = header[3], out.view_w = header[4], out.view_h = header[5];
  const int32_t indices = header[6], vertices = header[7];
  if (out.width <= 0 || out.height <= 0 || out.width > 8192 || out.height > 8192 || indices < 0 || vertices < 0 ||
      indices % 3 != 0) {
    error = "mesh dump: bad header";
    return false;
  }
  const size_t v = static_cast<size_t>(vertices);
  const size_t pixels = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  // Checked before the vectors grow, so a header cannot claim far more storage than the file has
  // bytes. A vertex takes 16 bytes (xy and uv), an index 4, a pixel 3: 3 vertices, 3 indices and a
  // 2 x 2 picture need 48 + 12 + 12 = 72. The 32 header bytes and the atlas height are not in this
  // sum, so the reads below can still run short.
  if (v * 16 + static_cast<size_t>(indices) * 4 + pixels * 3 > size) {
    error = "mesh dump: shorter than its header says";
    return false;
  }
  out.xy.resize(v * 2);
  out.uv.resize(v * 2);
  out.indices.resize(static_cast<size_t>(indices));
  out.picture.resize(pixels * 3);
  if (!r.take(out.xy.data(), v * 8) || !r.take(out.uv.data(), v * 8) ||
      !r.take(out.indices.data(), out.indices.size() * 4) || !r.take(out.picture.data(), out.picture.size()) ||
      !r.take(&out.atlas_height, 4)) {
    error = "mesh dump: truncated";
    return false;
  }
  // render_mesh_dump uses these as subscripts into `xy` and `uv` without checking them again.
  for (int32_t i : out.indices)
    if (i < 0 || i >= vertices) {
      error = "mesh dump: index beyond the vertices";
      return false;
    }
  const size_t rest = size - r.at;
  if (out.atlas_height < 0 || (out.atlas_height == 0 && rest != 0)) {
    error = "mesh dump: bad atlas height";
    return false;
  }
  if (out.atlas_height > 0) {
    // The bytes that one texel of width costs over all rows: 16 rows make 48, so 1536 remaining
    // bytes give a width of 32.
    const size_t row = static_cast<size_t>(out.atlas_height) * 3;
    if (rest == 0 || rest % row != 0) {
      error = "mesh dump: atlas bytes do not fill whole rows";
      return false;
    }
    out.atlas_width = static_cast<int32_t>(rest / row);
    out.atlas.assign(data + r.at, data + size);
  }
  return true;
}

bool read_mesh_dump(const std::string& path, MeshDump& out, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "mesh dump: cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  // An empty file arrives here as zero bytes and fails as shorter than its header.
  return parse_mesh_dump(bytes.data(), bytes.size(), out, error);
}

std::vector<uint8_t> render_mesh_dump(const MeshDump& d) {
  std::vector<uint8_t> image(static_cast<size_t>(d.width) * d.height * 3, 0);
  for (size_t t = 0; t + 2 < d.indices.size(); t += 3) {
    const size_t a = static_cast<size_t>(d.indices[t]), b = static_cast<size_t>(d.indices[t + 1]),
                 c = static_cast<size_t>(d.indices[t + 2]);
    const float ax = d.xy[a * 2], ay = d.xy[a * 2 + 1], bx = d.xy[b * 2], by = d.xy[b * 2 + 1];
    const float cx = d.xy[c * 2], cy = d.xy[c * 2 + 1];
    // Twice the signed area. The weights divide by it, so flat triangles are skipped, and its sign
    // cancels in the division, which makes both windings work.
    const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0.0f || !std::isfinite(area)) continue;
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::min({ax, bx, cx}))));
    const int32_t x1 = std::min(d.width - 1, static_cast<int32_t>(std::ceil(std::max({ax, bx, cx}))));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::min({ay, by, cy}))));
    const int32_t y1 = std::min(d.height - 1, static_cast<int32_t>(std::ceil(std::max({ay, by, cy}))));
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // Barycentric weights of b and c.
        const float wb = ((px - ax) * (cy - ay) - (py - ay) * (cx - ax)) / area;
        // For a = (0,0), b = (4,0), c = (0,4) the area is 16; pixel (1,1) has its centre at
        // (1.5,1.5), so wb = wc = 6 / 16 = 0.375 and wa = 0.25: covered.
        const float wc = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / area;
        const float wa = 1.0f - wb - wc;
        if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
        const float u = wa * d.uv[a * 2] + wb * d.uv[b * 2] + wc * d.uv[c * 2];
        const float v = wa * d.uv[a * 2 + 1] + wb * d.uv[b * 2 + 1] + wc * d.uv[c * 2 + 1];
        // A coordinate outside both pictures keeps the pixel as earlier triangles left it, or
        // black.
        if (const uint8_t* src = texel(d, u, v)) std::memcpy(&image[(static_cast<size_t>(y) * d.width + x) * 3], src, 3);
      }
  }
  return image;
}
