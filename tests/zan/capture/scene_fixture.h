// The scene fixture: a published console whose memories the test writes,
// fake graphics-unit side buffers behind a CaptureSource, and the game
// layer's scene state put back to its start between cases. The release's
// own guest constants (zan/release.h) place the game's variables, so the
// same fixture serves the USA and the Japanese test programs.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "host/present_pipeline.h"
#include "runtime/memory.h"
#include "zan/capture/capture.h"
#include "zan/capture/hud_glow.h"
#include "zan/capture/scene_state.h"
#include "zan/hooks/frame_driver.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/map_source.h"

namespace scene_test {

// Switches read once per process are tested in a fresh run of this test
// program: `run_child` starts it with the given environment (name, value; a
// null value unsets) and SCENE_TEST_CHILD set, running only the test named
// by `filter`; such a test skips itself unless `in_child()`. The result is
// the run's exit status (0 when the test passed) with its output.
inline bool in_child() { return std::getenv("SCENE_TEST_CHILD") != nullptr; }

struct ChildRun {
  int status = -1;
  std::string output;
};

inline ChildRun run_child(const std::string& filter, const std::vector<std::pair<const char*, const char*>>& env) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    for (const auto& [name, value] : env) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    setenv("SCENE_TEST_CHILD", "1", 1);
    const std::string arg = "--gtest_filter=" + filter;
    execl("/proc/self/exe", "scene_child", arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  // A filter that matched nothing passes too: make sure the test ran.
  if (run.status == 0 && run.output.find("[  PASSED  ] 1 test") == std::string::npos) run.status = 99;
  return run;
}

// Fake end-of-frame buffers of the graphics unit, sized for the widest frame.
struct FakeSideBuffers {
  std::vector<uint8_t> oam = std::vector<uint8_t>(0x400);
  std::vector<uint8_t> obj_tiles = std::vector<uint8_t>(0x8000);
  std::vector<uint8_t> palette = std::vector<uint8_t>(0x400);
  uint8_t obj_drawn[128] = {};
  int16_t obj_x[128] = {};
  int16_t obj_y[128] = {};
  uint8_t regs[0xE0] = {};
  gba::LineRecord lines[160] = {};
  std::vector<uint8_t> picture = std::vector<uint8_t>(gba::kPpuMaxViewWidth * gba::kPpuMaxViewHeight * 3);
  std::vector<uint8_t> tags = std::vector<uint8_t>(gba::kPpuMaxViewWidth * gba::kPpuMaxViewHeight);
  std::vector<uint8_t> under = std::vector<uint8_t>(gba::kPpuMaxFrameWidth * gba::kPpuMaxFrameHeight * 3);
  std::vector<uint8_t> codes = std::vector<uint8_t>(gba::kPpuMaxFrameWidth * gba::kPpuMaxFrameHeight);
  std::vector<uint8_t> line_colours = std::vector<uint8_t>(gba::kPpuMaxFrameHeight * 3);
};

inline void set16(uint8_t* bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Scene state back to its start: an empty capture, no flag on this thread,
// the sun offsets and view scroll cleared, the map source and the frame
// driver's panel and circle state reset.
inline void reset_scene_state() {
  zan::g_frame_capture = zan::FrameCapture{};
  zan::g_use_capture = false;
  zan::sun_offsets_reset_for_tests();
  zan::g_frame_serial_counter = 0;
  zan::map_source_reset_for_tests();
  zan::frame_driver_reset_for_tests();
  zan::scene_state_reset_for_tests();
  zan::hud_glow_reset_for_tests();
  g_present_view_box = {0, 0, 0, 0};
}

class SceneFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_scene_state();
    bus_ = std::make_unique<gba::GbaBus>();
    set_current_bus(bus_.get());
    ppu_.reset(new gba::Ppu());
    ppu_->reset();
    set_current_ppu(ppu_.get());
    source_ = plain_source();
  }
  void TearDown() override {
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    reset_scene_state();
  }

  // A 240 x 160 frame with nothing offered: the bus's memories, the fake
  // buffers, line 160 (VBlank), no margins.
  zan::CaptureSource plain_source() {
    zan::CaptureSource s{};
    s.ewram = bus_->ewram;
    s.iwram = bus_->iwram;
    s.vram = bus_->vram;
    s.vcount = 160;
    s.oam = fake_.oam.data();
    s.obj_tiles = fake_.obj_tiles.data();
    s.palette = fake_.palette.data();
    s.obj_drawn = fake_.obj_drawn;
    s.obj_x = fake_.obj_x;
    s.obj_y = fake_.obj_y;
    s.regs = fake_.regs;
    s.line_records = fake_.lines;
    s.picture = fake_.picture.data();
    s.tags = fake_.tags.data();
    s.under = fake_.under.data();
    s.codes = fake_.codes.data();
    s.line_colours = fake_.line_colours.data();
    return s;
  }

  // The game's current map number in the live EWRAM.
  void set_map(int16_t map) { set16(bus_->ewram, zan::rel::kMapNumberEwram, static_cast<uint16_t>(map)); }

  void capture() { zan::capture_from(source_); }

  // The next presented frame: the graphics unit's counter moves on.
  void capture_next(uint64_t frames = 1) {
    source_.frame += frames;
    capture();
  }

  // Per-line window registers of a round window `index` (0 WIN0, 1 WIN1)
  // as the game draws its spell light: on each line the whole pixels whose
  // centres lie inside the circle, the window's lines the circle's rows.
  void draw_round_window(int index, double cx, double cy, double r) {
    int top = 160, bottom = 0;
    for (int line = 0; line < 160; ++line) {
      const double dy = line + 0.5 - cy;
      int left = 0, right = 0;
      if (r * r - dy * dy > 0) {
        const double h = std::sqrt(r * r - dy * dy);
        left = std::clamp(static_cast<int>(std::ceil(cx - h - 0.5)), 0, 240);
        right = std::clamp(static_cast<int>(std::floor(cx + h - 0.5)) + 1, 0, 240);
      }
      if (right > left) {
        top = std::min(top, line);
        bottom = std::max(bottom, line + 1);
      }
      const uint64_t winh = static_cast<uint64_t>(left << 8 | right);
      fake_.lines[line].win_hv &= ~(0xFFFFull << (16 * index));
      fake_.lines[line].win_hv |= winh << (16 * index);
    }
    for (auto& line : fake_.lines) {
      line.win_hv &= ~(0xFFFFull << (32 + 16 * index));
      line.win_hv |= static_cast<uint64_t>(top << 8 | bottom) << (32 + 16 * index);
    }
  }
  // WININ, WINOUT and DISPCNT on every line.
  void set_window_control(uint16_t winin, uint16_t winout, uint16_t dispcnt) {
    for (auto& line : fake_.lines) {
      line.win_ctrl = static_cast<uint32_t>(winin) | static_cast<uint32_t>(winout) << 16;
      line.dispcnt = dispcnt;
    }
    source_.composed = true;
    source_.line_records_complete = true;
  }

  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::Ppu> ppu_;
  FakeSideBuffers fake_;
  zan::CaptureSource source_{};
};

}  // namespace scene_test
