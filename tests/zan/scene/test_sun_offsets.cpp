// The sun offsets, the store and reset requests with the published sun,
// the sun line and the view scroll, against a sun model and a map store
// that the test sets.
#include <string>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/layers/sun_model.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/settings_state.h"
#include "zan/settings/tile_edit.h"

namespace {

// Holds what the sun doubles answer. They read it at call time, so a field set in a test counts
// from the next call. The three elevations (60, 65, 70) and the two directions differ on
// purpose-built values, so an expected number shows which of them the code used.
struct SunModel {
  float elevation = 60.0f;
  float dx = 0.6f, dz = 0.8f;
  float shadow = 70.0f;
  float sx = 0.3f, sz = -0.9f;
  float clamped = 65.0f;
  float drop = 0.0f;
} g_sun;

// Logs the store calls in order as text. has_sun is what a clear reports back, so a test can set
// it directly without a store request.
struct MapStore {
  std::vector<std::string> calls;
  bool has_sun = false;
} g_store;

}  // namespace

// The sun model as the test sets it.
const ScopedCalls<zan::SunModelCalls> g_sun_doubles{
    zan::sun_model_calls(),
    {.turn = zan::sun_model_calls().turn,
     .drop = [] { return g_sun.drop; },
     .elevation = [] { return g_sun.elevation; },
     .elevation_clamped = [] { return g_sun.clamped; },
     .shadow_elevation = [] { return g_sun.shadow; },
     .direction =
         [](float* x, float* z) {
           *x = g_sun.dx;
           *z = g_sun.dz;
         },
     .shadow_direction =
         [](float* x, float* z) {
           *x = g_sun.sx;
           *z = g_sun.sz;
         }}};
// Prints the elevation with one decimal and the direction with two, so the expected strings need
// no float tolerance: 0.3f is logged as 0.30.
void zan::tile_edit_set_sun(int map, const TileEditSun* sun) {
  char text[96];
  std::snprintf(text, sizeof text, "set %d %.1f %.2f %.2f", map, static_cast<double>(sun->elevation),
                static_cast<double>(sun->x), static_cast<double>(sun->z));
  g_store.calls.push_back(text);
  g_store.has_sun = true;
}
bool zan::tile_edit_clear_sun(int map) {
  g_store.calls.push_back("clear " + std::to_string(map));
  // Read before the flag is cleared. The return value tells the reset request whether there was a
  // stored sun, and that decides if the offsets go to zero.
  const bool had = g_store.has_sun;
  g_store.has_sun = false;
  return had;
}

namespace {

class SunTest : public scene_test::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    zan::settings_reset_for_tests();
    // Set after the settings reset, which puts back start values. With shadows off a store request
    // is dropped and no sun is published.
    zan::settings_set_shadows(1);
    g_sun = SunModel{};
    g_store = MapStore{};
  }
  // Sets both offsets at once. They are globals, so a test that checks them sets them first.
  static void offsets(float tilt, float turn) {
    zan::g_persp_sun_tilt = tilt;
    zan::g_persp_sun_turn = turn;
  }
};

TEST_F(SunTest, TiltStaysInTheSky) {
  // The sign of dx - dz picks the direction of the step, and elevation plus tilt is held at both
  // ends. First case: 60 + 110 + 10 = 180 is held at 175, which leaves a tilt of 115. Last case: a
  // negative step with dx - dz < 0 lowers, 60 - 50 - 10 = 0 is held at 5, which leaves -55.
  struct Case {
    float dx, dz, tilt, step, after;
  } cases[] = {
      {0.6f, 0.8f, 110.0f, 10.0f, 115.0f},   // dx - dz < 0: a positive step raises
      {0.6f, 0.8f, 0.0f, 10.0f, 10.0f},
      {0.8f, 0.6f, 0.0f, 10.0f, -10.0f},     // dx - dz > 0: it lowers
      {0.5f, 0.5f, 0.0f, 10.0f, -10.0f},     // dx - dz = 0 counts as positive
      {0.8f, 0.6f, -50.0f, 10.0f, -55.0f},   // 5 - 60
      {0.6f, 0.8f, -50.0f, -10.0f, -55.0f},
  };
  for (const Case& k : cases) {
    g_sun.dx = k.dx;
    g_sun.dz = k.dz;
    offsets(k.tilt, 0.0f);
    zan::sun_stick_tilt(k.step);
    EXPECT_FLOAT_EQ(zan::g_persp_sun_tilt, k.after) << k.dx << "," << k.dz << " from " << k.tilt;
  }
}

TEST_F(SunTest, TurnKeepsToHalfACircle) {
  // A sum beyond half a circle wraps by 360: 0 + 200 gives -160 and 170 + 20 = 190 gives -170.
  // Both 180 and -180 are kept as they are, so the range includes its two ends.
  struct Case {
    float from, by, after;
  } cases[] = {{0, 200, -160}, {0, 180, 180}, {0, -180, -180}, {170, 20, -170}, {-170, -20, 170}, {90, 360, 90}};
  for (const Case& k : cases) {
    offsets(0.0f, k.from);
    zan::sun_stick_turn(k.by);
    EXPECT_FLOAT_EQ(zan::g_persp_sun_turn, k.after) << k.from << " + " << k.by;
  }
  offsets(12.0f, 34.0f);
  zan::sun_stick_reset();
  EXPECT_EQ(zan::g_persp_sun_tilt, 0.0f);
  EXPECT_EQ(zan::g_persp_sun_turn, 0.0f);
}

TEST_F(SunTest, StoreRequestStoresTheSunAndClearsTheOffsets) {
  // Starting at -1 shows whether a failed read writes to its outputs; e must still be -1
  // afterwards.
  float e = -1, x = -1, z = -1;
  EXPECT_FALSE(zan::sun_published(&e, &x, &z));
  EXPECT_EQ(e, -1.0f);

  set_map(12);
  // The stored elevation is the shadow elevation plus the drop, with a limit: 70 + 25 = 95 is
  // stored as 89.0. The drop of 5 further down stays under the limit and gives 75.0.
  g_sun.drop = 25.0f;
  offsets(10.0f, 40.0f);
  // The return value tells whether the same request was already waiting: 0 the first time, 1 the
  // second.
  EXPECT_EQ(zan::sun_request_store(), 0);
  EXPECT_EQ(zan::sun_request_store(), 1);  // asked twice: one request
  zan::sun_apply_requests();
  EXPECT_EQ(g_store.calls, (std::vector<std::string>{"set 12 89.0 0.30 -0.90"}));
  EXPECT_EQ(zan::g_persp_sun_tilt, 0.0f);
  EXPECT_EQ(zan::g_persp_sun_turn, 0.0f);
  ASSERT_TRUE(zan::sun_published(&e, &x, &z));
  // The published sun is the shadow sun without the drop, so it reads 70 while the store received
  // 89.
  EXPECT_EQ(e, 70.0f);
  EXPECT_EQ(x, 0.3f);
  EXPECT_EQ(z, -0.9f);

  zan::sun_apply_requests();  // the request was taken
  EXPECT_EQ(g_store.calls.size(), 1u);
  g_sun.drop = 5.0f;
  zan::sun_request_store();
  zan::sun_apply_requests();
  EXPECT_EQ(g_store.calls.back(), "set 12 75.0 0.30 -0.90");
}

TEST_F(SunTest, ResetRequest) {
  set_map(12);
  offsets(10.0f, 40.0f);
  // The store is asked to clear even when it holds nothing. Its false answer is what keeps the
  // offsets at 10 and 40.
  zan::sun_request_reset();
  zan::sun_apply_requests();  // no stored sun: offsets stay
  EXPECT_EQ(g_store.calls, (std::vector<std::string>{"clear 12"}));
  EXPECT_EQ(zan::g_persp_sun_tilt, 10.0f);
  g_store.has_sun = true;
  zan::sun_request_reset();
  zan::sun_apply_requests();
  EXPECT_EQ(zan::g_persp_sun_tilt, 0.0f);
  EXPECT_EQ(zan::g_persp_sun_turn, 0.0f);

  // Cast shadows off: a store is dropped, a reset still clears, nothing is
  // published.
  zan::settings_set_shadows(0);
  // The reset above left both offsets at zero. They are set again so that the zero checked below
  // proves a new reset.
  offsets(10.0f, 40.0f);
  g_store = MapStore{};
  g_store.has_sun = true;
  zan::sun_request_store();
  zan::sun_request_reset();
  zan::sun_apply_requests();
  EXPECT_EQ(g_store.calls, (std::vector<std::string>{"clear 12"}));
  EXPECT_EQ(zan::g_persp_sun_tilt, 0.0f);
  float e = 0, x = 0, z = 0;
  EXPECT_FALSE(zan::sun_published(&e, &x, &z));
  zan::settings_set_shadows(1);
  // Had the store request only been held back, this apply with shadows on would log a "set" and
  // the count would become 2.
  zan::sun_apply_requests();
  EXPECT_EQ(g_store.calls.size(), 1u);  // the store request was dropped

  // No map: both requests are dropped without asking the store.
  set_current_bus(nullptr);
  // Nonzero again, so that a tilt still at 10 shows that the reset did nothing without a map.
  offsets(10.0f, 40.0f);
  zan::sun_request_store();
  zan::sun_request_reset();
  zan::sun_apply_requests();
  EXPECT_EQ(g_store.calls.size(), 1u);
  EXPECT_EQ(zan::g_persp_sun_tilt, 10.0f);
  EXPECT_FALSE(zan::sun_published(&e, &x, &z));
  // An answer of 0 proves that the apply without a map took the earlier requests rather than
  // leaving them waiting.
  EXPECT_EQ(zan::sun_request_store(), 0);
  EXPECT_EQ(zan::sun_request_reset(), 0);
}

TEST_F(SunTest, RequestsReadTheCapturedMapOnACaptureThread) {
  set_map(33);
  // Map 33 is captured before the live map changes to 34, so the logged number shows which of the
  // two was read.
  zan::capture_from(source_);
  set_map(34);
  zan::sun_request_store();
  bool saved = false;
  // Between begin and end this thread reads the capture. The end call takes the same saved flag
  // and must follow, or later reads would stay on the capture.
  zan::capture_reads_begin(&saved);
  zan::sun_apply_requests();
  zan::capture_reads_end(&saved);
  ASSERT_EQ(g_store.calls.size(), 1u);
  EXPECT_EQ(g_store.calls[0].rfind("set 33 ", 0), 0u);
}

TEST_F(SunTest, SunLine) {
  // The two elevations in the line come from different calls: the clamped one, 123.47, prints as
  // 123.5, and the shadow one, 56.78, as 56.8.
  g_sun.clamped = 123.47f;
  g_sun.shadow = 56.78f;
  g_sun.sx = -0.5f;
  g_sun.sz = 0.25f;
  ::testing::internal::CaptureStderr();
  zan::sun_print();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sun: 123.5 degrees along the arc from the Shadows pick's horizon, 56.8 above the ground: "
            "ZAN_PERSP_SHADOW_ELEV=56.8 ZAN_PERSP_SHADOW_DIR=-0.500,0.250\n");
}

TEST_F(SunTest, ViewScroll) {
  int32_t x = -1, y = -1;
  // 9 is neither 0 nor 1, so the check for 0 shows that the flag is written even when no scroll is
  // pending.
  uint8_t set = 9;
  zan::pending_view_scroll(&x, &y, &set);
  EXPECT_EQ(set, 0);
  // Each set scroll adds one to the frame serial. Starting at the largest value makes the first
  // one wrap to 0.
  zan::g_frame_serial_counter = 0xFFFFFFFFu;
  // Only the low nine bits are kept: 0x3FF becomes 0x1FF and 0x200 becomes 0. In the same way -1
  // below becomes 0x1FF, while 0x123 fits and is unchanged.
  zan::set_view_scroll(0x3FF, 0x200);
  zan::pending_view_scroll(&x, &y, &set);
  EXPECT_EQ(x, 0x1FF);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(zan::g_frame_serial_counter, 0u);  // wraps
  zan::set_view_scroll(-1, 0x123);
  zan::pending_view_scroll(&x, &y, &set);
  EXPECT_EQ(x, 0x1FF);
  EXPECT_EQ(y, 0x123);
  EXPECT_EQ(zan::g_frame_serial_counter, 1u);
}

}  // namespace
