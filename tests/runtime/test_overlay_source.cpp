// The overlay source writer: the unit's fixed pieces, the mode word, the
// mod-hook line, refusals, and that the unit (and the header alone) builds as
// C with gcc and tcc and as C++ with g++.
#include "runtime/overlay_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/self_heal_fixture.h"
#include "support/temp_folder.h"

namespace {

using test_support::heal_program;

std::string source_for(const std::string& symbol, int thumb, uint32_t* end) {
  const auto& p = heal_program();
  return write_heal_overlay_source(p.at(symbol), thumb, p.rom.data(), p.rom.size(), 0x08000000u, end);
}

TEST(OverlaySource, NoFunctionAtThePcGivesNothingAndLeavesTheEnd) {
  const auto& p = heal_program();
  for (const int thumb : {0, 1}) {
    uint32_t end = 0xDEADBEEF;
    const uint32_t past = 0x08000000u + static_cast<uint32_t>(p.rom.size()) + 0x100u;
    EXPECT_EQ(write_heal_overlay_source(past, thumb, p.rom.data(), p.rom.size(), 0x08000000u, &end), "");
    EXPECT_EQ(end, 0xDEADBEEFu);
  }
}

TEST(OverlaySource, FixedPiecesModeWordAndEnd) {
  struct Case {
    const char* symbol;
    int thumb;
    const char* mode;
  };
  for (const Case c : {Case{"heal_arm_sum", 0, "arm"}, Case{"heal_thumb_fill", 1, "thumb"}}) {
    SCOPED_TRACE(c.symbol);
    const uint32_t pc = heal_program().at(c.symbol);
    uint32_t end = 0;
    const std::string unit = source_for(c.symbol, c.thumb, &end);
    ASSERT_FALSE(unit.empty());
    EXPECT_GT(end, pc);
    // The loop head is a function of its own and cuts the entry's function there.
    EXPECT_EQ(end, pc + (c.thumb ? 2u : 4u));

    char line[128];
    std::snprintf(line, sizeof line, "// function 0x%08X mode=%s end=0x%08X\n", pc, c.mode, end);
    const std::string head = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
    EXPECT_EQ(head.size(), 58u);
    ASSERT_EQ(unit.compare(0, head.size(), head), 0);
    EXPECT_EQ(unit.compare(head.size(), std::strlen(line), line), 0);
    const size_t include = head.size() + std::strlen(line);
    EXPECT_EQ(unit.compare(include, 34, "#include \"overlay_runtime_arm.h\"\n\n"), 0);
    const size_t macros = unit.find("#ifdef _WIN32");
    const size_t g_ovl = unit.find("const GbaOverlayCallbacks* g_ovl = 0;\n");
    EXPECT_EQ(macros, include + 34);
    EXPECT_EQ(g_ovl, macros + 242);
    const std::string abi_line = "OVL_EXPORT uint32_t overlay_abi(void) { return 4u; }\n";
    const size_t abi = unit.find(abi_line);
    EXPECT_EQ(abi, g_ovl + 38);
    const std::string init = "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
    EXPECT_EQ(init.size(), 77u);
    EXPECT_EQ(unit.find(init), abi + abi_line.size());

    std::snprintf(line, sizeof line, "OVL_EXPORT void func_%08X(void) {\n", pc);
    const size_t fn = unit.find(line);
    EXPECT_EQ(fn, abi + abi_line.size() + 77);
    // Body, then the closing brace as the last line.
    ASSERT_GE(unit.size(), 2u);
    EXPECT_EQ(unit.substr(unit.size() - 2), "}\n");
    EXPECT_NE(unit[unit.size() - 3], '}') << "only one closing brace after the body's fall-through";

    std::snprintf(line, sizeof line, "    if (gba_mod_function_entry(0x%08Xu, %du, &g_cpu)) return;\n", pc, c.thumb);
    const size_t hook = unit.find(line);
    ASSERT_NE(hook, std::string::npos);
    const size_t observer = unit.find("g_runtime_fn_entry_hook");
    ASSERT_NE(observer, std::string::npos);
    EXPECT_LT(hook, observer);
    EXPECT_GT(hook, fn);
  }
}

TEST(OverlaySource, ExportNameIsTheRequestedPc) {
  const uint32_t pc = heal_program().at("heal_arm_sum");
  const std::string unit = source_for("heal_arm_sum", 0, nullptr);
  char name[32];
  std::snprintf(name, sizeof name, "func_%08X(void)", pc);
  EXPECT_NE(unit.find(name), std::string::npos);
  EXPECT_EQ(unit.find("heal_arm_sum"), std::string::npos);
}

// The header alone, every mapped name used once, as C and as C++.
constexpr const char* kHeaderUse = R"(#include "overlay_runtime_arm.h"
const GbaOverlayCallbacks* g_ovl = 0;
void use_all(void) {
  uint32_t x = bus_read_u32(0) + bus_read_u16(0) + bus_read_u8(0) + cpsr_c();
  bus_write_u32(0, x); bus_write_u16(0, x); bus_write_u8(0, x);
  if (arm_cond_passes(1)) x = shift_lsl(x, 1, 1) + shift_lsr(x, 1, 0) + shift_asr(x, 2, 1) + shift_ror(x, 3, 0);
  arm_set_nz(x); arm_set_nzc_logic(x, 1); arm_set_nzcv_add(x, x, x); arm_set_nzcv_adc(x, x, 1, x);
  arm_set_nzcv_sub(x, x, x); arm_set_nzcv_sbc(x, x, 0, x);
  runtime_call_push_return(x); if (runtime_call_should_return(x)) runtime_call_cancel_return(x);
  runtime_tick(1); if (runtime_should_yield()) return;
  x += runtime_mem_cycles(x, 4, 1) + runtime_mul_cycles(x, 1, 1);
  runtime_swi(1); runtime_irq(x);
  runtime_msr_cpsr(runtime_mrs_cpsr(), 15); runtime_msr_spsr(runtime_mrs_spsr(), 8);
  runtime_write_user_reg(13, runtime_read_user_reg(14));
  runtime_restore_cpsr_from_spsr(); runtime_exception_return(x);
  if (g_runtime_insn_trace) runtime_insn_fp();
  runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, x, x, x, 4); runtime_trace_event(RUNTIME_TRACE_BRANCH, 0, 0, 0, 0);
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(x);
  runtime_idle_backedge(x);
  if (gba_mod_function_entry(x, 0u, &g_cpu)) return;
  g_cpu.R[0] = runtime_thumb_alu_immediate(x, 5) | CPSR_T_BIT | CPSR_N_BIT | CPSR_Z_BIT | g_runtime_resume_pc;
  if (x == 7) runtime_unimplemented_op("x", x);
  runtime_dispatch_with_exchange(x); runtime_dispatch(x);
}
)";

struct Compiler {
  const char* name;
  std::vector<std::string> args;  // before the source file
};

std::vector<Compiler> compilers(const std::string& include) {
  return {
      {"gcc (C)", {"gcc", "-fsyntax-only", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I" + include, "-x", "c"}},
      {"g++ (C++)", {"g++", "-fsyntax-only", "-std=gnu++17", "-Wall", "-Wextra", "-Werror", "-I" + include, "-x", "c++"}},
      {"tcc (C)", {"tcc", "-c", "-Wall", "-Werror", "-I" + include, "-o", "/dev/null"}},
  };
}

TEST(OverlayHeader, CompilesAsCWithGccAndTccAndAsCxx) {
  TempFolder dir;
  const std::string src = dir.write_text("use.c", kHeaderUse);
  for (const Compiler& c : compilers(test_support::overlay_include_folder())) {
    SCOPED_TRACE(c.name);
    if (!test_support::tool_available(c.args[0])) GTEST_SKIP() << c.args[0] << " not installed";
    std::vector<std::string> argv = c.args;
    argv.push_back(src);
    std::string output;
    EXPECT_EQ(test_support::run_tool(argv, &output), 0) << output;
  }
}

TEST(OverlaySource, UnitsCompileAsCAndCxx) {
  TempFolder dir;
  for (const auto& [symbol, thumb] : {std::pair{"heal_arm_sum", 0}, {"heal_arm_mix", 0}, {"heal_thumb_fill", 1}}) {
    const std::string unit = source_for(symbol, thumb, nullptr);
    ASSERT_FALSE(unit.empty()) << symbol;
    const std::string src = dir.write_text(std::string(symbol) + ".c", unit);
    for (const Compiler& c : compilers(test_support::overlay_include_folder())) {
      SCOPED_TRACE(std::string(symbol) + " " + c.name);
      if (!test_support::tool_available(c.args[0])) continue;
      std::vector<std::string> argv = c.args;
      // Generated text may leave labels unused; only errors count here.
      argv.erase(std::remove(argv.begin(), argv.end(), std::string("-Werror")), argv.end());
      argv.push_back(src);
      std::string output;
      EXPECT_EQ(test_support::run_tool(argv, &output), 0) << output;
    }
  }
}

}  // namespace
