// The dispatch tables when no generated code is linked: empty, so every PC
// misses. A generated unit's definitions take their place.
#include "runtime/dispatch.h"

extern "C" {
__attribute__((weak)) extern const DispatchEntry g_rom_dispatch_table[1] = {{0, 0, 0, 0, nullptr}};
__attribute__((weak)) extern const uint32_t g_rom_dispatch_table_count = 0;
__attribute__((weak)) extern const DispatchEntry g_bios_dispatch_table[1] = {{0, 0, 0, 0, nullptr}};
__attribute__((weak)) extern const uint32_t g_bios_dispatch_table_count = 0;
}
