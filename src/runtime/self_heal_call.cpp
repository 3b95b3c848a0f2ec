// Dispatch runs healed code: one hash lookup, no lock, no allocation.
#include "runtime/self_heal_state.h"

namespace {

// The entry self_heal_try_call would run for (pc, thumb), or null.
HealedEntry* current_entry(SelfHealState& s, uint32_t pc, int thumb) {
  if (!s.active || s.table.empty()) return nullptr;
  const auto it = s.table.find(heal_key(pc, thumb));
  if (it == s.table.end() || !it->second.fn) return nullptr;
  HealedEntry& e = it->second;
  if (e.pc >= 0x02000000u && e.pc < 0x04000000u) {
    // Code in RAM may have been rewritten since its overlay was built.
    uint32_t crc = 0;
    if (!heal_ram_crc(e.pc, e.end, &crc) || crc != e.crc) return nullptr;
  }
  return &e;
}

}  // namespace

extern "C" bool self_heal_has_current(uint32_t pc, uint8_t thumb) {
  return current_entry(heal_state(), pc, thumb) != nullptr;
}

extern "C" int self_heal_try_call(uint32_t pc, int thumb) {
  SelfHealState& s = heal_state();
  HealedEntry* found = current_entry(s, pc, thumb);
  if (!found) return 0;
  HealedEntry& e = *found;
  ++e.calls;
  ++s.native_calls;
  // The guest function may heal more code and so move the table's entries.
  const OverlayFunction fn = e.fn;
  fn();
  return 1;
}
