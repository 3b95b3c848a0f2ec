/* Guest memory access routines: the only way generated code reads and writes
 * guest memory. They forward to the running console (`g_current_bus`) and add
 * the runtime's work around each access: hardware catch-up before an I/O
 * register is touched, DMA accounting after an I/O write, the replaceable read
 * hook, address watches, access recording and "mem_r" trace events.
 *
 * Also home of the two process-wide pointers to the running console and
 * graphics unit; both are null outside a run and every reader copes with that.
 * The bus_* entry points have C linkage; generated code calls them. */
#ifndef ASHGROVE_RUNTIME_MEMORY_H
#define ASHGROVE_RUNTIME_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba
extern "C" {
#endif

uint32_t bus_read_u8(uint32_t addr);
uint32_t bus_read_u16(uint32_t addr); /* addr aligned by the caller */
uint32_t bus_read_u32(uint32_t addr); /* addr aligned; the caller rotates misaligned loads */
/* Stores take the address the CPU put on the bus: the console ignores its
 * low bits except on the save region's 8-bit bus. */
void bus_write_u8(uint32_t addr, uint32_t value);
void bus_write_u16(uint32_t addr, uint32_t value);
void bus_write_u32(uint32_t addr, uint32_t value);

/* Non-zero: *out (holding the bus value on entry) replaces the value read. */
typedef int (*RuntimeMemReadHook)(uint32_t pc, uint32_t addr, uint32_t width, uint32_t value, uint32_t* out);
extern RuntimeMemReadHook g_runtime_mem_read_hook;

/* The running console's EWRAM (0x40000 bytes) and VRAM (0x18000 bytes);
 * null, with *size_out untouched, without a console. size_out may be null. */
uint8_t* bus_ewram(uint32_t* size_out);
uint8_t* bus_vram(uint32_t* size_out);

/* Access recording for the game layer: which guest bytes were read before
 * being written, which were written, at the recorded IRQ depth or another. */
void access_record_start(int on, uint32_t irq_depth);
void access_record_stop(void);
void access_record_save(const char* path);
uint8_t* access_record_read_map(void);
uint8_t* access_record_write_map(void);
uint32_t access_record_map_size(void);
uint32_t access_record_address(uint32_t offset); /* 0 for an offset outside the maps */
int access_record_has_io(void);

#ifdef __cplusplus
}  // extern "C"

extern "C" gba::GbaBus* g_current_bus;
extern "C" gba::Ppu* g_current_ppu;

void set_current_bus(gba::GbaBus* bus);
gba::GbaBus* current_bus();
void set_current_ppu(gba::Ppu* ppu);
gba::Ppu* current_ppu();
#endif

#endif
