/*
 * Sets its own values for three constants, then includes the shared cases.
 */
#include <cstdint>

namespace map_cells_test {
constexpr uint32_t kCellTable = 0x163C0, kLastCell = 0x173BC, kRecordMark = 0x625EA5;
}  // namespace map_cells_test

#include "map_cell_constants_cases.h"
