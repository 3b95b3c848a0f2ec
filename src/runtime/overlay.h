// Overlay libraries: the callback table every overlay receives and the
// loader that checks an overlay's exports before its function is used.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/gba_cpu_state.h"
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#undef OVERLAY_RUNTIME_TABLE_ONLY

constexpr uint32_t kOverlayAbi = GBA_OVERLAY_ABI;

using OverlayFunction = void (*)(void);
using OverlayModule = void*;

// The one table handed to every overlay; filled by fill_overlay_callbacks
// before the first overlay loads and only read afterwards.
extern GbaOverlayCallbacks g_overlay_callbacks;

// Points every slot of `table` at the runtime's variables and functions.
void fill_overlay_callbacks(GbaOverlayCallbacks& table);

// Which check a library failed.
enum class OverlayLoadFailure { None, Open, Version, Init, Function };

// Loads the library at dll_path, checks its version (a wrong one is unloaded
// and its file deleted), hands it `callbacks` and looks up "func_%08X" of pc.
// False with the reason in *error (and *failure, when given); the library is
// then unloaded. A loaded overlay stays loaded for the rest of the process.
bool load_overlay(const std::string& dll_path, uint32_t pc, const GbaOverlayCallbacks* callbacks,
                  OverlayModule* module_out, OverlayFunction* fn_out, std::string* error,
                  OverlayLoadFailure* failure = nullptr);
