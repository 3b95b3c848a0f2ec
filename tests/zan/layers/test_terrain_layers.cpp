// The terrain layer record: which groups a copy takes, storage reuse, the
// exchange with the scene layers, and freeing. Allocations are counted by
// this program's own operator new and delete.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "zan/layers/terrain_layers.h"
#include "zan/scene.h"

namespace {
// Tests which vectors a TerrainLayers record copies from the scene's layer globals, swaps with
// them and frees, and that repeated copies and swaps allocate nothing. For this the program's
// operator new and delete are replaced by counting ones, so allocations made by the test library
// through them move the counters too. A test therefore reads a counter right before and right
// after the step it measures, and compares the values only later.
std::atomic<long> g_news{0}, g_deletes{0};
}  // namespace

void* operator new(std::size_t n) {
  // malloc may return null for zero bytes, but operator new has to return a usable pointer, so
  // zero asks for one byte.
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  ++g_news;
  return p;
}
namespace {
void counted_free(void* p) {
  // Deleting null releases nothing and is left out, so the counter tells how many blocks were
  // really given back.
  if (p != nullptr) ++g_deletes;
  std::free(p);
}
}  // namespace
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using namespace zan;

// Every scene layer of `pixels` entries holding `v`.
void fill_scene(int pixels, int v) {
  const size_t n = static_cast<size_t>(pixels);
  g_layer_xz.assign(n, v);
  g_layer_y.assign(n, v);
  g_layer_covered.assign(n, static_cast<uint8_t>(v));
  g_layer_surface.assign(n, static_cast<uint8_t>(v));
  g_layer_face.assign(n, static_cast<uint8_t>(v));
  g_layer_ao.assign(n, static_cast<uint8_t>(v));
  g_layer_top_mark.assign(n, static_cast<uint8_t>(v));
  g_layer_slope.assign(2 * n, static_cast<int8_t>(v));
  g_layer_cell.assign(n, static_cast<int16_t>(v));
  g_layer_wx.assign(n, static_cast<int16_t>(v));
  g_layer_wz.assign(n, static_cast<int16_t>(v));
  g_layer_bxz.assign(n, v);
  g_layer_by.assign(n, v);
  g_layer_back.assign(n, static_cast<uint8_t>(v));
  g_layer_back_ao.assign(n, static_cast<uint8_t>(v));
}

TEST(TerrainLayerRecord, TheGroupsWordPicksTheOptionalLayers) {
  struct Case {
    TerrainLayerGroups groups;
    bool world, ao, behind, back_ao;
  };
  for (const Case& k : {Case{0, false, false, false, false}, Case{2, false, true, false, false},
                        Case{4, false, false, true, false}, Case{6, false, true, true, true},
                        Case{7, true, true, true, true}}) {
    SCOPED_TRACE(k.groups);
    TerrainLayers r;
    fill_scene(6, 1);
    // This copy takes all groups and puts 1 everywhere, so after the next one a 1 shows a layer
    // that was skipped. Bit 1 stands for the world pair, 2 for ao and 4 for the behind layers;
    // back_ao needs both 2 and 4, so 6 takes it and 4 alone does not.
    r.copy_from_scene(7);
    fill_scene(6, 2);
    r.copy_from_scene(k.groups);
    // The eight always-present layers.
    EXPECT_EQ(r.xz[5], 2);
    EXPECT_EQ(r.y[5], 2);
    EXPECT_EQ(r.covered[5], 2);
    EXPECT_EQ(r.surface[5], 2);
    EXPECT_EQ(r.face[5], 2);
    EXPECT_EQ(r.top_mark[5], 2);
    EXPECT_EQ(r.slope.size(), 12u);
    EXPECT_EQ(r.slope[11], 2);
    EXPECT_EQ(r.cell[5], 2);
    // A group left out keeps its old data.
    EXPECT_EQ(r.wx[5], k.world ? 2 : 1);
    EXPECT_EQ(r.wz[5], k.world ? 2 : 1);
    EXPECT_EQ(r.ao[5], k.ao ? 2 : 1);
    EXPECT_EQ(r.bxz[5], k.behind ? 2 : 1);
    EXPECT_EQ(r.by[5], k.behind ? 2 : 1);
    EXPECT_EQ(r.back[5], k.behind ? 2 : 1);
    EXPECT_EQ(r.back_ao[5], k.back_ao ? 2 : 1);
  }
}

TEST(TerrainLayerRecord, CopiesReuseStorage) {
  TerrainLayers r;
  fill_scene(100, 3);
  r.copy_from_scene(7);
  const int32_t* xz = r.xz.data();
  const uint8_t* back_ao = r.back_ao.data();
  fill_scene(100, 4);
  const long news = g_news.load();
  r.copy_from_scene(7);
  // Read before the EXPECT lines, which may allocate themselves.
  const long after = g_news.load();
  EXPECT_EQ(after, news);
  EXPECT_EQ(r.xz.data(), xz);
  EXPECT_EQ(r.back_ao.data(), back_ao);
  EXPECT_EQ(r.xz[99], 4);
  // An empty scene layer empties the copy and keeps its storage.
  g_layer_cell.clear();
  r.copy_from_scene(0);
  EXPECT_TRUE(r.cell.empty());
  EXPECT_GE(r.cell.capacity(), 100u);
}

TEST(TerrainLayerRecord, SwapsExchangeAllButTheTopMarks) {
  fill_scene(5, 7);
  const uint8_t* top = g_layer_top_mark.data();
  const int32_t* xz = g_layer_xz.data();
  TerrainLayers r;
  const long news = g_news.load();
  // The record is still empty, so the swap hands it the scene's buffers and leaves the scene's
  // layers empty. The second swap brings the same buffers back, as the pointers show.
  r.swap_with_scene();
  const long after = g_news.load();
  EXPECT_EQ(after, news);
  EXPECT_TRUE(g_layer_xz.empty());
  EXPECT_TRUE(g_layer_slope.empty());
  EXPECT_TRUE(g_layer_back_ao.empty());
  EXPECT_EQ(g_layer_top_mark.data(), top);
  EXPECT_TRUE(r.top_mark.empty());
  EXPECT_EQ(r.xz.data(), xz);
  r.swap_with_scene();
  EXPECT_EQ(g_layer_xz.data(), xz);
  EXPECT_EQ(g_layer_xz, std::vector<int32_t>(5, 7));
  EXPECT_EQ(g_layer_back, std::vector<uint8_t>(5, 7));
  EXPECT_EQ(g_layer_slope.size(), 10u);
  EXPECT_EQ(g_layer_top_mark.data(), top);
  EXPECT_TRUE(r.xz.empty());
}

TEST(TerrainLayerRecord, ADefaultRecordFreesNothing) {
  long deletes = 0;
  {
    TerrainLayers r;
    deletes = g_deletes.load();
  }
  const long after = g_deletes.load();
  EXPECT_EQ(after, deletes);
  // A filled one frees its fifteen vectors.
  fill_scene(3, 1);
  {
    TerrainLayers r;
    r.copy_from_scene(7);
    // Taken as the last step in the block, so that only the record's destructor runs between the
    // two readings.
    deletes = g_deletes.load();
  }
  const long freed = g_deletes.load() - deletes;
  // Eight layers are copied whatever the groups; wx, wz, ao, bxz, by, back and back_ao add seven,
  // with one block each.
  EXPECT_EQ(freed, 15);
}

}  // namespace
