#include "runtime/overlay_source.h"

#include <cstdio>

#include "armv4t/emitter.h"
#include "armv4t/finder.h"
#include "runtime/overlay.h"

namespace {

constexpr uint64_t kOverlayFinderMaxFunctions = 256;

// Exports get C linkage only under a C++ compiler, since tcc builds the
// same text as C.
constexpr const char* kExportMacros =
    "#ifdef _WIN32\n#define OVL_DLLEXPORT __declspec(dllexport)\n#else\n"
    "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n#endif\n"
    "#ifdef __cplusplus\n#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n#else\n"
    "#define OVL_EXPORT OVL_DLLEXPORT\n#endif\n\n";

}  // namespace

std::string write_heal_overlay_source(uint32_t pc, int thumb, const uint8_t* image, uint64_t image_size,
                                      uint32_t image_base, uint32_t* end_out) {
  const bool want_thumb = thumb == 1;
  armv4t::FunctionFinder finder;
  armv4t::function_finder_init(finder, image, image_size, image_base);
  armv4t::FunctionSeed seed;
  seed.pc = pc;
  seed.thumb = want_thumb ? 1 : 0;
  armv4t::add_seed(finder, seed);
  armv4t::find_functions(finder, kOverlayFinderMaxFunctions);

  const armv4t::FoundFunction* found = nullptr;
  for (const armv4t::FoundFunction& f : finder.functions) {
    if (f.pc == pc && (f.thumb == 1) == want_thumb) {
      found = &f;
      break;
    }
  }
  if (!found) {
    armv4t::function_finder_free(finder);
    return {};
  }
  if (end_out) *end_out = found->end;

  const armv4t::FunctionNameMap no_names;
  const armv4t::FunctionKeySet own_key = {armv4t::function_key(found->pc, found->thumb != 0)};
  const std::string body =
      armv4t::emit_function(*found, image, image_size, image_base, &no_names, nullptr, &own_key);

  std::string unit;
  unit.reserve(body.size() + 1024);
  unit += "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
  char line[160];
  std::snprintf(line, sizeof line, "// function 0x%08X mode=%s end=0x%08X\n", pc, want_thumb ? "thumb" : "arm",
                found->end);
  unit += line;
  unit += "#include \"overlay_runtime_arm.h\"\n\n";
  unit += kExportMacros;
  unit += "const GbaOverlayCallbacks* g_ovl = 0;\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbi);
  unit += line;
  unit += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT void func_%08X(void) {\n", pc);
  unit += line;
  unit += body;
  unit += "}\n";
  armv4t::function_finder_free(finder);
  return unit;
}
