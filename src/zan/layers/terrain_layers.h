// One copy of the fifteen terrain layers (zan/scene.h), the unit in which the
// terrain pass keeps, restores, moves aside and compares its result. The
// copy does not store which optional groups it holds: its holder keeps the
// groups word beside it.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

// Optional groups of a copy: 1 wx/wz, 2 ao (and back_ao with 4), 4 bxz, by,
// back (and back_ao with 2). Same bits as `TerrainParts` in zan/scene.h.
using TerrainLayerGroups = int32_t;

struct TerrainLayers {
  // In the order of the scene's terrain layers; destroyed in reverse, so
  // back_ao is freed first and xz last.
  std::vector<int32_t> xz;
  std::vector<int32_t> y;
  std::vector<uint8_t> covered;
  std::vector<uint8_t> surface;
  std::vector<uint8_t> face;
  std::vector<uint8_t> ao;
  std::vector<uint8_t> top_mark;
  std::vector<int8_t> slope;  // two a pixel
  std::vector<int16_t> cell;
  std::vector<int16_t> wx;
  std::vector<int16_t> wz;
  std::vector<int32_t> bxz;
  std::vector<int32_t> by;
  std::vector<uint8_t> back;
  std::vector<uint8_t> back_ao;

  TerrainLayers() = default;
  TerrainLayers(const TerrainLayers&) = delete;
  TerrainLayers& operator=(const TerrainLayers&) = delete;
  ~TerrainLayers() = default;

  // Copies the eight always-present layers and the groups `groups` names
  // from the scene; other vectors keep what they held. Storage is reused
  // when large enough, so a steady frame allocates nothing.
  void copy_from_scene(TerrainLayerGroups groups);
  // Only the light layers (ao, and back_ao with the behind group) of
  // `groups`, over a copy whose shape already equals the scene's.
  void copy_light_from_scene(TerrainLayerGroups groups);
  // Exchanges the storage of every vector but top_mark with its scene
  // layer; nothing is copied or allocated, and a second call undoes it.
  void swap_with_scene();
  // Exchanges every vector's storage with `other`'s.
  void swap(TerrainLayers& other) noexcept {
    xz.swap(other.xz);
    y.swap(other.y);
    covered.swap(other.covered);
    surface.swap(other.surface);
    face.swap(other.face);
    ao.swap(other.ao);
    top_mark.swap(other.top_mark);
    slope.swap(other.slope);
    cell.swap(other.cell);
    wx.swap(other.wx);
    wz.swap(other.wz);
    bxz.swap(other.bxz);
    by.swap(other.by);
    back.swap(other.back);
    back_ao.swap(other.back_ao);
  }
};

}  // namespace zan
