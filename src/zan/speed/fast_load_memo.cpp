// Fast loading's memo: the lookup at a memoised routine's entry (replay on a
// match, else a recording starts) and the close of a recording at the call
// site's return address.
#include <cstdio>
#include <cstring>

#include "console/bus.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_load.h"
#include "zan/speed/fast_load_state.h"

namespace zan {

using namespace fast_load_detail;

namespace {

// Stack bytes of callers above this belong to the game's fixed IWRAM stack
// area: a call that used them is only valid at the same stack pointer.
constexpr uint32_t kStackMatterAbove = 0x03006FFF;
// Counted in write records, one for each byte written: a call that wrote fewer than 2048 bytes is
// not worth one of the memo's limited places and is dropped when its recording closes.
constexpr uint32_t kMinWrittenBytes = 2048;

// The console's memories in the access maps' layout.
struct Region {
  uint32_t map_offset;
  uint32_t size;
  uint8_t* bytes;
};

// The regions stand in rising order of map offset, which the backward search in live_byte relies
// on.
void regions_of(gba::GbaBus& bus, Region out[5]) {
  out[0] = {0x00000, sizeof bus.ewram, bus.ewram};
  out[1] = {0x40000, sizeof bus.iwram, bus.iwram};
  out[2] = {0x48000, sizeof bus.vram, bus.vram};
  out[3] = {0x60000, sizeof bus.palette, bus.palette};
  out[4] = {0x60400, sizeof bus.oam, bus.oam};
}

// Copies the memories as they are before the routine runs. The return hook needs this because a
// byte the routine read may since have been overwritten, and the memo must keep the value it had
// at the call.
void take_snapshot(gba::GbaBus& bus) {
  std::vector<uint8_t>& snapshot = state().snapshot;
  snapshot.resize(access_record_map_size());
  Region regions[5];
  regions_of(bus, regions);
  for (const Region& r : regions) std::memcpy(snapshot.data() + r.map_offset, r.bytes, r.size);
}

// Searches from the highest offset down, so the first region starting at or below the index owns
// it. Index 0x48010 fails 0x60400 and 0x60000, passes 0x48000 and yields VRAM byte 0x10.
uint8_t live_byte(gba::GbaBus& bus, uint32_t map_index) {
  Region regions[5];
  regions_of(bus, regions);
  for (int i = 4; i >= 0; --i)
    if (map_index >= regions[i].map_offset) return regions[i].bytes[map_index - regions[i].map_offset];
  return 0;
}

int routine_of(uint32_t pc) {
  for (int r = 0; r < 3; ++r)
    if (kMemoRoutines[r].entry == pc) return r;
  return -1;
}

int site_of(int routine, uint32_t return_address) {
  for (int s = 0; s < 8; ++s)
    if (kMemoReturnSiteTable[s].routine == routine && kMemoReturnSiteTable[s].address == return_address) return s;
  return -1;
}

bool reads_hold(const MemoEntry& e) {
  for (const MemoEntry::Byte& b : e.reads)
    if (bus_read_u8(b.address) != b.value) return false;
  return true;
}

// The stack pointer counts only for entries marked sp_matters. Others may replay at another stack
// depth, since bytes below the recorded stack pointer were left out of their lists.
bool inputs_equal(const MemoEntry& e, const GbaCpuState& cpu) {
  return (!e.sp_matters || e.in_sp == cpu.R[13]) && e.in_r0 == cpu.R[0] && e.in_r1 == cpu.R[1] &&
         e.in_r2 == cpu.R[2] && e.in_r3 == cpu.R[3];
}

void explain_misses(int routine, const GbaCpuState& cpu) {
  const char* name = kMemoRoutines[routine].name;
  for (const MemoEntry& e : state().memo) {
    if (e.routine != static_cast<uint32_t>(routine)) continue;
    if (e.in_sp == cpu.R[13] && e.in_r0 == cpu.R[0] && e.in_r1 == cpu.R[1] && e.in_r2 == cpu.R[2] &&
        e.in_r3 == cpu.R[3]) {
      size_t differ = 0;
      uint32_t first = 0, last = 0;
      for (const MemoEntry::Byte& b : e.reads) {
        if (bus_read_u8(b.address) == b.value) continue;
        if (differ++ == 0) first = b.address;
        last = b.address;
      }
      std::fprintf(stderr, "fast_load: memo %s miss: %zu of %zu input bytes differ (%08X..%08X)\n", name, differ,
                   e.reads.size(), first, last);
    } else {
      std::fprintf(stderr,
                   "fast_load: memo %s miss: sp/args differ (sp %08X vs %08X, r0 %08X vs %08X, r1 %08X vs %08X)\n",
                   name, e.in_sp, cpu.R[13], e.in_r0, cpu.R[0], e.in_r1, cpu.R[1]);
    }
  }
}

// A full memo gives up the entry with the lowest last_used. Entries from the file start at 0 and
// so go before any that were matched or made in this run; on a tie the earliest goes, so 5, 0, 0
// loses index 1.
void store(MemoEntry&& entry) {
  State& s = state();
  if (s.memo.size() >= kMemoCapacity) {
    size_t oldest = 0;
    for (size_t i = 1; i < s.memo.size(); ++i)
      if (s.memo[i].last_used < s.memo[oldest].last_used) oldest = i;
    s.memo.erase(s.memo.begin() + static_cast<long>(oldest));
  }
  // No lookup can happen while a recording is pending, so this is still the count of the call that
  // started it.
  entry.last_used = s.counters.lookups;
  s.memo.push_back(std::move(entry));
  s.dirty = true;
  s.frames_since_addition = 0;
}

}  // namespace

int fast_load_memo_entry_hook(uint32_t pc, int, GbaCpuState* cpu) {
  State& s = state();
  // During a recording a nested memoised call simply runs as part of the outer one; there is only
  // one set of pending fields and one snapshot.
  if (!gate_open() || s.pending_routine >= 0 || settings_vs_net_match()) return 0;
  gba::GbaBus* bus = current_bus();
  const int routine = routine_of(pc & ~1u);
  if (!bus || routine < 0) return 0;
  const int site = site_of(routine, cpu->R[14] & ~1u);
  // A recording closes, and a replay resumes, at a listed return address. A call from elsewhere
  // would leave the recording open, so the game runs it unrecorded.
  if (site < 0) {
    if (watch_on())
      std::fprintf(stderr, "fast_load: memo %s called from a site not listed (lr %08X); the game runs it\n",
                   kMemoRoutines[routine].name, cpu->R[14]);
    return 0;
  }
  ++s.counters.lookups;
  s.check_matched = -1;
  for (size_t i = 0; i < s.memo.size(); ++i) {
    MemoEntry& e = s.memo[i];
    if (e.routine != static_cast<uint32_t>(routine) || !inputs_equal(e, *cpu) || !reads_hold(e)) continue;
    // Check mode copies the matching entry and goes on to the recording path, so that the game
    // does the work and the return hook can compare the two results.
    if (s.check) {
      s.check_matched = static_cast<int>(i);
      s.check_entry = e;
      break;
    }
    ++s.counters.hits;
    e.last_used = s.counters.lookups;
    // The replay stands in for the whole routine: memory, R0 to R3 and the flags. The other
    // registers stay as at entry, which holds only for a routine that restores them itself.
    for (const MemoEntry::Byte& b : e.writes) set_guest_byte(b.address, b.value);
    cpu->R[0] = e.out_r0;
    cpu->R[1] = e.out_r1;
    cpu->R[2] = e.out_r2;
    cpu->R[3] = e.out_r3;
    // Only the four condition flags change; the mode and state bits below stay. 0x6000003F with
    // out_flags 0x80000000 becomes 0x8000003F.
    cpu->cpsr = (cpu->cpsr & 0x0FFFFFFFu) | e.out_flags;
    cpu->R[15] = kMemoReturnSiteTable[site].address;
    return 1;
  }
  ++s.counters.misses;
  if (watch_on()) explain_misses(routine, *cpu);
  // The snapshot must come before the routine's first instruction, or the recorded inputs would
  // already contain its own writes.
  take_snapshot(*bus);
  access_record_stop();
  access_record_start(1, g_runtime_irq_depth);
  s.pending_routine = routine;
  s.pending_site = site;
  for (int i = 0; i < 4; ++i) s.pending_r[i] = cpu->R[i];
  s.pending_sp = cpu->R[13];
  return 0;
}

// Closes the recording only at the return site of the call that opened it; the hooks at the other
// sites do nothing. It returns 0 on every path, so the caller carries on normally.
int fast_load_memo_return_hook(uint32_t pc, int, GbaCpuState* cpu) {
  State& s = state();
  if (s.pending_site < 0 || kMemoReturnSiteTable[s.pending_site].address != (pc & ~1u)) return 0;
  const int routine = s.pending_routine;
  // Cleared before any early return below, since a routine left pending would shut out every later
  // lookup.
  s.pending_routine = -1;
  s.pending_site = -1;
  access_record_start(0, g_runtime_irq_depth);
  gba::GbaBus* bus = current_bus();
  const uint8_t* read_map = access_record_read_map();
  const uint8_t* write_map = access_record_write_map();
  if (!bus || !read_map || !write_map || s.snapshot.size() < access_record_map_size()) {
    access_record_stop();
    return 0;
  }
  const bool io = access_record_has_io() != 0;
  MemoEntry e;
  e.routine = static_cast<uint32_t>(routine);
  e.in_r0 = s.pending_r[0];
  e.in_r1 = s.pending_r[1];
  e.in_r2 = s.pending_r[2];
  e.in_r3 = s.pending_r[3];
  e.in_sp = s.pending_sp;
  const uint32_t size = access_record_map_size();
  // A byte that was read and then written lands in both lists, with its old value from the
  // snapshot among the reads and its present value among the writes. The lists follow map order,
  // so two recordings can be compared element by element.
  for (uint32_t i = 0; i < size; ++i) {
    if (!read_map[i] && !write_map[i]) continue;
    const uint32_t address = access_record_address(i);
    if ((address >> 24) == 0x03) {
      // The routine's own stack frame says nothing about its result.
      if (address < e.in_sp) continue;
      if (address > kStackMatterAbove) e.sp_matters = true;
    }
    if (read_map[i]) e.reads.push_back({address, s.snapshot[i]});
    if (write_map[i]) e.writes.push_back({address, live_byte(*bus, i)});
  }
  access_record_stop();
  e.out_r0 = cpu->R[0];
  e.out_r1 = cpu->R[1];
  e.out_r2 = cpu->R[2];
  e.out_r3 = cpu->R[3];
  e.out_flags = cpu->cpsr & 0xF0000000u;
  const char* name = kMemoRoutines[routine].name;

  if (s.check_matched >= 0) {
    s.check_matched = -1;
    const MemoEntry& m = s.check_entry;
    // For the reads only the number is compared: their values were already found to hold at the
    // lookup.
    const bool same = m.writes.size() == e.writes.size() && m.reads.size() == e.reads.size() &&
                      m.writes == e.writes && m.out_r0 == e.out_r0 && m.out_r1 == e.out_r1 &&
                      m.out_r2 == e.out_r2 && m.out_r3 == e.out_r3 && m.out_flags == e.out_flags;
    if (same) {
      ++s.counters.matches;
    } else {
      ++s.counters.mismatches;
      std::fprintf(stderr, "fast_load check: memo %s: MISMATCH (recorded %zu in %zu out; this run %zu in %zu out)\n",
                   name, m.reads.size(), m.writes.size(), e.reads.size(), e.writes.size());
    }
    return 0;
  }
  // A replay restores memory bytes only, so it could not repeat a register access or notice that a
  // register now reads differently.
  if (io) {
    std::fprintf(stderr, "fast_load: memo %s touched I/O; not kept\n", name);
    return 0;
  }
  if (e.writes.size() < kMinWrittenBytes) return 0;
  store(std::move(e));
  return 0;
}

}  // namespace zan
