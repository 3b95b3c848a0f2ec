// Navigation messages: the game's navigation and move message windows are
// skipped, and their texts published for the second screen to show.
#include <atomic>

#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_hooks.h"
#include "zan/actions/actions_state.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {
namespace actions_detail {
namespace {

// Guest hooks write this state and the queries read it. The plain fields belong to the guest
// thread; the atomic ones are handed over through armed and the two counters, which are written
// after the fields they cover.
struct NaviState {
  // The text the game fetched last (guest thread only).
  uint32_t fetched_address = 0;
  uint32_t fetched_length = 0;
  // Armed in an epoch: the navi window's wait and warning are skipped.
  std::atomic<bool> armed{false};
  std::atomic<uint64_t> armed_epoch{0};
  // The published messages: fields first, the counter last (release).
  std::atomic<uint32_t> navi_counter{0};
  std::atomic<uint32_t> navi_address{rel::kNaviText};
  std::atomic<uint32_t> navi_length{0};
  std::atomic<int> navi_kind{-1};
  std::atomic<uint32_t> move_counter{0};
  std::atomic<uint32_t> move_words[2] = {0, 0};
};
NaviState g_navi;

// The acquire load of armed makes the epoch stored before it visible. An arming from another epoch
// counts as none, so loading a different guest state ends it without a reset.
bool armed_now() {
  return g_navi.armed.load(std::memory_order_acquire) &&
         g_navi.armed_epoch.load(std::memory_order_relaxed) == g_guest_state_epoch;
}

// The release increment comes last: a reader that sees the new counter also sees these three
// fields or later ones.
void publish_navi(int kind, uint32_t address, uint32_t length) {
  g_navi.navi_kind.store(kind, std::memory_order_relaxed);
  g_navi.navi_address.store(address, std::memory_order_relaxed);
  g_navi.navi_length.store(length, std::memory_order_relaxed);
  g_navi.navi_counter.fetch_add(1, std::memory_order_release);
}

int return_with(GbaCpuState* cpu, uint32_t r0) {
  cpu->R[0] = r0;
  return return_to_caller(cpu);
}

}  // namespace

void reset_navi() {
  NaviState& n = g_navi;
  n.fetched_address = n.fetched_length = 0;
  n.armed.store(false);
  n.armed_epoch.store(0);
  n.navi_counter.store(0);
  n.navi_address.store(rel::kNaviText);
  n.navi_length.store(0);
  n.navi_kind.store(-1);
  n.move_counter.store(0);
  n.move_words[0].store(0);
  n.move_words[1].store(0);
}

}  // namespace actions_detail

using namespace actions_detail;

// Every fetch is remembered, because skip_move_navi_hook later publishes the last one as the move
// text. Only the fetch returning to the navi site is skipped; it arms the later skips and
// publishes its text with kind -1.
int text_fetch_seen_hook(uint32_t, int, GbaCpuState* cpu) {
  NaviState& n = g_navi;
  n.fetched_address = cpu->R[2];
  n.fetched_length = cpu->R[3];
  if (return_site(cpu) != rel::kNaviFetchReturn) return 0;
  n.armed_epoch.store(g_guest_state_epoch, std::memory_order_relaxed);
  n.armed.store(true, std::memory_order_release);
  publish_navi(-1, cpu->R[2], cpu->R[3]);
  return return_to_caller(cpu);
}

int prep_warning_hook(uint32_t, int, GbaCpuState* cpu) {
  if (return_site(cpu) == rel::kNaviWarningReturn && armed_now()) return return_to_caller(cpu);
  return 0;
}

// Publishes the fixed navi text once for a record: the shown byte must be 0 and is set to 1 here,
// so the next call stops at the first test. The routine itself still runs, since every path
// returns 0.
int prep_navi_hook(uint32_t, int, GbaCpuState*) {
  const uint32_t p = bus_read_u32(rel::kNaviRecordPointer);
  if (p == 0 || bus_read_u8(p + rel::kNaviBusy) != 0 || bus_read_u16(p + rel::kNaviMode) != 1 ||
      bus_read_u8(p + rel::kNaviShown) != 0)
    return 0;
  const uint32_t link_mode = bus_read_u8(rel::kVsLinkModeByte);
  int kind;
  // The link mode is tested first: mode 3 gives kind 5 even when bit 2 of the kind byte is set.
  // Without mode 3 or 4 that bit gives kind 8, and without either nothing is published.
  if (link_mode == 3 || link_mode == 4)
    kind = 5;
  else if (bus_read_u8(rel::kNaviKindByte) & 4)
    kind = 8;
  else
    return 0;
  if (!(bus_read_u8(rel::kNaviEnableByte) & 1)) return 0;
  bus_write_u8(p + rel::kNaviShown, 1);
  publish_navi(kind, rel::kNaviText, 16);
  return 0;
}

// The return address tells which of the game's waits is running, and each known site gets its own
// answer in R0. An unknown site returns 0 and waits as usual.
int skip_move_navi_hook(uint32_t, int, GbaCpuState* cpu) {
  NaviState& n = g_navi;
  const uint32_t site = return_site(cpu);
  if (site == rel::kMoveNaviPublishReturn) {
    n.move_words[0].store(n.fetched_address, std::memory_order_relaxed);
    n.move_words[1].store(n.fetched_length, std::memory_order_relaxed);
    n.move_counter.fetch_add(1, std::memory_order_release);
    return return_with(cpu, 255);
  }
  if (site == rel::kMoveNaviSkipReturn) return return_with(cpu, 255);
  // Both waits are skipped only while armed. Site A answers 255 and ends the arming; site B
  // answers 0 and leaves it for the waits that follow.
  if (site == rel::kNaviWaitReturnA || site == rel::kNaviWaitReturnB) {
    if (!armed_now()) return 0;
    if (site == rel::kNaviWaitReturnA) {
      n.armed.store(false, std::memory_order_release);
      return return_with(cpu, 255);
    }
    return return_with(cpu, 0);
  }
  if (site == rel::kShopConfirmReturn && neighbours().shop_buy_waiting()) return return_with(cpu, 255);
  return 0;
}

// Null pointers are allowed for values the caller does not need. The counter is read first with
// acquire, and a value different from the caller's last one means a new message; 0 means none
// since the reset.
uint32_t navi_text(uint32_t* address, uint32_t* length, int* kind) {
  NaviState& n = g_navi;
  const uint32_t counter = n.navi_counter.load(std::memory_order_acquire);
  if (address) *address = n.navi_address.load(std::memory_order_relaxed);
  if (length) *length = n.navi_length.load(std::memory_order_relaxed);
  if (kind) *kind = n.navi_kind.load(std::memory_order_relaxed);
  return counter;
}

uint32_t move_navi_text(uint32_t* address, uint32_t* length) {
  NaviState& n = g_navi;
  const uint32_t counter = n.move_counter.load(std::memory_order_acquire);
  if (address) *address = n.move_words[0].load(std::memory_order_relaxed);
  if (length) *length = n.move_words[1].load(std::memory_order_relaxed);
  return counter;
}

bool navi_armed() { return armed_now(); }

}  // namespace zan
