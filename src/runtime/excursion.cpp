/*
 * Runs the guest ahead of the present and puts the machine back where it was. excursion_loop_step
 * decides whether an excursion is due, from the queued request or from an iteration set in the
 * environment, and hands over to run_excursion. That takes a "before" image, steps the guest with
 * the vblank callback removed, can keep the end state as the shadow, and loads the image back. The
 * shadow and the dumped frame have to be taken before that load replaces the state. A second image
 * is then compared with the first, for a report on stderr.
 */
#include "runtime/excursion.h"

#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "console/bus.h"
#include "console/le_bytes.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "runtime/clock_link.h"
#include "runtime/env.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/guest_state.h"
#include "runtime/picture_writers.h"
#include "runtime/runner.h"
#include "runtime/yield.h"
#include "tools/snapshot.h"

ExcursionRecord g_excursion;

namespace {
using gba::le32;

// Ends the run-ahead even when the guest stops completing frames, since the loop otherwise waits
// for ppu.frame to advance.
constexpr uint64_t kExcursionMaxSteps = 4000000;
constexpr size_t kMaxPictureBytes = 480 * 280 * 3;
// Where the present-time parts of two sections begin: the cartridge clock's
// record at the end of the bus section, and the graphics unit's presentation
// latch after its timing fields.
constexpr uint32_t kBusPresentTimeOffset = 395264;
constexpr uint32_t kPpuPresentTimeOffset = 22;

bool debug_lines() { return env_text("QUILLON_EXCURSION_DEBUG") != nullptr; }

// Unlike env_int, an empty variable also gives the fallback, and base 0 accepts hexadecimal, which
// suits key masks such as 0x3FD.
int env_number(const char* name, int fallback) {
  const char* v = env_text(name);
  if (!v || !*v) return fallback;
  return static_cast<int>(std::strtol(v, nullptr, 0));
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void append_line(std::string* lines, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A null `lines` drops the text. vsnprintf bounds each call's output to 511 characters plus the
// terminator.
void append_line(std::string* lines, const char* format, ...) {
  if (!lines) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *lines += text;
}

}  // namespace

namespace quillon {

// Walks the sections by the lengths in `before`: a 4-byte tag, a 4-byte little-endian length, then
// the payload. The same offsets index `after`, which is why unequal sizes return first. The
// snapshot's own header is skipped and does not count.
ExcursionInvariant excursion_invariant_check(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                             std::string* lines) {
  ExcursionInvariant result;
  if (before.size() != after.size()) {
    result.size_differs = true;
    append_line(lines, "excursion: INVARIANT FAILED size %zu -> %zu\n", before.size(), after.size());
    return result;
  }
  const size_t size = before.size();
  size_t at = kSnapshotHeaderBytes;
  while (at + 8 <= size) {
    const uint8_t* header = before.data() + at;
    const uint32_t length = le32(header + 4);
    // A length that runs past the image ends the walk. The loop condition guarantees at + 8 <=
    // size, so the subtraction cannot wrap.
    if (length > size - at - 8) break;
    // With this default each differing payload byte counts as guest state; the two sections below
    // lower the limit.
    uint32_t present_from = UINT32_MAX;
    if (std::memcmp(header, "BUS0", 4) == 0) present_from = kBusPresentTimeOffset;
    if (std::memcmp(header, "PPU0", 4) == 0) present_from = kPpuPresentTimeOffset;
    // A section header that changed is a change of layout: guest state.
    size_t guest = 0;
    for (size_t i = 0; i < 8; ++i) guest += before[at + i] != after[at + i];
    size_t differ = guest;
    const uint8_t* a = header + 8;
    const uint8_t* b = after.data() + at + 8;
    for (uint32_t i = 0; i < length; ++i) {
      if (a[i] == b[i]) continue;
      ++differ;
      // Offsets count from the payload's start. If bytes 21 and 22 of PPU0 differ, differ is 2 but
      // guest is 1, and one present-time byte remains.
      if (i < present_from) ++guest;
    }
    if (differ != 0) {
      append_line(lines, "excursion:   section %.4s  %zu/%u bytes differ%s\n", reinterpret_cast<const char*>(header),
                  differ, length, guest ? "  <== GUEST STATE" : "  (present-time only)");
    }
    result.guest_bytes += guest;
    result.present_bytes += differ - guest;
    at += 8 + static_cast<size_t>(length);
  }
  if (result.guest_bytes != 0) {
    append_line(lines, "excursion: INVARIANT FAILED - %zu bytes of GUEST STATE differ (%zu total, %zu present-time)\n",
                result.guest_bytes, result.total(), result.present_bytes);
  } else {
    append_line(lines,
                "excursion: INVARIANT HELD - no guest state crossed the rewind (%zu present-time bytes differ: RTC "
                "clock and, in extended view, the discarded presentation latch)\n",
                result.present_bytes);
  }
  return result;
}

namespace {

// Loads the "before" image back; a failure is tried once more, since play
// must not go on from the look-ahead future.
bool rewind_to(RunState& run, const std::vector<uint8_t>& image, std::string* error) {
  const SnapshotContext ctx = run_snapshot_context(run);
  if (snapshot_load(image.data(), image.size(), ctx, error)) return true;
  std::fprintf(stderr, "excursion: rewind failed, loading the saved state again: %s\n", error->c_str());
  error->clear();
  return snapshot_load(image.data(), image.size(), ctx, error);
}

}  // namespace

void run_excursion(RunState& run) {
  gba::Ppu& ppu = *run.ppu;
  gba::GbaBus& bus = *run.bus;
  ExcursionRecord& e = g_excursion;
  if (debug_lines()) std::fprintf(stderr, "excursion: drain reached\n");

  // A queued request brings its own limit, hold and key. Without one, the excursion was forced by
  // QUILLON_EXCURSION_AT and the environment or the defaults supply them.
  int frame_limit, hold, mode = e.mode;
  uint16_t key;
  if (e.requested) {
    frame_limit = e.frame_limit;
    hold = e.hold_frames;
    key = e.key;
  } else {
    frame_limit = env_number("QUILLON_EXCURSION_FRAMES", 90);
    hold = env_number("QUILLON_EXCURSION_HOLD", 6);
    key = static_cast<uint16_t>(env_number("QUILLON_EXCURSION_KEY", 0x3FD));
  }
  // The request is used up before anything can fail, so an early return does not leave it queued
  // for another try.
  e.requested = 0;
  if (g_excursion_request) runtime_set_excursion_request(0);

  // These globals and the finished picture are copied aside here and put back by hand after the
  // rewind, so the run-ahead leaves no trace on what is shown.
  const int32_t pillarbox = g_ppu_pillarbox, blank_left = g_ppu_blank_left, blank_right = g_ppu_blank_right;
  std::vector<uint8_t> picture;
  if (ppu.out_valid) {
    const size_t bytes = static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3;
    picture.assign(ppu.out_rgb, ppu.out_rgb + bytes);
  }

  const int64_t t0 = now_ns();
  runtime_catch_up();
  std::vector<uint8_t> before;
  std::string error;
  const SnapshotContext ctx = run_snapshot_context(run);
  if (!snapshot_save(&before, ctx, &error)) {
    std::fprintf(stderr, "excursion: snapshot failed: %s\n", error.c_str());
    std::fflush(stderr);
    return;
  }
  const int64_t t1 = now_ns();
  const uint32_t start_pc = g_cpu.R[15];
  // While this is set, queue_excursion refuses new requests, so one made by the guest running
  // ahead cannot overwrite the record in use.
  e.active = 1;
  // No present, pacing or input poll while the guest runs ahead.
  std::function<bool()> vblank = runtime_exchange_vblank_callback({});

  // The "before" image already exists, so starting from the shadow does not change where the
  // rewind ends: at the real present, not at the kept state.
  if (mode == 2) {
    if (!snapshot_load(e.shadow.data(), e.shadow.size(), ctx, &error)) {
      std::fprintf(stderr, "excursion: shadow resume failed: %s\n", error.c_str());
      std::fflush(stderr);
      runtime_exchange_vblank_callback(std::move(vblank));
      e.active = 0;
      e.shadow_kept = 0;
      // A refused image changed nothing; the load makes sure of it.
      if (snapshot_load(before.data(), before.size(), ctx, &error)) after_guest_state_load(run);
      return;
    }
    after_guest_state_load(run);
  }

  // Taken after a shadow load, so frames are counted from the state the run-ahead really starts
  // in.
  const uint64_t start = ppu.frame;
  if (frame_limit > 0) {
    for (uint64_t i = 0; i < kExcursionMaxSteps; ++i) {
      // With hold 6 and limit 90, the key is applied while the difference is 0 to 5, then 0x3FF
      // until it reaches 90. A negative hold becomes 0 first, because the unsigned cast would turn
      // it into a huge count.
      const bool holding = ppu.frame - start < static_cast<uint64_t>(hold < 0 ? 0 : hold);
      bus.io.set_keys(holding ? key : 0x3FF);
      run_step(run);
      if (ppu.frame - start >= static_cast<uint64_t>(frame_limit)) break;
    }
  }

  // Mode 2 saves over the shadow it started from, so successive resumes go further ahead each
  // time. A failed save clears shadow_kept, and later resume requests are then refused.
  if (mode == 1 || mode == 2) {
    if (snapshot_save(&e.shadow, ctx, &error)) {
      e.shadow_kept = 1;
    } else {
      e.shadow_kept = 0;
      std::fprintf(stderr, "excursion: shadow keep failed: %s\n", error.c_str());
    }
  }

  runtime_exchange_vblank_callback(std::move(vblank));
  e.active = 0;
  // Read before the rewind, which loads an earlier state; the report below needs the frame the
  // run-ahead reached.
  const uint64_t end = ppu.frame;
  const char* dump = env_text("QUILLON_EXCURSION_DUMP");
  if (dump && *dump && ppu.out_valid) {
    if (write_bmp(dump, ppu.out_rgb, ppu.view_width(), ppu.view_height()))
      std::fprintf(stderr, "excursion: observed frame -> %s\n", dump);
  }

  const int64_t t2 = now_ns();
  if (!rewind_to(run, before, &error)) {
    std::fprintf(stderr, "excursion: REWIND FAILED: %s\n", error.c_str());
    std::fprintf(stderr,
                 "[quillon:runtime] excursion could not rewind; run ended without saving the look-ahead state\n");
    std::fflush(stderr);
    // The machine holds the future the excursion ran into: it must neither
    // play on nor reach the save file.
    run.loop.excursions_off = 1;
    run.loop.skip_final_flush = 1;
    run.loop.quit_requested = 1;
    return;
  }
  after_guest_state_load(run);
  const int64_t t3 = now_ns();

  // restore_frame gets a pointer without a size, so the copy must match the view as it is after
  // the rewind. A 240x160 view needs 240 * 160 * 3 = 115200 bytes; at any other size the picture
  // is left alone.
  if (!picture.empty() && picture.size() <= kMaxPictureBytes &&
      picture.size() == static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3) {
    ppu.restore_frame(picture.data());
  }
  g_ppu_pillarbox = pillarbox;
  g_ppu_blank_left = blank_left;
  g_ppu_blank_right = blank_right;

  // The save time includes runtime_catch_up, and the restore time includes after_guest_state_load.
  // A 1.5 ms save and a 2.5 ms restore are reported as 8 ms for the pair of each.
  const double save_ms = static_cast<double>(t1 - t0) / 1e6, restore_ms = static_cast<double>(t3 - t2) / 1e6;
  std::fprintf(stderr,
               "excursion: snapshot save %.2f ms, restore %.2f ms -> a ping-pong shadow frame (2 saves + 2 restores) "
               "costs %.2f ms\n",
               save_ms, restore_ms, 2 * (save_ms + restore_ms));

  std::vector<uint8_t> after;
  // The machine is already rewound here, so a failure costs only the report and play goes on.
  if (!snapshot_save(&after, ctx, &error)) {
    std::fprintf(stderr, "excursion: post-snapshot failed: %s\n", error.c_str());
    std::fflush(stderr);
    return;
  }
  std::fprintf(stderr, "excursion: ran %llu guest frames (pc %08X -> rewound to %08X), snapshot %zu bytes\n",
               static_cast<unsigned long long>(end - start), start_pc, g_cpu.R[15], before.size());
  std::string lines;
  excursion_invariant_check(before, after, &lines);
  std::fputs(lines.c_str(), stderr);
  std::fflush(stderr);
}

void excursion_loop_step(RunState& run) {
  RunLoopState& loop = run.loop;
  // -2 means the variable has not been read yet, and -1 that no forced excursion is wanted, so the
  // environment is normally consulted once.
  if (loop.excursion_at == -2) {
    const char* v = env_text("QUILLON_EXCURSION_AT");
    loop.excursion_at = v && *v ? std::strtol(v, nullptr, 0) : -1;
  }
  if (loop.excursions_off) {
    if (g_excursion_request) runtime_set_excursion_request(0);
    g_excursion.requested = 0;
    return;
  }
  // The comparison is >= because the chosen iteration may not be a safe boundary. If 100 is asked
  // for and 100 to 102 are unsafe, the excursion runs at 103, and excursion_at_done keeps it from
  // running again.
  const bool forced_due = loop.excursion_at >= 0 && !loop.excursion_at_done &&
                          loop.iterations >= static_cast<uint64_t>(loop.excursion_at);
  if (!forced_due && !g_excursion_request) return;
  // The "before" image must load again: wait for a safe boundary.
  if (!boundary_is_safe()) return;
  if (forced_due) {
    loop.excursion_at_done = 1;
    run_excursion(run);
    return;
  }
  runtime_set_excursion_request(0);
  runtime_clear_unwind_request();
  run_excursion(run);
}

}  // namespace quillon
