/*
 * Walks a dispatch table entry by entry and reports the first broken rule; a wrapper turns such a
 * report into a line on stderr and an abort.
 */
#include "runtime/dispatch_order.h"

#include <cstdio>
#include <cstdlib>

long dispatch_table_order_error(const DispatchEntry* table, uint32_t count, const char** what) {
  for (uint32_t i = 0; i < count; ++i) {
    const DispatchEntry& e = table[i];
    const char* broken = nullptr;
    // Comparing each entry with the one before is enough, since ascending neighbours make the
    // whole table ascending. Equal pcs are allowed, for example an ARM and a Thumb entry, or a
    // function entry followed by a label.
    if (e.pc & 1u) broken = "pc with bit 0 set";
    else if (e.zero != 0) broken = "reserved half not zero";
    else if (e.thumb > 1 || e.reentry > 1) broken = "flag byte not 0 or 1";
    else if (e.fn == nullptr) broken = "no function";
    else if (i > 0 && table[i - 1].pc > e.pc) broken = "pc below the previous entry's";
    else if (i > 0 && table[i - 1].pc == e.pc && table[i - 1].reentry && !e.reentry)
      broken = "function entry after a label of the same pc";
    if (broken) {
      if (what) *what = broken;
      return static_cast<long>(i);
    }
  }
  if (what) *what = nullptr;
  return -1;
}

void dispatch_table_check_order(const DispatchEntry* table, uint32_t count, const char* name) {
  const char* what = nullptr;
  const long at = dispatch_table_order_error(table, count, &what);
  if (at < 0) return;
  std::fprintf(stderr, "runtime_arm: dispatch table %s is out of order at entry %ld (pc=0x%08X): %s\n", name, at,
               table[at].pc, what);
  std::abort();
}
