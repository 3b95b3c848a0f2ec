// Synthetic built-in models for the model tests: a record assembled from
// listed vertices and faces, a scope that points the lookup at a table of
// such records, and a captured game RAM with the map number set.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/lift/models.h"
#include "zan/release.h"
#include "zan/scene.h"

namespace model_test {

struct P {
  float x, y, z;
};

class SyntheticModel {
 public:
  explicit SyntheticModel(int map) : map_(map) {}
  uint16_t vertex(P p, P n) {
    vertices_.push_back({p.x, p.y, p.z, n.x, n.y, n.z});
    return static_cast<uint16_t>(vertices_.size() - 1);
  }
  void face(uint16_t a, uint16_t b, uint16_t c, uint8_t part = 0, uint16_t flags = 0) {
    faces_.push_back({{a, b, c}, part, flags});
  }
  // A triangle of its own three vertices, each with `normal`.
  void triangle(P a, P b, P c, uint8_t part = 0, uint16_t flags = 0, P normal = {0, 1, 0}) {
    const uint16_t i = vertex(a, normal), j = vertex(b, normal), k = vertex(c, normal);
    face(i, j, k, part, flags);
  }
  // A quad a b c d as two triangles (a b c) and (a c d).
  void quad(P a, P b, P c, P d, uint8_t part = 0, uint16_t flags = 0, P normal = {0, 1, 0}) {
    const uint16_t i = vertex(a, normal), j = vertex(b, normal), k = vertex(c, normal), l = vertex(d, normal);
    face(i, j, k, part, flags);
    face(i, k, l, part, flags);
  }
  // The record; valid until the model changes.
  const zan::ModelRecord* record() {
    record_ = {map_, vertices_.data(), static_cast<int32_t>(vertices_.size()), faces_.data(),
               static_cast<int32_t>(faces_.size())};
    return &record_;
  }
  std::vector<zan::ModelFace>& faces() { return faces_; }
  std::vector<zan::ModelVertex>& vertices() { return vertices_; }

 private:
  int map_;
  std::vector<zan::ModelVertex> vertices_;
  std::vector<zan::ModelFace> faces_;
  zan::ModelRecord record_{};
};

// Points the lookup at the given records for the scope's life.
class TableScope {
 public:
  explicit TableScope(std::vector<const zan::ModelRecord*> records, const zan::ModelRecord* stairs = nullptr)
      : records_(std::move(records)) {
    table_ = {records_.data(), records_.size(), stairs};
    zan::model_detail::set_model_table(&table_);
  }
  ~TableScope() { zan::model_detail::set_model_table(nullptr); }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;

 private:
  std::vector<const zan::ModelRecord*> records_;
  zan::ModelTable table_{};
};

// A complete capture of a zeroed game RAM showing `map`, read by this thread.
inline void capture_map(int map, size_t ewram_size = 0x40000) {
  zan::FrameCapture& c = zan::g_frame_capture;
  c.blocks[0].assign(ewram_size, 0);
  if (ewram_size > zan::rel::kMapNumberEwram + 1) {
    c.blocks[0][zan::rel::kMapNumberEwram] = static_cast<uint8_t>(map);
    c.blocks[0][zan::rel::kMapNumberEwram + 1] = static_cast<uint8_t>(static_cast<uint16_t>(map) >> 8);
  }
  c.drop_bg2 = 0;
  c.bg2_alpha = 16;
  c.valid = 1;
  zan::g_use_capture = true;
}

inline void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace model_test
