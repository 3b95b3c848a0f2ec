// How wet the floor and the lifted props and walls look this frame. The
// wetness level rises while the game's rain falls and dries out after it
// stops; a new map, a new map load or a break in the frame serials starts it
// again. The wet floor and the cards' drips read the strengths from one
// `WetState` a frame. Renderer thread only.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

struct ScenePixels;

struct WetState {
  bool active = false;
  float darken = 0.0f;     // colours times 1 - darken
  float saturate = 0.0f;   // distance from grey times 1 + saturate
  float puddle = 0.0f;     // puddle coverage
  float reflect = 0.0f;    // reflection inside a puddle
  float glint = 0.0f;      // glints on wet tops
  float streak = 0.0f;     // share of wall columns with running water
  float drip = 0.0f;       // opacity of a running drop's body
  float drip_head = 0.0f;  // opacity of its bright head
  float sky[3] = {0.0f, 0.0f, 0.0f};
};

// Strengths of the three wet modes: darken, saturate, puddle, reflect,
// glint, streak, drip, drip head.
inline constexpr float kWetRows[3][8] = {
    {0.10f, 0.10f, 0.22f, 0.35f, 0.50f, 0.05f, 0.12f, 0.45f},
    {0.16f, 0.16f, 0.30f, 0.45f, 0.80f, 0.09f, 0.18f, 0.65f},
    {0.22f, 0.22f, 0.38f, 0.55f, 1.00f, 0.14f, 0.25f, 0.85f},
};

// The wetness carried from frame to frame; the wet floor writes `sky`.
struct Wetness {
  float level = 0.0f;
  float dry_seconds = 1e9f;
  uint32_t last_serial = 0;
  int32_t last_map = -2;  // matches no map: the first call starts afresh
  int32_t last_map_loads = 0;
  float sky[3] = {150.0f, 160.0f, 170.0f};
};
inline Wetness g_wetness;

// Advances g_wetness to this frame and answers its strengths. Calls after the
// first in one frame see no time pass and answer the same.
WetState wetness_state(const ScenePixels& scene);

// The copy `unlit_picture_copy` (warp_stages.h) hands out.
inline std::vector<uint8_t> g_unlit_picture;

}  // namespace zan
