#include "runtime/overlay.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/dynamic_library.h"
#include "runtime/clock.h"
#include "runtime/generated_abi.h"
#include "runtime/interrupt.h"
#include "runtime/yield.h"

GbaOverlayCallbacks g_overlay_callbacks = {};

namespace {

// Overlays take the yield answer as a bool.
bool overlay_should_yield() { return runtime_should_yield(); }

}  // namespace

void fill_overlay_callbacks(GbaOverlayCallbacks& t) {
  t = GbaOverlayCallbacks{};
  t.abi = kOverlayAbi;
  t.abi_reserved = 0;
  t.cpu = &g_cpu;
  t.insn_trace = &g_runtime_insn_trace;
  t.clock = &g_runtime_clock;
  t.stop_pc = &g_runtime_stop_pc;
  t.bus_read_u32 = bus_read_u32;
  t.bus_read_u16 = bus_read_u16;
  t.bus_read_u8 = bus_read_u8;
  t.bus_write_u32 = bus_write_u32;
  t.bus_write_u16 = bus_write_u16;
  t.bus_write_u8 = bus_write_u8;
  t.arm_cond_passes = arm_cond_passes;
  t.shift_lsl = shift_lsl;
  t.shift_lsr = shift_lsr;
  t.shift_asr = shift_asr;
  t.shift_ror = shift_ror;
  t.arm_set_nz = arm_set_nz;
  t.arm_set_nzc_logic = arm_set_nzc_logic;
  t.arm_set_nzcv_add = arm_set_nzcv_add;
  t.arm_set_nzcv_adc = arm_set_nzcv_adc;
  t.arm_set_nzcv_sub = arm_set_nzcv_sub;
  t.arm_set_nzcv_sbc = arm_set_nzcv_sbc;
  t.runtime_dispatch = runtime_dispatch;
  t.runtime_dispatch_with_exchange = runtime_dispatch_with_exchange;
  t.runtime_call_push_return = runtime_call_push_return;
  t.runtime_call_should_return = runtime_call_should_return;
  t.runtime_call_cancel_return = runtime_call_cancel_return;
  t.runtime_tick = runtime_tick;
  t.runtime_should_yield = overlay_should_yield;
  t.runtime_mem_cycles = runtime_mem_cycles;
  t.runtime_mul_cycles = runtime_mul_cycles;
  t.runtime_swi = runtime_swi;
  t.runtime_irq = runtime_irq;
  t.runtime_mrs_cpsr = runtime_mrs_cpsr;
  t.runtime_mrs_spsr = runtime_mrs_spsr;
  t.runtime_msr_cpsr = runtime_msr_cpsr;
  t.runtime_msr_spsr = runtime_msr_spsr;
  t.runtime_read_user_reg = runtime_read_user_reg;
  t.runtime_write_user_reg = runtime_write_user_reg;
  t.runtime_exception_return = runtime_exception_return;
  t.runtime_restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
  t.runtime_insn_fp = runtime_insn_fp;
  t.runtime_trace_event = runtime_trace_event;
  t.runtime_unimplemented_op = runtime_unimplemented_op;
  t.entry_hook = &g_runtime_fn_entry_hook;
  t.runtime_idle_backedge = runtime_idle_backedge;
  t.gba_mod_function_entry = gba_mod_function_entry;
}

bool load_overlay(const std::string& dll_path, uint32_t pc, const GbaOverlayCallbacks* callbacks,
                  OverlayModule* module_out, OverlayFunction* fn_out, std::string* error,
                  OverlayLoadFailure* failure) {
  OverlayLoadFailure ignored_failure;
  OverlayLoadFailure& failed = failure ? *failure : ignored_failure;
  failed = OverlayLoadFailure::None;
  std::string loader_text;
  platform::LibraryHandle library = platform::load_library(dll_path, &loader_text);
  if (!library) {
    failed = OverlayLoadFailure::Open;
    if (error) *error = "dlopen(" + dll_path + ") failed: " + loader_text;
    return false;
  }
  using AbiFn = uint32_t (*)(void);
  using InitFn = void (*)(const GbaOverlayCallbacks*);
  const auto abi_fn = reinterpret_cast<AbiFn>(platform::library_symbol(library, "overlay_abi"));
  const uint32_t version = abi_fn ? abi_fn() : 0;
  if (version != kOverlayAbi) {
    failed = OverlayLoadFailure::Version;
    if (error)
      *error = "ABI mismatch in " + dll_path + " (dll=" + std::to_string(version) +
               " runtime=" + std::to_string(kOverlayAbi) + ") \xE2\x80\x94 rejecting + deleting stale cache entry";
    platform::unload_library(library);
    std::error_code ignored;
    std::filesystem::remove(dll_path, ignored);
    return false;
  }
  const auto init_fn = reinterpret_cast<InitFn>(platform::library_symbol(library, "overlay_init"));
  if (!init_fn) {
    failed = OverlayLoadFailure::Init;
    if (error) *error = "no overlay_init in " + dll_path;
    platform::unload_library(library);
    return false;
  }
  init_fn(callbacks);
  char name[32];
  std::snprintf(name, sizeof name, "func_%08X", pc);
  const auto fn = reinterpret_cast<OverlayFunction>(platform::library_symbol(library, name));
  if (!fn) {
    failed = OverlayLoadFailure::Function;
    if (error) *error = std::string("no ") + name + " export in " + dll_path;
    platform::unload_library(library);
    return false;
  }
  if (module_out) *module_out = library;
  if (fn_out) *fn_out = fn;
  return true;
}
