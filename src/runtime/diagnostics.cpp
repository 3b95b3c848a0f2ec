/*
 * Writes the runner's debugging output: changed guest memory, per-frame machine state, pictures,
 * frame timings and I/O register writes. The memory watch and the frame-state log are opened by a
 * setup, fed by passes and ended by a close; their file pointer is the on/off state, so a pass
 * with a null file does nothing. Frame dumps count towards a limit, and phase timings gather in a
 * ring until they are written as CSV.
 */
#include "runtime/diagnostics.h"

#include <cstdlib>

#include "console/bus.h"
#include "console/crc32.h"
#include "console/io.h"
#include "platform/files.h"
#include "runtime/env.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/picture_writers.h"
#include "runtime/trace.h"

namespace quillon {

void memory_watch_setup(MemoryWatch& watch, gba::GbaBus& bus) {
  const char* path = env_text("QUILLON_WRAM_TRACE");
  if (!path) return;
  if (const char* lo = env_text("QUILLON_WRAM_TRACE_LO")) watch.lo = static_cast<uint32_t>(std::strtoul(lo, nullptr, 0));
  if (const char* hi = env_text("QUILLON_WRAM_TRACE_HI")) watch.hi = static_cast<uint32_t>(std::strtoul(hi, nullptr, 0));
  if (*path) {
    watch.file = std::fopen(path, "w");
  } else {
    // A name of our own, written as the run goes: whatever stands there (a
    // link someone planted) is removed, never written through, and the new
    // file is the user's only.
    constexpr const char* kOwnName = "quillon_trace.jsonl";
    platform::remove_entry(kOwnName, nullptr);
    watch.file = platform::create_file_no_follow(kOwnName);
  }
  if (!watch.file) return;
  struct Candidate {
    uint32_t base;
    const uint8_t* live;
    uint64_t length;
  };
  const Candidate candidates[] = {
      {0x02000000, bus.ewram, gba::GbaBus::kEwramSize},   {0x03000000, bus.iwram, gba::GbaBus::kIwramSize},
      {0x04000000, bus.io.regs, 0x400},                   {0x05000000, bus.palette, gba::GbaBus::kPaletteSize},
      {0x06000000, bus.vram, gba::GbaBus::kVramSize},     {0x07000000, bus.oam, gba::GbaBus::kOamSize},
  };
  for (const Candidate& c : candidates) {
    // The whole window has to fit inside one region; one that straddles two registers nothing, and
    // no byte is logged. The bounds are inclusive: for the I/O registers hi may be 0x040003FF,
    // while 0x04000400 fails the test.
    if (watch.lo >= c.base && uint64_t{watch.hi} < c.base + c.length)
      watch.regions.push_back({c.base, c.live, c.length, std::vector<uint8_t>(c.length, 0)});
  }
}

void memory_watch_pass(MemoryWatch& watch) {
  if (!watch.file) return;
  for (MemoryWatchRegion& r : watch.regions) {
    for (uint64_t i = 0; i < r.length; ++i) {
      const uint8_t now = r.live[i];
      if (now == r.shadow[i]) continue;
      const uint64_t address = r.base + i;
      if (watch.armed && watch.lo <= address && address <= watch.hi) {
        std::fprintf(watch.file, "{\"f\":%llu,\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                     static_cast<unsigned long long>(watch.passes), static_cast<unsigned>(address), r.shadow[i],
                     now);
      }
      // Updated even when nothing is logged, on the unarmed first pass and outside the window;
      // otherwise the same difference would turn up again on the next pass.
      r.shadow[i] = now;
    }
  }
  // Set only after a full pass: the shadows start as zeros, so the first comparison would report
  // every non-zero byte as a change. That pass counts as 0, so the earliest line carries f 1.
  watch.armed = 1;
  ++watch.passes;
  std::fflush(watch.file);
}

void memory_watch_close(MemoryWatch& watch) {
  if (watch.file) std::fclose(watch.file);
  watch.file = nullptr;
  watch.regions.clear();
}

void frame_state_log_setup(FrameStateLog& log) {
  const char* path = env_text("QUILLON_FRAME_STATE_LOG");
  if (!path || !*path) return;
  log.file = std::fopen(path, "w");
  log.events_logged = 0;
}

namespace {

// The I/O registers only the guest writes: the display's set-up (without
// DISPSTAT and VCOUNT), IE, WAITCNT and IME. The others follow the hardware,
// which the runtime brings up to date only when the guest looks, at points
// that differ between generated and interpreted runs.
uint32_t guest_io_crc(const gba::GbaBus& bus) {
  // Sized to the four ranges taken below: 4 + 0x58 + 2 + 6 = 100 bytes. A changed range needs a
  // changed sum, as take does not check the end of the buffer.
  uint8_t bytes[0x60 - 4 + 2 + 6];
  uint8_t* p = bytes;
  auto take = [&](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) *p++ = bus.io.regs[i];
  };
  take(0x000, 0x004);
  take(0x008, 0x060);
  take(0x200, 0x202);
  take(0x204, 0x20A);
  return crc32(bytes, sizeof bytes);
}

}  // namespace

void frame_state_log_pass(FrameStateLog& log, const gba::GbaBus& bus, uint64_t frame) {
  std::FILE* f = log.file;
  if (!f) return;
  std::fprintf(f, "state frame=%llu clock=%llu r=", static_cast<unsigned long long>(frame),
               static_cast<unsigned long long>(g_runtime_clock));
  for (int i = 0; i < 16; ++i) std::fprintf(f, "%s%08X", i ? "," : "", g_cpu.R[i]);
  std::fprintf(f, " cpsr=%08X ewram=%08X iwram=%08X io=%08X palette=%08X vram=%08X oam=%08X\n", g_cpu.cpsr,
               crc32(bus.ewram, gba::GbaBus::kEwramSize), crc32(bus.iwram, gba::GbaBus::kIwramSize),
               guest_io_crc(bus), crc32(bus.palette, gba::GbaBus::kPaletteSize),
               crc32(bus.vram, gba::GbaBus::kVramSize), crc32(bus.oam, gba::GbaBus::kOamSize));
  const uint64_t appended = runtime_trace_appended();
  // With 500 events logged and 620 appended, fresh is 120. When more arrived than the ring holds,
  // the request is capped at its capacity.
  const uint64_t fresh = appended - log.events_logged;
  static RuntimeTraceEvent events[kRuntimeTraceCapacity];
  const uint32_t n =
      runtime_trace_copy(events, fresh < kRuntimeTraceCapacity ? static_cast<uint32_t>(fresh) : kRuntimeTraceCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    const RuntimeTraceEvent& e = events[i];
    std::fprintf(f, "event %u %llu %u %08X %08X %08X %08X %X %08X %08X %08X %08X %08X %08X %08X %08X %08X\n", e.seq,
                 static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.cpsr, e.addr, e.value, e.aux, e.r0, e.r1,
                 e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
  }
  // Set to the total appended rather than increased by n, so events the ring has already lost are
  // not asked for again.
  log.events_logged = appended;
  std::fflush(f);
}

void frame_state_log_close(FrameStateLog& log) {
  if (log.file) std::fclose(log.file);
  log.file = nullptr;
}

void frame_dump_setup(FrameDump& dump) {
  if (const char* folder = env_text("QUILLON_FRAMEDUMP_DIR")) dump.folder = folder;
  if (const char* start = env_text("QUILLON_FRAMEDUMP_START")) dump.first = std::strtoull(start, nullptr, 0);
  if (const char* count = env_text("QUILLON_FRAMEDUMP_COUNT")) dump.count = std::atoi(count);
}

// With first 100 and count 3, and a call for each frame, frames 100 to 102 are written and the
// call for 102 returns true. Later calls return false again, so the caller has to act on that one
// result.
bool frame_dump_maybe(FrameDump& dump, uint64_t frame, const uint8_t* picture, uint32_t width, uint32_t height) {
  if (dump.folder.empty() || frame < dump.first || dump.written >= dump.count) return false;
  char path[512];
  std::snprintf(path, sizeof path, "%s/f_%06llu.png", dump.folder.c_str(), static_cast<unsigned long long>(frame));
  // A failed write is not reported and still counts: the dump is best effort.
  write_png(path, picture, width, height);
  ++dump.written;
  return dump.written >= dump.count;
}

void frame_phase_add(FramePhaseRing& ring, uint64_t frame, const int64_t t[6], uint64_t compile_ns) {
  if (ring.records.empty()) ring.records.assign(kFramePhaseRingSize, FramePhaseRecord{});
  // count only grows and the slot is its remainder: when count is 16385, the record overwrites
  // slot 1.
  FramePhaseRecord& r = ring.records[ring.count % kFramePhaseRingSize];
  const auto us = [](int64_t a, int64_t b) { return static_cast<uint32_t>((b - a) / 1000); };
  r.frame = frame;
  // Guest time is the gap between the end of the previous block and the start of this one. It is 0
  // for the first record, which has no predecessor, and when the gap is not positive, as a
  // negative one would wrap in the unsigned field.
  r.guest_us = ring.count > 0 && ring.previous_end_ns < t[0] ? us(ring.previous_end_ns, t[0]) : 0;
  r.render_us = us(t[0], t[1]);
  r.present_us = us(t[1], t[2]);
  r.audio_us = us(t[2], t[3]);
  r.pump_us = us(t[3], t[4]);
  r.pacer_us = us(t[4], t[5]);
  // compile_ns is a running total, so the record takes its growth since the last call.
  r.compile_us = static_cast<uint32_t>((compile_ns - ring.previous_compile_ns) / 1000);
  ring.previous_end_ns = t[5];
  ring.previous_compile_ns = compile_ns;
  ++ring.count;
}

void frame_phase_write(const FramePhaseRing& ring, const char* path) {
  if (ring.count == 0) return;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return;
  std::fprintf(f, "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n");
  const uint64_t n = ring.count < kFramePhaseRingSize ? ring.count : kFramePhaseRingSize;
  // Oldest kept record first: after 20000 frames n is 16384 and i runs from 3616 to 19999.
  for (uint64_t i = ring.count - n; i < ring.count; ++i) {
    const FramePhaseRecord& r = ring.records[i % kFramePhaseRingSize];
    std::fprintf(f, "%llu,%u,%u,%u,%u,%u,%u,%u\n", static_cast<unsigned long long>(r.frame), r.guest_us, r.render_us,
                 r.present_us, r.audio_us, r.pump_us, r.pacer_us, r.compile_us);
  }
  std::fclose(f);
  std::fprintf(stderr, "[frame-phase] dumped %llu frames -> %s\n", static_cast<unsigned long long>(n), path);
  std::fflush(stderr);
}

void mmio_dump_write(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) return;
  std::fprintf(f, "idx,cycle,pc,addr,value,size\n");
  const uint64_t start = io_write_ring_oldest();
  const uint64_t end = io_write_ring_total();
  std::vector<IoWriteRecord> batch(1024);
  uint64_t next = start;
  while (next < end) {
    uint64_t first = next;
    // The idx column and the next request both count from first, the index the read reports, not
    // from the one asked for, so skipped records show as a gap instead of shifting the numbers.
    const uint64_t got = io_write_ring_read(next, batch.size(), batch.data(), &first);
    if (got == 0) break;
    for (uint64_t i = 0; i < got; ++i) {
      const IoWriteRecord& r = batch[i];
      std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", static_cast<unsigned long long>(first + i),
                   static_cast<unsigned long long>(r.clock), r.pc, r.address, r.value, r.width);
    }
    next = first + got;
  }
  std::fclose(f);
  std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", static_cast<unsigned long long>(start),
               static_cast<unsigned long long>(end), path);
}

}  // namespace quillon
