// Checks the order that dispatch's binary search relies on in a generated
// table: ascending pc, function entries before labels at one pc, bit 0 of
// every pc clear, the reserved half zero.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

// Index of the first entry that breaks the order, or -1 when the table
// keeps it; *what (may be null) names the broken rule.
long dispatch_table_order_error(const DispatchEntry* table, uint32_t count, const char** what);

// Start-up check of debug builds: prints one line naming the table and the
// entry and stops the program when the order is broken.
void dispatch_table_check_order(const DispatchEntry* table, uint32_t count, const char* name);
