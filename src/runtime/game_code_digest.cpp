// The game table's digest when no generated game code is linked: empty. The
// generated table's unit defines the real one. Kept in a unit of its own so
// no reader sees this initializer and folds it.
#include "runtime/dispatch.h"

extern "C" {
__attribute__((weak)) extern const char g_rom_dispatch_table_sha1[1] = "";
}
