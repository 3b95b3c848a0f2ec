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
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "host/present_pipeline.h"
#include "runtime/env.h"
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
inline bool in_child() { return env_text("SCENE_TEST_CHILD") != nullptr; }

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

// A synthetic battle frame for the scene build, written straight into the
// frame capture: a 0x40000-byte EWRAM image holding the release's map cell
// table, map number, turn counter, terrain-table pointer and the game's unit
// table; IWRAM with the task list; hidden OBJs; a zero-filled cartridge image
// long enough for both releases' terrain record bytes; layer codes and the
// frame picture from ASCII art. With the camera left as `start` sets it and
// no unit or cursor task on screen, the focus camera puts the map origin at
// (0, 0) of the game screen.
class BattleFrame {
 public:
  static constexpr uint32_t kUnitTable = 0x02010000;
  static constexpr uint32_t kUnitRecords = 0x02012000;
  // Past record 88's mark byte in either release (0x61CA5D, 0x625EA5 + 32 r).
  static constexpr size_t kRomSize = 0x627000;

  void start(int width, int height) {
    width_ = width;
    height_ = height;
    rom_.assign(kRomSize, 0);
    zan::FrameCapture& c = zan::g_frame_capture;
    c = zan::FrameCapture{};
    c.blocks[0].assign(0x40000, 0);
    c.blocks[1].assign(0x8000, 0);
    c.blocks[2].assign(0x400, 0);
    for (int i = 0; i < 128; ++i) set16(c.blocks[2].data(), static_cast<size_t>(i) * 8, 0x0200);  // hidden
    c.blocks[3].assign(0x8000, 0);
    c.blocks[4].assign(0x400, 0);
    put32(zan::rel::kFocusUnitTableEwram, kUnitTable);
    put32(zan::rel::kTerrainTableEwram, 0x08100000);
    c.rom = rom_.data();
    c.rom_size = rom_.size();
    c.view_box[0] = 0;
    c.view_box[1] = 0;
    c.view_box[2] = width;
    c.view_box[3] = height;
    c.frame_size[0] = width;
    c.frame_size[1] = height;
    codes_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0x05);
    picture_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    c.codes = codes_;
    c.under = picture_;
    c.under_valid = 1;
    camera(-1, 1, 256, 256);
    // Serials never repeat across cases, so the build's memo never answers
    // for an earlier case's frame.
    static uint32_t next_serial = 1;
    c.serial = next_serial;
    next_serial += 1000;
    c.valid = 1;
  }
  // The next presented frame: the build's memo misses.
  void next_frame() { ++zan::g_frame_capture.serial; }

  uint8_t* ewram() { return zan::g_frame_capture.blocks[0].data(); }
  uint8_t* iwram() { return zan::g_frame_capture.blocks[1].data(); }
  void put32(uint32_t offset, uint32_t value) { std::memcpy(ewram() + offset, &value, 4); }
  void set_map(int16_t map) { set16(ewram(), zan::rel::kMapNumberEwram, static_cast<uint16_t>(map)); }
  // The game's turn counter (the same place in both releases).
  void set_turn(int16_t turn) { set16(ewram(), 0x21CC, static_cast<uint16_t>(turn)); }
  // Map cell (x, z) of the game's 32 x 32 table: tile, height and flag bytes.
  void set_cell(int x, int z, uint8_t tile, uint8_t height, uint8_t flags) {
    uint8_t* cell = ewram() + zan::rel::kFocusMapCellsEwram + 4 * (32 * z + x);
    cell[0] = tile;
    cell[1] = height;
    cell[2] = flags;
  }
  // The game camera; the default gives the origin (0, 0).
  void camera(int x, int y, int scroll_x, int scroll_y) {
    set16(ewram(), zan::rel::kFocusCameraXEwram, static_cast<uint16_t>(x));
    set16(ewram(), zan::rel::kFocusCameraYEwram, static_cast<uint16_t>(y));
    set16(ewram(), zan::rel::kFocusCameraScrollXEwram, static_cast<uint16_t>(scroll_x));
    set16(ewram(), zan::rel::kFocusCameraScrollYEwram, static_cast<uint16_t>(scroll_y));
  }
  // Unit k of the game's unit table at world (x, z), height h.
  void unit(int k, int x, int h, int z) {
    const uint32_t entry = kUnitTable - 0x02000000 + 208 * static_cast<uint32_t>(k);
    put32(entry, kUnitRecords + 0x80 * static_cast<uint32_t>(k));
    set16(ewram(), entry + 16, static_cast<uint16_t>(x));
    set16(ewram(), entry + 18, static_cast<uint16_t>(h));
    set16(ewram(), entry + 20, static_cast<uint16_t>(z));
  }
  // The game's map cursor task over world (x, y, z), drawn at game-screen
  // point (sx, sy).
  void cursor(int x, int y, int z, int sx, int sy) {
    const uint32_t t = zan::rel::kTaskListIwram;
    std::memcpy(iwram() + t, &zan::rel::kCursorTaskRoutine, 4);
    set16(iwram(), t + 8, static_cast<uint16_t>(x));
    set16(iwram(), t + 10, static_cast<uint16_t>(y));
    set16(iwram(), t + 12, static_cast<uint16_t>(z));
    set16(iwram(), t + 0x1C, static_cast<uint16_t>(sx));
    set16(iwram(), t + 0x1E, static_cast<uint16_t>(sy));
  }
  void no_cursor() { std::memset(iwram() + zan::rel::kTaskListIwram, 0, 32); }

  // Layer codes from ASCII art placed at (x0, y0): each character looked up
  // in `legend`; pixels outside the art keep their code (0x05 at start: BG0
  // over the backdrop).
  void codes_from_art(const std::vector<std::string>& rows, int x0, int y0, const std::map<char, uint8_t>& legend) {
    paint(rows, x0, y0, [&](size_t p, char ch) { codes_[p] = legend.at(ch); });
    zan::g_frame_capture.codes = codes_;
  }
  // The frame picture the same way, a colour a character.
  void picture_from_art(const std::vector<std::string>& rows, int x0, int y0,
                        const std::map<char, std::array<uint8_t, 3>>& legend) {
    paint(rows, x0, y0, [&](size_t p, char ch) {
      const auto& rgb = legend.at(ch);
      std::copy(rgb.begin(), rgb.end(), picture_.begin() + static_cast<std::ptrdiff_t>(3 * p));
    });
    zan::g_frame_capture.under = picture_;
  }

  const uint8_t* codes() const { return codes_.data(); }
  const uint8_t* picture() const { return picture_.data(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  template <class Put>
  void paint(const std::vector<std::string>& rows, int x0, int y0, Put put) {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const int x = x0 + static_cast<int>(c), y = y0 + static_cast<int>(r);
        if (x < 0 || y < 0 || x >= width_ || y >= height_) continue;
        put(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x), rows[r][c]);
      }
    }
  }

  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rom_;
  std::vector<uint8_t> codes_;
  std::vector<uint8_t> picture_;
};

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
