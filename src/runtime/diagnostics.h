// The runner's diagnostics, each switched on by an environment variable: the
// memory-watch log (changed guest bytes per frame), the frame-state log,
// frame dumps, the frame-phase timings and the CSV of recorded I/O register
// writes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
}

namespace quillon {

struct MemoryWatchRegion {
  uint32_t base;
  const uint8_t* live;
  uint64_t length;
  std::vector<uint8_t> shadow;
};

struct MemoryWatch {
  std::FILE* file = nullptr;
  uint32_t lo = 0;
  uint32_t hi = 0xFFFFFFFF;
  std::vector<MemoryWatchRegion> regions;
  uint8_t armed = 0;
  uint64_t passes = 0;
};

// QUILLON_WRAM_TRACE (file, "quillon_trace.jsonl" when empty) with the window
// QUILLON_WRAM_TRACE_LO/HI; registers the one region holding the window.
void memory_watch_setup(MemoryWatch& watch, gba::GbaBus& bus);
// Logs every byte that changed since the last pass; the first pass only
// fills the shadows.
void memory_watch_pass(MemoryWatch& watch);
void memory_watch_close(MemoryWatch& watch);

struct FrameStateLog {
  std::FILE* file = nullptr;
  uint64_t events_logged = 0;  // trace-ring appends covered by the lines so far
};

// QUILLON_FRAME_STATE_LOG (file): at every headless VBlank callback (the
// first instruction boundary of a frame's VBlank where the per-frame work
// runs, the same in a generated and an interpreted run), one "state" line
// (the clock, the registers and CPSR, CRC-32s of EWRAM, IWRAM, the I/O
// registers only the guest writes, palette, VRAM and OAM) and one "event" line per trace-ring
// event appended since the line before that is still in the ring. Two runs
// of one program compare line by line.
void frame_state_log_setup(FrameStateLog& log);
void frame_state_log_pass(FrameStateLog& log, const gba::GbaBus& bus, uint64_t frame);
void frame_state_log_close(FrameStateLog& log);

struct FrameDump {
  std::string folder;  // empty: off
  uint64_t first = 0;
  int count = 200;
  int written = 0;
};

// QUILLON_FRAMEDUMP_DIR, _START (strtoull base 0) and _COUNT (atoi).
void frame_dump_setup(FrameDump& dump);
// Writes "<folder>/f_%06llu.png" when frame f is due; true when the dump
// count was reached with this frame (the run then ends).
bool frame_dump_maybe(FrameDump& dump, uint64_t frame, const uint8_t* picture, uint32_t width, uint32_t height);

struct FramePhaseRecord {
  uint64_t frame;
  uint32_t guest_us;
  uint32_t render_us;
  uint32_t present_us;
  uint32_t audio_us;
  uint32_t pump_us;
  uint32_t pacer_us;
  uint32_t compile_us;
};

constexpr uint32_t kFramePhaseRingSize = 16384;

struct FramePhaseRing {
  std::vector<FramePhaseRecord> records;  // allocated on first use
  uint64_t count = 0;
  int64_t previous_end_ns = 0;
  uint64_t previous_compile_ns = 0;
};

// t[0..5]: block start, composed, presented and dumped, audio queued, host
// step done, after the pacer.
void frame_phase_add(FramePhaseRing& ring, uint64_t frame, const int64_t t[6], uint64_t compile_ns);
// The CSV of QUILLON_FRAME_PHASE; nothing when no record exists.
void frame_phase_write(const FramePhaseRing& ring, const char* path);
// The CSV of QUILLON_MMIO_DUMP from the I/O write ring.
void mmio_dump_write(const char* path);

}  // namespace quillon
