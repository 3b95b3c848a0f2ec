// The frame driver's steps: every feature's installer and per-frame step as
// one table of named rows in the order the driver runs them, and the calls
// the driver's own steps make into the scene, the layout and the runner.
//
// The driver (frame_driver.cpp) keeps its own numbered steps (the slots, the
// classification, the scene choice, the layout, the cull bounds, the view
// size) and runs each phase's rows of the table where that phase stands
// among them. Tests give the driver their own table and calls instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

struct FrameInfo;
namespace gba {
struct GbaBus;
}

namespace zan {

// Where a row runs among the driver's own steps.
enum class StepPhase : uint8_t {
  margin,      // 1. with a frame, also during an excursion
  preamble,    // 1. not during an excursion, also without a frame
  notices,     // 2. with a frame, not during an excursion
  counters,    // 3. every call, after the rewind switch
  io_live,     // 4. with the frame's I/O, not during an excursion
  io,          // 4. with the frame's I/O, after the graphics slots
  install,     // 7. with a console; each installer does its work once
  frame,       // 8. per-frame steps, also during an excursion
  late,        // 10. late feature steps, before the margin flags
  late_dumps,  // 10. after the margin flags
  services,    // 14. full frames, after the classification
};

// What a row is given: the frame (null for the rows of the preamble and
// counters phases when the runner calls without one) and, for installers,
// the console.
struct StepArgs {
  const FrameInfo* info;
  const gba::GbaBus* bus;
};

struct FrameStep {
  const char* name;
  StepPhase phase;
  void (*run)(const StepArgs& args);
};

// The game layer's rows, in the driver's order.
std::span<const FrameStep> frame_steps();

// The calls the driver's own steps make, each through its slot.
struct FrameCalls {
  // 10, 13. The scene strip's current scene (2 adds to the margin flags).
  int (*strip_scene)();
  // 11. The widescreen register probe.
  void (*register_probe)(const FrameInfo& info);
  // 15, 16. Depth of field and the scene renderer.
  bool (*scene_shading_on)();
  bool (*lift_on)();
  bool (*strike_camera_hold)();
  void (*update_camera_look)(bool perspective);
  void (*warp_overscan)(int width, int height, int overscan[4]);
  bool (*warp_row_trim)(int width, int height, const int overscan[4], uint8_t* table, int total);
  void (*set_warp_frame_hook)(bool on);
  void (*set_flat_grid_hook)(bool on);
  void (*set_focus_hook)(bool on);
  void (*set_view_scroll)(int h, int v);
  // 17. The widescreen layout.
  void (*confirm_arrow_update)(bool battle);
  void (*window_marks_update)();
  void (*window_marks_clear)();
  int (*ui_layout_analyse)();
  void (*map_source_frame)(const uint8_t* ewram, const uint8_t* vram, const uint8_t* io, bool battle);
  bool (*map_source_active)();
  uint32_t (*map_source_ext_layers)();
  void (*highlight_recheck)();
  // 18. The game's OBJ cull bounds.
  void (*obj_cull)(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
  // 19. The view size asked of the runner.
  void (*request_view_size)(uint32_t width, uint32_t height);
};

// The game layer's calls.
const FrameCalls& frame_calls();

// A test's own rows and calls in place of the game layer's; an empty span
// or null puts the game layer's back. Both must outlive their use.
void frame_driver_use_for_tests(std::span<const FrameStep> steps, const FrameCalls* calls);

}  // namespace zan
