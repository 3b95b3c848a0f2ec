// The frame driver's development switches: the widescreen register probe of
// its margin step and the diagnostics of its frame-services step, in this
// order: routine trace, timed menu command, memory dump, fade, camera and
// object logs, PC histogram. Each is off unless its variable is given.
#include "zan/probes/frame_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "host/host_globals.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/profile.h"
#include "runtime/run_options.h"
#include "zan/actions/actions.h"
#include "zan/hooks/battle_view.h"
#include "zan/hooks/ws_state.h"
#include "zan/probes/debug_probes.h"
#include "zan/release.h"

namespace zan {
namespace {

// Reserved up front so appends do not move the log. It matches kCallLogByteCap when a CallRecord
// takes 24 bytes (three 4-byte fields, 4 of padding, an 8-byte clock): with 3,999,999 records the
// log holds 95,999,976 bytes, still below the cap, so one more goes in and the log stops at
// 4,000,000.
constexpr uint32_t kCallLogRecords = 4000000;

uint16_t io16(const uint8_t* io, uint32_t offset) { return static_cast<uint16_t>(io[offset] | (io[offset + 1] << 8)); }

// State kept between frames. A frame number of -1 means the switch was not given, and the done
// flags make the command and the dump happen once.
struct Diagnostics {
  // All ones, a start value that register contents are not expected to produce, so the first probe
  // call prints.
  uint64_t probe_key = ~0ull;
  bool read = false;
  // Routine trace.
  bool trace_read = false;
  // Timed menu command.
  int command = -1;
  long command_frame = -1;
  bool command_done = false;
  // Memory dump.
  long dump_frame = -1;
  std::string dump_path;
  bool dump_done = false;
  int fade_period = 0;
  bool camera = false;
  int object_period = 0;
  // PC histogram: 0 not read, 1 armed, 2 recording, 3 done.
  int hist_state = 0;
  long hist_first = -1, hist_last = -1;
  std::string hist_path;
};
Diagnostics g_diag;

// Parses the switches once. A value that does not match its full pattern leaves the defaults in
// place, which keeps that diagnostic off.
void read_switches(Diagnostics& d) {
  char path[512];
  if (const char* v = env_text("ZAN_TEST_WORLD_ITEM")) {
    int command = 0;
    long frame = 0;
    // Both numbers are needed: "5,1200" requests command 5 from frame 1200, while "5" alone is
    // ignored.
    if (std::sscanf(v, "%d,%ld", &command, &frame) == 2) {
      d.command = command;
      d.command_frame = frame;
    }
  }
  if (const char* v = env_text("ZAN_MEM_DUMP")) {
    long frame = 0;
    // The 511 leaves room for the terminator in the 512-byte buffer. %s stops at white space, so a
    // path with a space in it is cut there.
    if (std::sscanf(v, "%ld,%511s", &frame, path) == 2) {
      d.dump_frame = frame;
      d.dump_path = path;
    }
  }
  if (env_text("ZAN_FADE_LOG")) {
    const int every = env_int("ZAN_FADE_LOG_EVERY", 0);
    // A missing, zero or negative period becomes every 10th frame.
    d.fade_period = every > 0 ? every : 10;
  }
  d.camera = env_text("ZAN_CAM_LOG") != nullptr;
  // atoi gives 0 for text that is not a number, and the lower bound turns that into a line every
  // frame instead of switching the log off.
  if (const char* v = env_text("ZAN_OBJ_LOG")) d.object_period = std::max(1, std::atoi(v));
  d.read = true;
}

// The three 5-bit channels of every colour of `rows` 16-colour rows.
unsigned colour_sum(const uint8_t* colours, int rows) {
  // Each channel adds 0..31 and bit 15 is left out, so a white colour counts 93 and four all-white
  // rows give 64 x 93 = 5952. A falling sum means a darker palette.
  unsigned sum = 0;
  for (int i = 0; i < rows * 16; ++i) {
    const unsigned c = colours[2 * i] | colours[2 * i + 1] << 8;
    sum += (c & 31) + ((c >> 5) & 31) + ((c >> 10) & 31);
  }
  return sum;
}

// Takes an offset into EWRAM, not a guest address; the caller keeps offset + 1 inside the array.
uint16_t ewram16(const gba::GbaBus& bus, uint32_t offset) {
  return static_cast<uint16_t>(bus.ewram[offset] | bus.ewram[offset + 1] << 8);
}
uint32_t ewram32(const gba::GbaBus& bus, uint32_t offset) {
  return ewram16(bus, offset) | static_cast<uint32_t>(ewram16(bus, offset + 2)) << 16;
}
// Goes through the bus's own register read, whereas io16 picks bytes out of the block that came
// with the frame.
uint16_t bus_io(gba::GbaBus& bus, uint32_t offset) { return bus.read16(gba::kIoBase + offset); }

// Writes the five memories back to back without a header, so a reader finds each by the sizes
// before it: with 256 KiB of EWRAM and 32 KiB of IWRAM, the palette starts at 0x48000 and VRAM, 1
// KiB later, at 0x48400.
void memory_dump(const gba::GbaBus& bus, uint64_t frame, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The caller has already marked the dump done, so a path that cannot be opened is not tried
  // again on later frames.
  if (!f) return;
  std::fwrite(bus.ewram, 1, gba::GbaBus::kEwramSize, f);
  std::fwrite(bus.iwram, 1, gba::GbaBus::kIwramSize, f);
  std::fwrite(bus.palette, 1, gba::GbaBus::kPaletteSize, f);
  std::fwrite(bus.vram, 1, gba::GbaBus::kVramSize, f);
  std::fwrite(bus.oam, 1, gba::GbaBus::kOamSize, f);
  std::fclose(f);
  std::fprintf(stderr, "mem_dump: frame %lu -> %s\n", static_cast<unsigned long>(frame), path.c_str());
}

// Each "a/b" pair of row sums sets the game's palette buffer in EWRAM against palette RAM for the
// same rows. Differing halves show that the buffer's colours are not the ones on screen. A row is
// 32 bytes, so row 4 starts at 4 * 32.
void fade_log(gba::GbaBus& bus, const FrameInfo& info) {
  const unsigned long f = static_cast<unsigned long>(info.frame);
  const uint8_t* buffer = bus.ewram + rel::kPaletteBufferEwram;
  int drops = 0;
  // A drop record counts when its first byte is not zero.
  for (uint32_t i = 0; i < rel::kWeatherDropCount; ++i)
    if (bus.ewram[rel::kWeatherDropsEwram + i * rel::kWeatherDropSize]) ++drops;
  std::fprintf(stderr,
               "fade: frame %lu map %u rows0-3 %u/%u rows4-8 %u/%u bldcnt %04x bldy %u bldalpha %04x dispcnt %04x "
               "drops %d weather %02x %02x %02x field %d bg9-15 %u obj %u pillarbox %d win0 %04x/%04x winin %04x "
               "winout %04x\n",
               f, ewram16(bus, rel::kMapNumberEwram), colour_sum(buffer, 4), colour_sum(bus.palette, 4),
               colour_sum(buffer + 4 * 32, 5), colour_sum(bus.palette + 4 * 32, 5), bus_io(bus, gba::kBldcnt),
               bus_io(bus, gba::kBldy) & 0x1Fu, bus_io(bus, gba::kBldalpha), bus_io(bus, gba::kDispcnt), drops,
               bus.ewram[rel::kWeatherCountEwram], bus.ewram[rel::kWeatherOnEwram], bus.ewram[rel::kWeatherGradeEwram],
               g_ws_uniform_prev, colour_sum(bus.palette + 9 * 32, 7), colour_sum(bus.palette + 0x200, 16),
               g_ppu_pillarbox, bus_io(bus, gba::kWin0h), bus_io(bus, gba::kWin0v), bus_io(bus, gba::kWinin),
               bus_io(bus, gba::kWinout));
  std::fprintf(stderr, "fade: frame %lu backdrop %04x\n", f, ewram16(bus, rel::kSkyColourEwram));
  const uint8_t* io = info.io;
  std::fprintf(stderr, "fade: frame %lu bgcnt %04x %04x %04x %04x ofs %u,%u %u,%u %u,%u %u,%u battle %d world_bg2 %d\n",
               f, io16(io, gba::kBg0cnt), io16(io, gba::kBg1cnt), io16(io, gba::kBg2cnt), io16(io, gba::kBg3cnt),
               io16(io, gba::kBg0hofs) & 0x1FFu, io16(io, gba::kBg0vofs) & 0x1FFu, io16(io, gba::kBg1hofs) & 0x1FFu,
               io16(io, gba::kBg1vofs) & 0x1FFu, io16(io, gba::kBg2hofs) & 0x1FFu, io16(io, gba::kBg2vofs) & 0x1FFu,
               io16(io, gba::kBg3hofs) & 0x1FFu, io16(io, gba::kBg3vofs) & 0x1FFu, g_ws_battle ? 1 : 0,
               g_ws_world_bg2 ? 1 : 0);
}

void camera_log(gba::GbaBus& bus, uint64_t frame) {
  // Camera values are signed, so a stored 0xFFF8 prints as -8.
  auto s16 = [&](uint32_t offset) { return static_cast<int>(static_cast<int16_t>(ewram16(bus, offset))); };
  std::fprintf(stderr, "cam: frame %lu cam %d,%d target %d,%d bg0 %u,%u presented %llu\n",
               static_cast<unsigned long>(frame), s16(rel::kFocusCameraScrollXEwram),
               s16(rel::kFocusCameraScrollYEwram), s16(rel::kCameraTargetXEwram), s16(rel::kCameraTargetYEwram),
               bus_io(bus, gba::kBg0hofs) & 0x1FFu, bus_io(bus, gba::kBg0vofs) & 0x1FFu,
               static_cast<unsigned long long>(g_run_frame));
}

// The battle unit table: 26 records of 208 bytes.
void object_log(const gba::GbaBus& bus, uint64_t frame) {
  // 26 x 208 is 5408 (0x1520) bytes, so an EWRAM table starting above 0x0203EAE0 would run past
  // the end and its slots are not printed.
  constexpr uint32_t kRecords = 26, kRecordSize = 208;
  auto in_ewram = [](uint32_t a) { return a >= 0x02000000u && a < 0x02040000u; };
  std::fprintf(stderr, "objs: frame %lu", static_cast<unsigned long>(frame));
  const uint32_t table = ewram32(bus, rel::kFocusUnitTableEwram);
  if (table >= 0x02000000u && table + kRecords * kRecordSize <= 0x02040000u) {
    for (uint32_t i = 0; i < kRecords; ++i) {
      const uint32_t record = (table & 0x3FFFFu) + i * kRecordSize;
      const uint32_t at = ewram32(bus, record);
      // A slot whose first word does not point into EWRAM is skipped. The printed index is still
      // the slot number, so gaps in the numbering show the skipped slots.
      if (!in_ewram(at)) continue;
      const uint32_t offset = at & 0x3FFFFu;
      // The byte lies in the pointed-to object, not in the table record. An object too close to
      // the end of EWRAM to contain it prints 00.
      const uint8_t kind = offset + 0x4E < gba::GbaBus::kEwramSize ? bus.ewram[offset + 0x4E] : 0;
      auto s16 = [&](uint32_t o) { return static_cast<int>(static_cast<int16_t>(ewram16(bus, record + o))); };
      std::fprintf(stderr, " %u:%x/%02x@%d,%d,%d", i, at & 0xFFFFFu, kind, s16(0x10), s16(0x12), s16(0x14));
    }
  }
  std::fputc('\n', stderr);
}

// Moves through hist_state once. Starting and saving are separate tests in one call, so a last
// frame at or before the first starts and saves at once, with no guest code run between. With
// "600,660,out" the recording spans from the call at frame 600 to the call at frame 660.
void pc_histogram(const FrameInfo& info) {
  Diagnostics& d = g_diag;
  const uint64_t frame = info.frame;
  if (d.hist_state == 0) {
    char path[512];
    if (const char* v = env_text("ZAN_PC_HIST")) {
      long first = 0, last = 0;
      if (std::sscanf(v, "%ld,%ld,%511s", &first, &last, path) == 3) {
        d.hist_first = first;
        d.hist_last = last;
        d.hist_path = path;
      }
    }
    // Set even when the variable is absent or malformed, so the environment is read only once;
    // hist_first then stays -1 and nothing starts.
    d.hist_state = 1;
  }
  if (d.hist_state == 1 && d.hist_first >= 0 && frame >= static_cast<uint64_t>(d.hist_first)) {
    region_profile_start(1);
    rw_fn_install();
    std::vector<CallRecord>& log = rw_fn_call_log();
    // Emptied and reserved before recording is switched on, so no new entry is lost to the clear.
    log.clear();
    log.reserve(kCallLogRecords);
    rw_fn_set_recording(true);
    d.hist_state = 2;
  }
  if (d.hist_state == 2 && d.hist_last >= 0 && frame >= static_cast<uint64_t>(d.hist_last)) {
    region_profile_save(d.hist_path.c_str());
    // Ends the appends only. The entry hook stays installed and goes on serving a watched routine
    // and the hook it chains to.
    rw_fn_set_recording(false);
    // The entries go beside the profile as text, one per line: pc, interrupt depth, stack pointer
    // and clock. If this file cannot be opened, the run still counts as finished.
    if (std::FILE* f = std::fopen((d.hist_path + ".entries").c_str(), "w")) {
      for (const CallRecord& r : rw_fn_call_log())
        std::fprintf(f, "%08X %u %08X %llu\n", r.pc, r.irq_depth, r.sp, static_cast<unsigned long long>(r.clock));
      std::fclose(f);
    }
    std::fprintf(stderr, "pc_hist: frames %ld..%lu -> %s\n", d.hist_first, static_cast<unsigned long>(frame),
                 d.hist_path.c_str());
    d.hist_state = 3;
  }
}

}  // namespace

void ws_register_probe(const FrameInfo& info) {
  const uint8_t* io = info.io;
  const uint16_t dispcnt = io16(io, gba::kDispcnt);
  const uint16_t bgcnt[4] = {io16(io, gba::kBg0cnt), io16(io, gba::kBg1cnt), io16(io, gba::kBg2cnt),
                             io16(io, gba::kBg3cnt)};
  const uint16_t winin = io16(io, gba::kWinin), winout = io16(io, gba::kWinout);
  // A fingerprint of the eight registers, not a packing: the fields overlap under the XOR. The
  // shifts drop no bits, so a change in one register alone always changes the key. The other
  // scroll values and the blend registers are printed but do not trigger a line.
  const uint64_t key = static_cast<uint64_t>(dispcnt) << 48 ^ static_cast<uint64_t>(io16(io, gba::kBg0hofs)) << 20 ^
                       static_cast<uint64_t>(winin) << 4 ^ static_cast<uint64_t>(winout) << 40 ^ bgcnt[3] ^
                       static_cast<uint64_t>(bgcnt[0]) << 36 ^ static_cast<uint64_t>(bgcnt[1]) << 24 ^
                       static_cast<uint64_t>(bgcnt[2]) << 12;
  if (key == g_diag.probe_key) return;
  g_diag.probe_key = key;
  // Scroll values are cut to their 9 bits, 0..511.
  auto ofs = [&](uint32_t offset) { return io16(io, offset) & 0x1FFu; };
  std::fprintf(stderr,
               "[zan-ws] f=%llu mode=%u dispcnt=%04X bg=%04X/%04X/%04X/%04X scroll=%u,%u/%u,%u ui=%u,%u/%u,%u "
               "bldcnt=%04X bldalpha=%04X bldy=%04X winin=%04X winout=%04X battle=%d\n",
               static_cast<unsigned long long>(info.frame), dispcnt & 7u, dispcnt, bgcnt[0], bgcnt[1], bgcnt[2],
               bgcnt[3], ofs(gba::kBg0hofs), ofs(gba::kBg0vofs), ofs(gba::kBg1hofs), ofs(gba::kBg1vofs),
               ofs(gba::kBg2hofs), ofs(gba::kBg2vofs), ofs(gba::kBg3hofs), ofs(gba::kBg3vofs), io16(io, gba::kBldcnt),
               io16(io, gba::kBldalpha), io16(io, gba::kBldy), winin, winout,
               ws_battle_test(dispcnt, bgcnt, winout, g_ws_battle) ? 1 : 0);
  std::fflush(stderr);
}

// The one-shot steps compare with >=, so they still happen if their exact frame is passed over.
// The periodic logs test frame % period and simply miss such a frame. Without a console, the steps
// that read its memory are skipped.
void frame_diagnostics(const FrameInfo& info) {
  Diagnostics& d = g_diag;
  if (!d.read) read_switches(d);
  gba::GbaBus* bus = current_bus();
  const uint64_t frame = info.frame;

  if (!d.trace_read) {
    // Set before parsing, so a malformed value is not parsed again each frame.
    d.trace_read = true;
    char path[512];
    unsigned routine = 0;
    if (const char* v = env_text("ZAN_RW_FN"); v && std::sscanf(v, "%x,%511s", &routine, path) == 2) {
      // The routine is given in hexadecimal. Watching it first means the install that follows can
      // list it in the entry filter straight away.
      rw_fn_watch(routine, path);
      rw_fn_install();
    }
  }
  // The comparison is signed, so a negative frame fires on the first call; for the memory dump a
  // negative frame means off.
  if (!d.command_done && d.command >= 0 && static_cast<int32_t>(static_cast<uint32_t>(frame)) >= d.command_frame) {
    d.command_done = true;
    request_menu_command(d.command);
  }
  // With no console at the chosen frame the dump stays pending and is taken on the first later
  // call that has one.
  if (!d.dump_done && d.dump_frame >= 0 && frame >= static_cast<uint64_t>(d.dump_frame) && bus) {
    d.dump_done = true;
    memory_dump(*bus, frame, d.dump_path);
  }
  if (bus && d.fade_period > 0 && frame % static_cast<uint64_t>(d.fade_period) == 0) fade_log(*bus, info);
  if (bus && d.camera) camera_log(*bus, frame);
  if (bus && d.object_period > 0 && frame % static_cast<uint64_t>(d.object_period) == 0) object_log(*bus, frame);
  pc_histogram(info);
  std::fflush(stderr);
}

const char* ws_status_line() {
  static char line[160];
  std::snprintf(line, sizeof line,
                "layers=%X pillarbox=%d battle=%d panel_found=%d ui_shift_valid=%d vram=%d io=%d extra=%d/%d",
                g_ws_layers, g_ppu_pillarbox, g_ws_battle ? 1 : 0, g_ws_panel_found ? 1 : 0,
                g_ws_ui_shift_valid ? 1 : 0, g_ws_vram ? 1 : 0, g_ws_io ? 1 : 0, g_ws_left, g_ws_right);
  return line;
}

// Clears only this state. The entry hook, its watch and the call log are reset by
// rw_fn_reset_for_test.
void frame_diagnostics_reset_for_test() { g_diag = Diagnostics{}; }

}  // namespace zan
