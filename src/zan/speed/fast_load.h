// Fast loading: the game's loading work done natively or replayed, without
// changing what the game computes. The A7 decoder and the byte fill are
// replaced by native code, the BIOS decompression calls are served in front
// of the SWI slot's occupant, and three costly set-up routines are memoised:
// the first call from a known call site runs while every guest access is
// recorded, a later call with the same inputs replays the recorded writes
// and registers. The memo outlives the run in the "ZANM" memo file. A check
// mode lets the game do all the work and compares what the fast path would
// have written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gba_cpu_state.h"

namespace zan {

// Once a frame until it has succeeded once.
void fast_load_install();
// Once a frame outside excursions (an empty step).
void fast_load_frame();
// Once a frame outside excursions: saves the memo when due and prints the
// check mode's summary.
void fast_load_save_memo();

// The function hooks (non-zero: the guest routine is skipped).
int fast_load_a7_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int fast_load_memset_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int fast_load_memo_entry_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int fast_load_memo_return_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// In front of the SWI slot's previous occupant; non-zero = handled.
int fast_load_swi_hook(uint8_t swi_number, uint8_t comment_low);
// Fired by the runtime when the guest reaches the armed address.
void fast_load_check_watch(void* data);

// One memoised call.
struct MemoEntry {
  uint32_t routine = 0;  // 0 composer, 1 grid, 2 units
  uint32_t in_r0 = 0, in_r1 = 0, in_r2 = 0, in_r3 = 0;
  uint32_t in_sp = 0;
  bool sp_matters = false;  // the call used stack above 0x03006FFF: it matches only at in_sp
  struct Byte {
    uint32_t address;
    uint8_t value;
    bool operator==(const Byte&) const = default;
  };
  std::vector<Byte> reads;   // bytes read before written, their values before the call
  std::vector<Byte> writes;  // bytes written at the routine's own IRQ depth, their values after
  uint32_t out_r0 = 0, out_r1 = 0, out_r2 = 0, out_r3 = 0;
  uint32_t out_flags = 0;  // CPSR bits 28-31
  uint32_t last_used = 0;  // lookup count when made or last matched; 0 from the file
};

constexpr size_t kMemoCapacity = 64;
constexpr uint32_t kMemoFileEntriesMax = 256;
constexpr uint32_t kMemoFileListMax = 0x80000;
// No memo file is larger: magic, version and count, then the most entries,
// each with its twelve words and both lists at their longest (a count and
// 8-byte records). A larger file is refused before any of it is read.
constexpr uint64_t kMemoFileLargest =
    12 + uint64_t{kMemoFileEntriesMax} * (12 * 4 + 2 * (4 + uint64_t{kMemoFileListMax} * 8));
constexpr uint32_t kMemoSaveDelayFrames = 300;

// The memo file's bytes for `entries` (magic "ZANM", version 1).
std::vector<uint8_t> memo_file_bytes(const std::vector<MemoEntry>& entries);
// Parses a memo file. False (with *entries untouched) for a short file, a
// bad magic or version, a count, routine or list length out of range, or a
// record address outside EWRAM, IWRAM, VRAM, palette RAM and OAM. Keeps at
// most the first kMemoCapacity entries.
bool memo_file_parse(const uint8_t* data, size_t size, std::vector<MemoEntry>* entries);

// Where the memo file lives: ZAN_FAST_LOAD_MEMO when set (empty: none), else
// the game-files folder + "/fast_load_memo" + the mod tag + ".bin"; empty
// for none.
std::string fast_load_memo_path();

// Counters (never reset in a run).
struct FastLoadCounters {
  uint32_t swi = 0, a7 = 0, fills = 0;
  uint32_t lookups = 0, hits = 0, misses = 0;
  uint32_t matches = 0, mismatches = 0;
};
FastLoadCounters fast_load_counters();
bool fast_load_installed();
bool fast_load_check_mode();
// The memo as it stands (in order).
const std::vector<MemoEntry>& fast_load_memo();

// The A7 decoder the hook serves the game's calls with (the game layer's
// a7_decode unless a test gives its own; null puts it back).
using A7DecodeFn = bool (*)(const uint8_t* image, size_t image_size, uint32_t stream, uint32_t dictionary,
                            std::vector<uint8_t>* out);
void set_fast_load_a7_decoder(A7DecodeFn decode);

// Tests: forget the installation, the memo, the pending recording, the
// check queue and the counters.
void fast_load_reset_for_test();

}  // namespace zan
