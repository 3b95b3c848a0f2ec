// The hook slots that only generated code reads. The host runner clears both
// when a run starts.
#include "runtime/generated_abi.h"

extern "C" {
RuntimeFnEntryHook g_runtime_fn_entry_hook = nullptr;
RuntimeAluImmHook g_runtime_alu_imm_hook = nullptr;
}
