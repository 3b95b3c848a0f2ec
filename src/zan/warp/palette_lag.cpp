// "warp.atlasfill": the palette lag and the built-in models' colour swap.
// While the capture offers the game's background palette, the picture, the
// under picture and the prop and wall cells show an eased copy of it, so a
// palette switch (the sunset) fades in over frames instead of at once.
#include "zan/warp/palette_lag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/par_rows.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Eases a kept copy of the palette by one step per call, then swaps colours in pixels that are
// already drawn. palette_lag turns each current palette colour into a 15-bit key, stores the eased
// colour under it, and looks up pixels of the picture, the under picture and the atlas cells.
// PaletteLagState carries the kept colours and the table between calls, so the number of calls
// sets the speed of the fade. apply_model_recolour is separate and stateless: it replaces exact
// colours where a mask is set.
constexpr size_t kColours = 32768;

struct LagSwitches {
  float rate;
  bool flash;
};

const LagSwitches& switches() {
  static EnvOnce<LagSwitches> once;
  return once.get([] {
    LagSwitches s{};
    // About one ninetieth of the remaining gap is closed per call.
    s.rate = 0.011111111f;
    // Text that is not a number reads as 0, which turns the lag off.
    if (const char* v = env_text("ZAN_PALETTE_LAG")) s.rate = static_cast<float>(std::atof(v));
    s.flash = env_switch("ZAN_PALETTE_LAG_FLASH", EnvSwitch::OnWhenSet);
    return s;
  });
}

inline uint32_t colour_key(const uint8_t* c) {
  // Drops the low three bits of each channel and puts red lowest: (255, 128, 8) gives 31, 16 and
  // 1, so key 1567.
  return static_cast<uint32_t>(c[2] >> 3) << 10 | static_cast<uint32_t>(c[1] >> 3) << 5 | (c[0] >> 3);
}

// One table load a pixel: the stamp says whether the key is a current
// palette colour of this frame.
struct KeyTest {
  const uint32_t* stamp;
  const uint32_t* colour;
  uint32_t generation;
  void apply(uint8_t* c) const {
    const uint32_t key = colour_key(c);
    // An older stamp means no palette entry has this colour now, so the pixel stays as it is.
    if (stamp[key] != generation) return;
    const uint32_t v = colour[key];
    c[0] = static_cast<uint8_t>(v);
    c[1] = static_cast<uint8_t>(v >> 8);
    c[2] = static_cast<uint8_t>(v >> 16);
  }
};

inline uint8_t to_byte(float k) {
  // Maps 0..31 onto 0..255 with rounding: 31 gives 255 and 16 gives 132.
  return static_cast<uint8_t>(std::lround(255.0f * std::clamp(k, 0.0f, 31.0f) / 31.0f));
}

}  // namespace

PaletteLagState& palette_lag_state() {
  static PaletteLagState state;
  return state;
}

void palette_lag(ScenePixels& scene, const uint8_t* codes, uint8_t* rgb, size_t n) {
  PaletteLagState& st = palette_lag_state();
  const LagSwitches& sw = switches();
  // Without a palette or a positive rate the state is dropped, so the next palette offered starts
  // at its own colours without a fade.
  if (!scene.lag_palette || !(sw.rate > 0.0f)) {
    st.have = false;
    st.frozen = false;
    return;
  }
  // Once frozen, later palette changes show at once, until a call takes the reset above.
  if (st.frozen) return;
  uint16_t entry[256];
  float current[256][3];
  for (int i = 0; i < 256; ++i) {
    // Two bytes an entry, low byte first, with red in the lowest five bits.
    entry[i] = static_cast<uint16_t>(scene.lag_palette[2 * i] | scene.lag_palette[2 * i + 1] << 8);
    current[i][0] = static_cast<float>(entry[i] & 31);
    current[i][1] = static_cast<float>(entry[i] >> 5 & 31);
    current[i][2] = static_cast<float>(entry[i] >> 10 & 31);
  }
  // The first palette is taken as it is; kept and current colours agree, so no pixel needs
  // changing.
  if (!st.have) {
    std::memcpy(st.kept, current, sizeof st.kept);
    st.have = true;
    return;
  }
  // A rate above 1 would carry the colour past its target.
  const float r = std::min(sw.rate, 1.0f);
  bool moving = false;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) {
      const float c = current[i][k], was = st.kept[i][k];
      const float next = was + r * (c - was);
      // Each step closes only a fraction of the gap, so without this snap the fade would go on for
      // a very long time. At rate 0.5 a gap of 1 shrinks to 0.0625 in four calls and snaps on the
      // fifth.
      if (std::fabs(c - next) < 0.05f) {
        st.kept[i][k] = c;
      } else {
        st.kept[i][k] = next;
        moving = true;
      }
    }
  // All colours have arrived, so the pixels are already right and the table is not needed.
  if (!moving) {
    st.frozen = scene.sunset_step != 0 && !sw.flash;
    return;
  }
  if (st.stamp.empty()) {
    st.stamp.assign(kColours, 0);
    st.colour.assign(kColours, 0);
  }
  // A new generation outdates the whole table without clearing its 32768 entries. Zero marks
  // unused entries, so on wrap-around the stamps are cleared and counting restarts at 1.
  if (++st.generation == 0) {
    std::fill(st.stamp.begin(), st.stamp.end(), 0u);
    st.generation = 1;
  }
  for (int i = 0; i < 256; ++i) {
    // A pixel carries only its colour, so entries sharing one current colour cannot be told apart
    // and must share one eased colour.
    const uint32_t key = entry[i] & 0x7FFFu;
    if (st.stamp[key] == st.generation) continue;  // the lower index decides
    st.stamp[key] = st.generation;
    st.colour[key] = to_byte(st.kept[i][0]) | static_cast<uint32_t>(to_byte(st.kept[i][1])) << 8 |
                     static_cast<uint32_t>(to_byte(st.kept[i][2])) << 16;
  }
  const KeyTest test{st.stamp.data(), st.colour.data(), st.generation};
  const int32_t width = scene.w;
  // The picture: only BG0, BG1 and backdrop pixels show the background
  // palette directly.
  par_runs(width, n, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      // The layer check is needed because a pixel of another layer may happen to have a palette
      // colour.
      const unsigned top = codes[p] & 15u;
      if (top == 0 || top == 1 || top == 5) test.apply(rgb + p * 3);
    }
  });
  if (scene.under) {
    // The eased version goes into a buffer owned by the state, leaving the source picture
    // unchanged; scene.under then points at that buffer. Each run copies its own pixels before
    // recolouring them, so runs do not depend on each other.
    st.under_copy.resize(n * 3);
    uint8_t* copy = st.under_copy.data();
    const uint8_t* under = scene.under;
    par_runs(width, n, [&](size_t begin, size_t end) {
      std::memcpy(copy + begin * 3, under + begin * 3, (end - begin) * 3);
      for (size_t p = begin; p < end; ++p) test.apply(copy + p * 3);
    });
    scene.under = copy;
  }
  // Prop and wall cells of the block atlas (writable: the fill hands the
  // builder's own atlas).
  const int32_t columns = scene.block_atlas_columns;
  if (scene.block_atlas && columns >= 1 && scene.blocks) {
    uint8_t* atlas = const_cast<uint8_t*>(scene.block_atlas);
    const int32_t aw = scene.block_atlas_width;
    const int64_t cells = static_cast<int64_t>(columns) * (scene.block_atlas_height / 32);
    for (int32_t b = 0; b < scene.block_count; ++b) {
      const SceneBlock& blk = scene.blocks[b];
      if (!(blk.is_prop || blk.per_pixel_depth) || blk.h < 1) continue;
      // Keeps the cell inside the atlas height, since cells counts whole 32-pixel rows only.
      if (blk.slot < 0 || blk.slot >= cells) continue;  // no cell
      // Slots run left to right, then down: with 4 columns, slot 10 starts at pixel 64, 64.
      const int32_t cx = blk.slot % columns * 32, cy = blk.slot / columns * 32;
      // Limits the block to its own 32 by 32 cell so that neighbouring cells are not recoloured.
      const int32_t rows = std::min(blk.h, 32), cols = std::min(blk.w, 32);
      if (cx + cols > aw) continue;
      for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < cols; ++i) test.apply(atlas + (static_cast<size_t>(cy + j) * aw + cx + i) * 3);
    }
  }
}

// Pairs hold the old and new colour with red in the high byte, the reverse of the lag table's
// order. All 24 bits must match.
void apply_model_recolour(const ScenePixels& scene, uint8_t* rgb, size_t n) {
  const uint8_t* mask = scene.recolour_mask;
  const int32_t* pairs = scene.recolour_pairs;
  const uint32_t count = scene.recolour_count;
  if (!mask || !pairs || count == 0) return;
  for (size_t p = 0; p < n; ++p) {
    if (!mask[p]) continue;
    uint8_t* c = rgb + p * 3;
    const int32_t v = c[0] << 16 | c[1] << 8 | c[2];
    for (uint32_t k = 0; k < count; ++k) {
      if (pairs[2 * k] != v) continue;
      const int32_t to = pairs[2 * k + 1];
      c[0] = static_cast<uint8_t>(to >> 16);
      c[1] = static_cast<uint8_t>(to >> 8);
      c[2] = static_cast<uint8_t>(to);
      // The first matching pair decides, and its result is not matched again.
      break;
    }
  }
}

}  // namespace zan
