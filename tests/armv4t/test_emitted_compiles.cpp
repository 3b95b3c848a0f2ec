// Generated text must build, warning-free, both as C (self-heal's C
// compiler) and as C++ (the ahead-of-time build), against the header for
// generated code. Emits functions covering every frame and branch form,
// writes them out and runs the host compilers over them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "armv4t/emitter.h"
#include "runtime/trace.h"
#include "support/temp_folder.h"

namespace {

struct Program {
  bool thumb;
  uint32_t base;
  std::vector<uint32_t> code;
};

std::vector<uint8_t> bytes_of(const Program& p) {
  std::vector<uint8_t> out;
  for (uint32_t v : p.code)
    for (int i = 0; i < (p.thumb ? 2 : 4); ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

std::string source_text() {
  const Program programs[] = {
      // NV, idle back-edge to the entry, BL next, BLEQ, BL by name, B by name,
      // BX lr, undefined, BLT backward, BX pc, B to itself.
      {false, 0x08000000,
       {0xF1A00000, 0xEAFFFFFD, 0xEBFFFFFF, 0x0B00003B, 0xEB00007A, 0xEAFFFFFF, 0xE12FFF1E, 0xE7F000F0,
        0xBAFFFFF6, 0xE12FFF1F, 0xEAFFFFFE}},
      // BL pair, BEQ back to the entry, BGT forward, BX lr, two BL second
      // halves in a row, POP-less BX r0, B to itself.
      {true, 0x08000100, {0xF000, 0xF87E, 0xD0FC, 0xDC00, 0x4770, 0xF801, 0xF801, 0x4700, 0xE7FE}},
      // B to itself at the entry.
      {false, 0x08000200, {0xEAFFFFFE}},
  };
  const armv4t::FunctionNameMap names = {{armv4t::function_key(0x08000200, false), "gf_afunc_08000200"},
                                         {armv4t::function_key(0x08000018, false), "gf_afunc_08000018"}};
  const armv4t::FunctionKeySet hooks = {armv4t::function_key(0x08000000, false),
                                        armv4t::function_key(0x08000100, true)};
  std::string src = "#include \"runtime/generated_abi.h\"\n\n";
  src += "void gf_afunc_08000200(void);\nvoid gf_afunc_08000018(void);\n";
  int n = 0;
  for (const Program& p : programs) {
    const std::vector<uint8_t> bytes = bytes_of(p);
    for (int labelled = 0; labelled < 2; ++labelled) {
      armv4t::FoundFunction f;
      f.pc = p.base;
      f.thumb = p.thumb ? 1 : 0;
      f.end = p.base + static_cast<uint32_t>(bytes.size());
      if (labelled)
        for (uint32_t a = f.pc + (p.thumb ? 2 : 4); a < f.end; a += p.thumb ? 2 : 4) f.reentry_labels.push_back(a);
      src += "void generated_" + std::to_string(n++) + "(void) {\n";
      src += armv4t::emit_function(f, bytes.data(), bytes.size(), p.base, &names, nullptr, &hooks);
      src += "}\n";
    }
  }
  // The C view of the trace kinds must match the runtime's.
  src += "#ifndef __cplusplus\n_Static_assert(RUNTIME_TRACE_BRANCH == " + std::to_string(RUNTIME_TRACE_BRANCH) +
         " && RUNTIME_TRACE_MEM_WRITE == " + std::to_string(RUNTIME_TRACE_MEM_WRITE) +
         ", \"trace kinds\");\n#endif\n";
  return src;
}

int compile(const std::string& compiler, const std::string& flags, const std::string& file,
            const std::string& log) {
  const std::string cmd = compiler + " " + flags + " -fsyntax-only -Wall -Wextra -Werror -I\"" +
                          std::string(ASHGROVE_SOURCE_DIR) + "/src\" \"" + file + "\" > \"" + log + "\" 2>&1";
  return std::system(cmd.c_str());
}

TEST(EmittedText, CompilesAsCAndAsCpp) {
  TempFolder dir;
  const std::string text = source_text();
  // Out-of-line calls, and the clock's inline fast paths.
  for (const std::string prefix : {"", "#define GENERATED_ABI_FAST_PATHS 1\n"}) {
    const std::string c_file = dir.write_text("generated.c", prefix + text);
    const std::string cpp_file = dir.write_text("generated.cpp", prefix + text);
    EXPECT_EQ(compile("gcc", "-std=c11", c_file, dir.file("c.log")), 0) << prefix << dir.read_text("c.log");
    EXPECT_EQ(compile("g++", "-std=gnu++17", cpp_file, dir.file("cpp.log")), 0) << prefix << dir.read_text("cpp.log");
  }
}

}  // namespace
