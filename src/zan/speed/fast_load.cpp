// Fast loading: installation, the native A7 decode and byte fill, the BIOS
// decompression in front of the SWI slot, check mode and the memo's save.
// The memo's lookup and recording are in fast_load_memo.cpp, its file in
// fast_load_memo_file.cpp.
#include <cstdio>
#include <cstring>

#include "console/bus.h"
#include "runtime/bios.h"
#include "runtime/clock.h"
#include "runtime/env.h"
#include "runtime/insn_trace.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/state_requests.h"
#include "tools/function_hooks.h"
#include "zan/data/unit_records.h"
#include "zan/pages/a7_decode.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_load.h"
#include "zan/speed/fast_load_state.h"

namespace zan {

namespace fast_load_detail {

State& state() {
  static State s;
  return s;
}

bool gate_open() { return state().installed && feature_flag(FeatureFlag::fast_loading) && !excursion_active(); }

// Read on every use: it only guards diagnostics on rare paths.
bool watch_on() { return env_text("ZAN_FAST_LOAD_WATCH") != nullptr; }

// Callers may pass a return address, whose bit 0 is the Thumb state and has to be cleared to match
// a PC. The clock is kept only for the watch message.
void arm_watch(uint32_t pc) {
  state().watch_armed_clock = g_runtime_clock;
  runtime_set_pc_callback(pc & ~1u, fast_load_check_watch, nullptr);
}

}  // namespace fast_load_detail

using namespace fast_load_detail;

namespace {

RuntimeSwiHook g_previous_swi = nullptr;

bool on_unless_leading_zero(const char* name) {
  const char* text = env_text(name);
  return text && *text && *text != '0';
}

int pass_swi_on(uint8_t number, uint8_t comment) { return g_previous_swi ? g_previous_swi(number, comment) : 0; }

// The comparison waits until the guest reaches watch_pc, when the game has done the same work
// itself; until then expected keeps the native result. A count_address of 0 means there is no
// queue count to compare.
void queue_check(const char* name, uint32_t address, std::vector<uint8_t> expected, uint32_t count_address,
                 uint32_t final_count, uint32_t input0, uint32_t input1, uint32_t watch_pc) {
  state().checks.push_back(
      LoadCheck{name, address, std::move(expected), count_address, final_count, input0, input1});
  arm_watch(watch_pc);
}

void print_bytes(const char* label, const uint8_t* bytes, size_t n) {
  std::fprintf(stderr, "%s", label);
  for (size_t i = 0; i < n && i < 64; ++i) std::fprintf(stderr, "%02X", bytes[i]);
}

// Looks for the native bytes anywhere in work RAM, which helps tell a wrong destination from wrong
// data. The printed positions are offsets into the region, not guest addresses.
void report_places(const uint8_t* needle, size_t n) {
  gba::GbaBus* bus = current_bus();
  if (!bus || n == 0) return;
  struct Region {
    const char* name;
    const uint8_t* bytes;
    size_t size;
  };
  const Region regions[] = {{"EWRAM", bus->ewram, sizeof bus->ewram}, {"IWRAM", bus->iwram, sizeof bus->iwram}};
  for (const Region& r : regions)
    for (size_t at = 0; at + n <= r.size; ++at)
      if (std::memcmp(r.bytes + at, needle, n) == 0) std::fprintf(stderr, "   found in %s at %08zX\n", r.name, at);
}

void run_check(const LoadCheck& c) {
  FastLoadCounters& k = state().counters;
  std::vector<uint8_t> game(c.expected.size());
  for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<uint8_t>(bus_read_u8(c.address + static_cast<uint32_t>(i)));
  // The full length stands for "no difference", so a mismatch of the queue count alone is reported
  // at an offset equal to the number of bytes.
  size_t first = c.expected.size();
  for (size_t i = 0; i < game.size(); ++i) {
    if (game[i] != c.expected[i]) {
      first = i;
      break;
    }
  }
  bool pass = first == c.expected.size();
  if (pass && c.count_address != 0) {
    // The game may have appended more after this decode before the watch
    // fired; a count below the start of these bytes means the queue moved on.
    const uint32_t now = bus_read_u32(c.count_address);
    const uint32_t start = c.final_count - static_cast<uint32_t>(c.expected.size());
    pass = now < start || now == c.final_count;
  }
  if (pass) {
    ++k.matches;
    return;
  }
  ++k.mismatches;
  std::fprintf(stderr, "fast_load check: %s at 0x%08X, %zu bytes: MISMATCH at +%zu (inputs %08X %08X)\n", c.name,
               c.address, c.expected.size(), first, c.input0, c.input1);
  if (!watch_on()) return;
  print_bytes("   ours: ", c.expected.data(), c.expected.size());
  print_bytes("\n   game: ", game.data(), game.size());
  std::fprintf(stderr, "\n");
  // Only the first mismatch saves a trace, so later ones do not replace it.
  if (!state().trace_saved) {
    state().trace_saved = true;
    const uint32_t blocks = insn_trace_replace_csv("fast_load_trace.csv", 4000);
    std::fprintf(stderr, "   trace: fast_load_trace.csv (%u blocks)\n", blocks);
  }
  report_places(c.expected.data(), c.expected.size() < 32 ? c.expected.size() : 32);
}

A7DecodeFn g_a7_decode = a7_decode;

}  // namespace

void set_fast_load_a7_decoder(A7DecodeFn decode) { g_a7_decode = decode ? decode : a7_decode; }

// Palette, video and object memory (regions 05 to 07) do not take byte writes as ordinary RAM
// does, so the byte is merged into its halfword. For 0xAB at 0x06000001 over the halfword 0x1234,
// shift is 8, kept is 0x0034 and 0xAB34 is written.
void fast_load_detail::set_guest_byte(uint32_t address, uint8_t value) {
  const uint32_t region = address >> 24;
  if (region < 0x05 || region > 0x07) {
    bus_write_u8(address, value);
    return;
  }
  const uint32_t half = address & ~1u;
  const uint32_t shift = (address & 1u) * 8;
  const uint32_t kept = bus_read_u16(half) & ~(0xFFu << shift);
  bus_write_u16(half, kept | (static_cast<uint32_t>(value) << shift));
}

void fast_load_check_watch(void*) {
  if (watch_on())
    std::fprintf(stderr, "fast_load watch: fired at %08X after %llu cycles\n", g_cpu.R[15],
                 static_cast<unsigned long long>(g_runtime_clock - state().watch_armed_clock));
  for (const LoadCheck& c : state().checks) run_check(c);
  state().checks.clear();
}

// A return of 0 hands the call to the game's own routine, and no such return comes after a write
// to guest memory, so the game starts from an unchanged state. Otherwise this stands in for the
// routine: r0 gives the stream, r1 the dictionary and r2 an optional address for the decoded
// length.
int fast_load_a7_hook(uint32_t, int, GbaCpuState* cpu) {
  if (!gate_open()) return 0;
  uint32_t image_size = 0;
  const uint8_t* image = rom_image(&image_size);
  if (!image) return 0;
  std::vector<uint8_t> decoded;
  if (!g_a7_decode(image, image_size, cpu->R[0], cpu->R[1], &decoded)) return 0;
  const uint32_t count = bus_read_u32(rel::kA7QueueCount);
  const uint32_t base = bus_read_u32(rel::kA7QueueBase);
  // With count 10 and limit 16, the loop below stops at 5, because 10 + 5 + 1 is no longer below
  // 16. The count then ends at 15 and further decoded bytes are dropped.
  const uint32_t limit = bus_read_u32(rel::kA7QueueLimit);
  // The queue keeps one byte free: a byte goes in only while count + 1 < limit.
  size_t fits = 0;
  while (fits < decoded.size() && count + static_cast<uint32_t>(fits) + 1 < limit) ++fits;
  ++state().counters.a7;
  // In check mode the game decodes for itself, and the bytes are compared at r14, where its
  // routine returns.
  if (state().check) {
    if (watch_on())
      std::fprintf(stderr,
                   "fast_load a7: stream %08X dict %08X out %08X base %08X count %u limit %08X decoded %zu r2 %08X\n",
                   cpu->R[0], cpu->R[1], cpu->R[2], base, count, limit, decoded.size(), cpu->R[2]);
    queue_check("a7", base + count, std::vector<uint8_t>(decoded.begin(), decoded.begin() + static_cast<long>(fits)),
                rel::kA7QueueCount, count + static_cast<uint32_t>(fits), cpu->R[0], cpu->R[1], cpu->R[14]);
    return 0;
  }
  for (size_t i = 0; i < fits; ++i) set_guest_byte(base + count + static_cast<uint32_t>(i), decoded[i]);
  bus_write_u32(rel::kA7QueueCount, count + static_cast<uint32_t>(fits));
  // Reports the whole decoded length, including bytes the queue had no room for.
  if (cpu->R[2] != 0) bus_write_u32(cpu->R[2], static_cast<uint32_t>(decoded.size()));
  cpu->R[0] = 1;
  cpu->R[15] = cpu->R[14] & ~1u;
  return 1;
}

int fast_load_memset_hook(uint32_t, int, GbaCpuState* cpu) {
  if (!gate_open()) return 0;
  const uint32_t destination = cpu->R[0], length = cpu->R[1];
  // Fills below 0x1000 bytes stay with the game. The upper bound refuses lengths that would be
  // negative as signed numbers.
  if (length < 0x1000 || length > 0x7FFFFFFF) return 0;
  const uint8_t value = static_cast<uint8_t>(cpu->R[2]);
  ++state().counters.fills;
  if (state().check) {
    queue_check("memset", destination, std::vector<uint8_t>(length, value), 0, 0, 0, 0, cpu->R[14]);
    return 0;
  }
  for (uint32_t i = 0; i < length; ++i) set_guest_byte(destination + i, value);
  // Leaves the registers as a finished fill loop would: r0 just past the last byte, r1 at zero,
  // and the flags of comparing two equal values, with Z and C set and N and V clear.
  cpu->R[0] = destination + length;
  cpu->R[1] = 0;
  cpu->cpsr = (cpu->cpsr & 0x0FFFFFFFu) | 0x60000000u;
  cpu->R[15] = cpu->R[14] & ~1u;
  return 1;
}

// Takes the LZ77 calls 0x11 and 0x12 and the Huffman call 0x13. Other numbers, and data that
// bios_hle_decompress declines, go on to the previous hook. In check mode the call is passed on
// even after a native decode, because the BIOS must still do its work for the comparison.
int fast_load_swi_hook(uint8_t number, uint8_t comment) {
  if ((number != 0x11 && number != 0x12 && number != 0x13) || !gate_open()) return pass_swi_on(number, comment);
  if (!state().check) {
    if (bios_hle_decompress(number)) {
      ++state().counters.swi;
      return 1;
    }
    return pass_swi_on(number, comment);
  }
  // The upper 24 bits of the header word are the unpacked size: 0x00100010 gives 0x1000 bytes. A
  // size of 0 or above 0x40000 is passed on without a check.
  const uint32_t size = (bus_read_u32(g_cpu.R[0] & ~3u)) >> 8;
  if (size >= 1 && size <= 0x40000) {
    // Decode natively, keep the result, then put memory and registers back
    // so that the BIOS does the work the check compares against.
    const uint32_t first = g_cpu.R[1] & ~1u, end = (g_cpu.R[1] + size + 1) & ~1u;
    // Whole halfwords are saved because video memory cannot be put back byte by byte. The range is
    // rounded outwards: 3 bytes at 0x02000001 give 0x02000000 up to 0x02000004, which is two
    // halfwords.
    std::vector<uint16_t> saved;
    for (uint32_t a = first; a < end; a += 2) saved.push_back(static_cast<uint16_t>(bus_read_u16(a)));
    uint32_t registers[4];
    // The decoder may change the first four registers, and the BIOS needs the call's arguments as
    // they were.
    std::memcpy(registers, g_cpu.R, sizeof registers);
    const uint32_t destination = g_cpu.R[1];
    if (bios_hle_decompress(number)) {
      // The native result has to be copied out before the old memory goes back over it.
      std::vector<uint8_t> expected(size);
      for (uint32_t i = 0; i < size; ++i) expected[i] = static_cast<uint8_t>(bus_read_u8(destination + i));
      size_t n = 0;
      for (uint32_t a = first; a < end; a += 2) bus_write_u16(a, saved[n++]);
      std::memcpy(g_cpu.R, registers, sizeof registers);
      queue_check(number == 0x13 ? "huffman" : "lz77", destination, std::move(expected), 0, 0, registers[0],
                  registers[1], g_cpu.R[15]);
      ++state().counters.swi;
    }
  }
  return pass_swi_on(number, comment);
}

// The installed flag is set only after every hook is in place. After an early return it stays
// false, so gate_open keeps the decode and fill hooks already registered from acting, and a later
// call tries again.
void fast_load_install() {
  State& s = state();
  if (s.installed) return;
  if (on_unless_leading_zero("ZAN_NO_FAST_LOAD")) return;
  bool check = on_unless_leading_zero("ZAN_FAST_LOAD_CHECK");
  if (check && !env_text("QUILLON_INSN_TRACE")) {
    std::fprintf(stderr,
                 "fast_load: CHECK mode needs QUILLON_INSN_TRACE=1 (the compare runs at each return); off\n");
    // Only the checking is turned off; installation goes on and the native results are used.
    check = false;
  }
  if (!register_function_hook("zan.fast-load-a7", rel::kA7DecodeRoutine, 1, fast_load_a7_hook) ||
      !set_function_hook_enabled("zan.fast-load-a7", 1) ||
      !register_function_hook("zan.fast-load-memset", rel::kByteFillRoutine, 1, fast_load_memset_hook) ||
      !set_function_hook_enabled("zan.fast-load-memset", 1)) {
    std::fprintf(stderr, "fast_load: hooks NOT installed\n");
    return;
  }
  for (const MemoRoutine& r : kMemoRoutines) {
    if (!register_function_hook(r.hook, r.entry, 1, fast_load_memo_entry_hook) ||
        !set_function_hook_enabled(r.hook, 1)) {
      std::fprintf(stderr, "fast_load: memo hooks NOT installed (%s)\n", r.name);
      return;
    }
  }
  for (const MemoReturnSite& site : kMemoReturnSiteTable) {
    if (!register_function_hook(site.hook, site.address, 1, fast_load_memo_return_hook) ||
        !set_function_hook_enabled(site.hook, 1)) {
      std::fprintf(stderr, "fast_load: memo return hooks NOT installed (%08X)\n", site.address);
      return;
    }
  }
  s.installed = true;
  s.check = check;
  // Without this test the hook could be saved as its own predecessor, and pass_swi_on would then
  // call itself without end.
  if (g_runtime_swi_hook != fast_load_swi_hook) {
    g_previous_swi = g_runtime_swi_hook;
    g_runtime_swi_hook = fast_load_swi_hook;
  }
  s.memo_path = fast_load_memo_path();
  load_memo_file();
  if (check)
    std::fprintf(stderr, "fast_load: CHECK mode (the game does the work; results compared%s)\n",
                 " as each routine returns");
}

void fast_load_frame() {}

void fast_load_save_memo() {
  State& s = state();
  if (!s.installed) return;
  // Each call counts as one frame, so this belongs in a once-a-frame path. With the counter at 0,
  // the file is written on call number kMemoSaveDelayFrames. The dirty flag falls before the
  // write, so a failed write is not repeated until the flag is raised again.
  if (s.dirty && ++s.frames_since_addition > kMemoSaveDelayFrames - 1) {
    s.dirty = false;
    if (!s.memo_path.empty()) save_memo_file();
  }
  if (!s.check) return;
  const FastLoadCounters& k = s.counters;
  const uint32_t total = k.swi + k.a7 + k.fills + k.hits + k.misses;
  // After a report at total 100, a total of 149 stays silent and 150 prints. Once a mismatch has
  // been counted, each change of the total prints, but an unchanged total does not.
  if (total == s.last_reported_total || (total - s.last_reported_total <= 49 && k.mismatches == 0)) return;
  std::fprintf(stderr, "fast_load check: swi %lu a7 %lu memset %lu memo %lu/%lu: %lu match, %lu MISMATCH\n",
               static_cast<unsigned long>(k.swi), static_cast<unsigned long>(k.a7),
               static_cast<unsigned long>(k.fills), static_cast<unsigned long>(k.hits),
               static_cast<unsigned long>(k.hits + k.misses), static_cast<unsigned long>(k.matches),
               static_cast<unsigned long>(k.mismatches));
  s.last_reported_total = total;
}

FastLoadCounters fast_load_counters() { return state().counters; }
bool fast_load_installed() { return state().installed; }
bool fast_load_check_mode() { return state().check; }
const std::vector<MemoEntry>& fast_load_memo() { return state().memo; }

void fast_load_reset_for_test() {
  State& s = state();
  // The slot is given back only while this hook still occupies it, and before the saved
  // predecessor is forgotten.
  if (g_runtime_swi_hook == fast_load_swi_hook) g_runtime_swi_hook = g_previous_swi;
  g_previous_swi = nullptr;
  // Moving the snapshot out and back keeps its buffer across the reset, while the other fields
  // start afresh.
  std::vector<uint8_t> snapshot = std::move(s.snapshot);
  s = State{};
  s.snapshot = std::move(snapshot);
  access_record_stop();
  runtime_set_pc_callback(0, nullptr, nullptr);
}

}  // namespace zan
