/*
 * Sets three map cell constants, then includes the shared cases header.
 */
#include <cstdint>

namespace map_cells_test {
constexpr uint32_t kCellTable = 0x16440, kLastCell = 0x1743C, kRecordMark = 0x61CA5D;
}  // namespace map_cells_test

#include "map_cell_constants_cases.h"
