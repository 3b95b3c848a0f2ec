// Golden text of the generated-function frame and the branch bodies, and the
// analysis pass (goto targets, idle back-edges, return set). Expected text is
// written out from the generated-code contract; only the disassembly inside
// the per-instruction comment comes from the disassembler, which has its own
// tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/disasm.h"
#include "armv4t/emitter.h"

using armv4t::DecodedInsn;
using armv4t::EmitContext;
using armv4t::FoundFunction;
using armv4t::Op;

namespace {

struct Image {
  uint32_t base = 0;
  std::vector<uint8_t> bytes;
};

Image arm_image(uint32_t base, const std::vector<uint32_t>& words) {
  Image im{base, {}};
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) im.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return im;
}

Image thumb_image(uint32_t base, const std::vector<uint16_t>& halves) {
  Image im{base, {}};
  for (uint16_t h : halves) {
    im.bytes.push_back(static_cast<uint8_t>(h));
    im.bytes.push_back(static_cast<uint8_t>(h >> 8));
  }
  return im;
}

FoundFunction function_of(uint32_t pc, uint32_t end, bool thumb, bool labels) {
  FoundFunction f;
  f.pc = pc;
  f.end = end;
  f.thumb = thumb ? 1 : 0;
  if (labels)
    for (uint32_t a = pc + (thumb ? 2 : 4); a < end; a += thumb ? 2 : 4) f.reentry_labels.push_back(a);
  return f;
}

std::string comment(uint32_t pc, const DecodedInsn& d) {
  char head[32];
  std::snprintf(head, sizeof head, "    /* %08X  ", pc);
  return head + armv4t::disassemble(d) + " */\n";
}
std::string arm_comment(uint32_t word, uint32_t pc) { return comment(pc, armv4t::decode_arm(word, pc)); }
std::string thumb_comment(uint16_t half, uint32_t pc) { return comment(pc, armv4t::decode_thumb(half, pc)); }

std::string emit(const FoundFunction& f, const Image& im, const armv4t::FunctionNameMap* names = nullptr,
                 const armv4t::FunctionKeySet* hooks = nullptr) {
  return armv4t::emit_function(f, im.bytes.data(), im.bytes.size(), im.base, names, nullptr, hooks);
}

const char* kFallThroughTail = "    return;\n";

// ---------------------------------------------------------------------------
// Whole functions

// A call's return address folded into its caller: the return goes on in
// place, where a force-interpret hook still gets the dispatch that the
// entry had and a dispatch there (a resume) runs the entry's hooks; a
// branch back across it to a former entry enters through the hooks too.
TEST(EmitFunction, CallReturnFoldedInKeepsTheEntrysHooks) {
  // 100: bl 0x200; 104: movs r0, #1; 106: b 0x100
  const Image im = thumb_image(0x08000100, {0xF000, 0xF87E, 0x2001, 0xE7FB});
  FoundFunction f = function_of(0x08000100, 0x08000108, true, true);
  f.inline_entries = {0x08000104};
  const armv4t::FunctionKeySet hooks = {armv4t::function_key(0x08000100, true),
                                        armv4t::function_key(0x08000104, true)};
  for (const bool runs : {false, true}) {
    SCOPED_TRACE(runs ? "the programs' code" : "the literal text");
    const std::string text =
        armv4t::emit_function(f, im.bytes.data(), im.bytes.size(), im.base, nullptr, nullptr, &hooks, runs);
    EXPECT_NE(text.find("        case 0x08000104u: goto E_08000104;\n"), std::string::npos) << text;
    // The programs' code makes a hooked entry's two checks as one line.
    const auto hooks_at = [runs](const char* pc) {
      if (runs) return std::string("    if (runtime_fn_entry_checks(") + pc + ", 1u)) return;\n";
      return std::string("    if (gba_mod_function_entry(") + pc + ", 1u, &g_cpu)) return;\n" +
             "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(" + pc + ");\n";
    };
    const std::string entry =
        "    if (g_runtime_force_interp_hook) { runtime_dispatch(0x08000104u); return; }\n"
        "E_08000104:\n" +
        hooks_at("0x08000104u") + "    /* 08000104 ";
    EXPECT_NE(text.find(entry), std::string::npos) << text;
    EXPECT_EQ(text.find("L_08000104:"), std::string::npos);
    const std::string top = "E_08000100:\n" + hooks_at("0x08000100u");
    EXPECT_NE(text.find(top), std::string::npos) << text;
    EXPECT_NE(text.find("    if (g_runtime_force_interp_hook) { runtime_dispatch(0x08000100u); return; }\n"
                        "    goto E_08000100;\n"),
              std::string::npos);
    EXPECT_EQ(text.find("goto L_08000100;"), std::string::npos);
    // Without the fold the branch back stays inside its function.
    FoundFunction plain = f;
    plain.inline_entries.clear();
    const std::string before =
        armv4t::emit_function(plain, im.bytes.data(), im.bytes.size(), im.base, nullptr, nullptr, &hooks, runs);
    EXPECT_EQ(before.find("E_0800010"), std::string::npos);
    EXPECT_NE(before.find("goto L_08000100;"), std::string::npos);
  }
}

TEST(EmitFunction, SingleInstructionBranchToItselfAtEntry) {
  const Image im = arm_image(0x08000000, {0xEAFFFFFE});  // b .
  const std::string expected =
      "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n" +
      arm_comment(0xEAFFFFFE, 0x08000000) +
      "    g_cpu.R[15] = 0x08000000u;\n"
      "    if (runtime_should_yield()) return;\n"
      "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
      "    uint32_t _cyc_08000000 = 1u;\n"
      "    _cyc_08000000 = 3u;\n"
      "    g_cpu.R[15] = 0x08000000u;\n"
      "    runtime_tick(_cyc_08000000);\n"
      "    return;\n"
      "    g_cpu.R[15] = 0x08000004u;\n"
      "    runtime_tick(_cyc_08000000);\n"
      "    /* fall-through to 0x08000004 */\n"
      "    g_cpu.R[15] = 0x08000004u;\n"
      "    runtime_dispatch(0x08000004u);\n" +
      kFallThroughTail;
  EXPECT_EQ(emit(function_of(0x08000000, 0x08000004, false, false), im), expected);
}

// ARM function with re-entry labels and a mod hook: resume switch, hook line,
// observer, the entry label after the observer, NV block, idle back-edge to
// the entry, BL to the next instruction, conditional BL by dispatch, BL and
// forward B by name, BX lr, undefined block.
TEST(EmitFunction, ArmFrameWithResumeSwitchAndBranchForms) {
  const std::vector<uint32_t> words = {
      0xF1A00000,  // 00: mov(nv) r0, r0
      0xEAFFFFFD,  // 04: b 0x08000000
      0xEBFFFFFF,  // 08: bl 0x0800000C
      0x0B00003B,  // 0C: bleq 0x08000100
      0xEB00007A,  // 10: bl 0x08000200
      0xEAFFFFFF,  // 14: b 0x08000018
      0xE12FFF1E,  // 18: bx lr
      0xE7F000F0,  // 1C: undefined
  };
  const Image im = arm_image(0x08000000, words);
  const armv4t::FunctionNameMap names = {{armv4t::function_key(0x08000200, false), "gf_afunc_08000200"},
                                         {armv4t::function_key(0x08000018, false), "gf_afunc_08000018"},
                                         {armv4t::function_key(0x08000100, true), "gf_tfunc_08000100"}};
  const armv4t::FunctionKeySet hooks = {armv4t::function_key(0x08000000, false)};
  const auto c = [&](int i) { return arm_comment(words[i], 0x08000000 + 4 * i); };
  std::string e;
  e += "    if (g_runtime_resume_pc) {\n"
       "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n"
       "        switch (_resume) {\n"
       "        case 0x08000004u: goto L_08000004;\n"
       "        case 0x08000008u: goto L_08000008;\n"
       "        case 0x0800000Cu: goto L_0800000C;\n"
       "        case 0x08000010u: goto L_08000010;\n"
       "        case 0x08000014u: goto L_08000014;\n"
       "        case 0x08000018u: goto L_08000018;\n"
       "        case 0x0800001Cu: goto L_0800001C;\n"
       "        default: break;\n"
       "        }\n    }\n"
       "    if (gba_mod_function_entry(0x08000000u, 0u, &g_cpu)) return;\n"
       "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n"
       "L_08000000:\n";
  e += c(0) +
       "    {\n"
       "    /* cond NV: never executes */\n"
       "    g_cpu.R[15] = 0x08000000u;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    g_cpu.R[15] = 0x08000004u;\n"
       "    runtime_tick(1u);\n"
       "    }\n";
  e += "L_08000004:\n" + c(1) +
       "    {\n"
       "    g_cpu.R[15] = 0x08000004u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000004 = 1u;\n"
       "    _cyc_08000004 = 3u;\n"
       "    g_cpu.R[15] = 0x08000000u;\n"
       "    runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000004u, 0x08000000u, 0u, 0u);\n"
       "    runtime_tick(_cyc_08000004);\n"
       "    runtime_idle_backedge(0x08000000u);\n"
       "    goto L_08000000;\n"
       "    g_cpu.R[15] = 0x08000008u;\n"
       "    runtime_tick(_cyc_08000004);\n"
       "    }\n";
  e += "L_08000008:\n" + c(2) +
       "    {\n"
       "    g_cpu.R[15] = 0x08000008u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000008 = 1u;\n"
       "    _cyc_08000008 = 3u;\n"
       "    g_cpu.R[14] = 0x0800000Cu;\n"
       "    g_cpu.R[15] = 0x0800000Cu;\n"
       "    g_cpu.R[15] = 0x0800000Cu;\n"
       "    runtime_tick(_cyc_08000008);\n"
       "    }\n";
  e += "L_0800000C:\n" + c(3) +
       "    {\n"
       "    g_cpu.R[15] = 0x0800000Cu;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_0800000C = 1u;\n"
       "    if (arm_cond_passes(0x0u)) {\n"
       "        _cyc_0800000C = 3u;\n"
       "        g_cpu.R[14] = 0x08000010u;\n"
       "        g_cpu.R[15] = 0x08000100u;\n"
       "        runtime_call_push_return(0x08000010u);\n"
       "        runtime_tick(_cyc_0800000C);\n"
       "        _cyc_0800000C = 0u;\n"
       "        runtime_dispatch(0x08000100u);\n"
       "        if (g_cpu.R[15] != 0x08000010u) { runtime_call_cancel_return(0x08000010u); return; }\n"
       "    }\n"
       "    g_cpu.R[15] = 0x08000010u;\n"
       "    runtime_tick(_cyc_0800000C);\n"
       "    }\n";
  e += "L_08000010:\n" + c(4) +
       "    {\n"
       "    g_cpu.R[15] = 0x08000010u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000010 = 1u;\n"
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[14] = 0x08000014u;\n"
       "    g_cpu.R[15] = 0x08000200u;\n"
       "    runtime_call_push_return(0x08000014u);\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    _cyc_08000010 = 0u;\n"
       "    gf_afunc_08000200();\n"
       "    if (g_cpu.R[15] != 0x08000014u) { runtime_call_cancel_return(0x08000014u); return; }\n"
       "    g_cpu.R[15] = 0x08000014u;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    }\n";
  e += "L_08000014:\n" + c(5) +
       "    {\n"
       "    g_cpu.R[15] = 0x08000014u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000014 = 1u;\n"
       "    _cyc_08000014 = 3u;\n"
       "    g_cpu.R[15] = 0x08000018u;\n"
       "    runtime_tick(_cyc_08000014);\n"
       "    gf_afunc_08000018();\n"
       "    return;\n"
       "    g_cpu.R[15] = 0x08000018u;\n"
       "    runtime_tick(_cyc_08000014);\n"
       "    }\n";
  e += "L_08000018:\n" + c(6) +
       "    {\n"
       "    g_cpu.R[15] = 0x08000018u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000018 = 1u;\n"
       "    _cyc_08000018 = 3u;\n"
       "    uint32_t _bxt_08000018 = g_cpu.R[14];\n"
       "    g_cpu.R[15] = _bxt_08000018 & ~1u;\n"
       "    if (_bxt_08000018 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
       "    runtime_tick(_cyc_08000018);\n"
       "    if (runtime_call_should_return(g_cpu.R[15])) return;\n"
       "    runtime_dispatch_with_exchange(_bxt_08000018);\n"
       "    return;\n"
       "    g_cpu.R[15] = 0x0800001Cu;\n"
       "    runtime_tick(_cyc_08000018);\n"
       "    }\n";
  e += "L_0800001C:\n" + c(7) +
       "    {\n"
       "    /* undefined instruction at 0x800001c */\n"
       "    runtime_unimplemented_op(\"undefined\", 0x0800001Cu);\n"
       "    return;\n"
       "    }\n";
  e += "    /* fall-through to 0x08000020 */\n"
       "    g_cpu.R[15] = 0x08000020u;\n"
       "    runtime_dispatch(0x08000020u);\n"
       "    return;\n";
  EXPECT_EQ(emit(function_of(0x08000000, 0x08000020, false, true), im, &names, &hooks), e);
}

// Thumb function without re-entry labels: no switch, no braces; the BL pair,
// Bcc backward to the entry (a barrier in the loop: no idle call), Bcc
// forward by dispatch, BX lr, B to itself away from the entry.
TEST(EmitFunction, ThumbFrameWithoutResumeLabels) {
  const std::vector<uint16_t> halves = {
      0xF000,  // 100: bl.hi
      0xF87E,  // 102: bl.lo -> 0x08000200
      0xD0FC,  // 104: beq 0x08000100
      0xDC00,  // 106: bgt 0x0800010A
      0x4770,  // 108: bx lr
      0xE7FE,  // 10A: b 0x0800010A
  };
  const Image im = thumb_image(0x08000100, halves);
  const auto c = [&](int i) { return thumb_comment(halves[i], 0x08000100 + 2 * i); };
  // A map holding these targets changes nothing: BL_LO always dispatches,
  // and Bcc forward is not named here.
  const armv4t::FunctionNameMap names = {{armv4t::function_key(0x08000200, true), "gf_tfunc_08000200"}};
  std::string e;
  e += "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);\n"
       "L_08000100:\n";
  e += c(0) +
       "    g_cpu.R[15] = 0x08000100u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000100 = 1u;\n"
       "    _cyc_08000100 = 1u;\n"
       "    g_cpu.R[14] = 0x08000104u;\n"
       "    g_cpu.R[15] = 0x08000102u;\n"
       "    runtime_tick(_cyc_08000100);\n";
  e += c(1) +
       "    g_cpu.R[15] = 0x08000102u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000102 = 1u;\n"
       "    _cyc_08000102 = 3u;\n"
       "    uint32_t _blt_08000102 = (g_cpu.R[14] + 0x000000FCu) & ~1u;\n"
       "    g_cpu.R[14] = 0x08000105u;\n"
       "    g_cpu.R[15] = _blt_08000102;\n"
       "    runtime_call_push_return(0x08000104u);\n"
       "    runtime_tick(_cyc_08000102);\n"
       "    _cyc_08000102 = 0u;\n"
       "    runtime_dispatch(_blt_08000102);\n"
       "    if (g_cpu.R[15] != 0x08000104u) { runtime_call_cancel_return(0x08000104u); return; }\n"
       "    g_cpu.R[15] = 0x08000104u;\n"
       "    runtime_tick(_cyc_08000102);\n";
  e += c(2) +
       "    g_cpu.R[15] = 0x08000104u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000104 = 1u;\n"
       "    if (arm_cond_passes(0x0u)) {\n"
       "        _cyc_08000104 = 3u;\n"
       "        g_cpu.R[15] = 0x08000100u;\n"
       "        runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000104u, 0x08000100u, 0u, 0u);\n"
       "        runtime_tick(_cyc_08000104);\n"
       "        goto L_08000100;\n"
       "    }\n"
       "    g_cpu.R[15] = 0x08000106u;\n"
       "    runtime_tick(_cyc_08000104);\n";
  e += c(3) +
       "    g_cpu.R[15] = 0x08000106u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000106 = 1u;\n"
       "    if (arm_cond_passes(0xcu)) {\n"
       "        _cyc_08000106 = 3u;\n"
       "        g_cpu.R[15] = 0x0800010Au;\n"
       "        runtime_tick(_cyc_08000106);\n"
       "        runtime_dispatch(0x0800010Au);\n"
       "        return;\n"
       "    }\n"
       "    g_cpu.R[15] = 0x08000108u;\n"
       "    runtime_tick(_cyc_08000106);\n";
  e += c(4) +
       "    g_cpu.R[15] = 0x08000108u;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_08000108 = 1u;\n"
       "    _cyc_08000108 = 3u;\n"
       "    uint32_t _bxt_08000108 = g_cpu.R[14];\n"
       "    g_cpu.R[15] = _bxt_08000108 & ~1u;\n"
       "    if (_bxt_08000108 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
       "    runtime_tick(_cyc_08000108);\n"
       "    if (runtime_call_should_return(g_cpu.R[15])) return;\n"
       "    runtime_dispatch_with_exchange(_bxt_08000108);\n"
       "    return;\n"
       "    g_cpu.R[15] = 0x0800010Au;\n"
       "    runtime_tick(_cyc_08000108);\n";
  e += c(5) +
       "    g_cpu.R[15] = 0x0800010Au;\n"
       "    if (runtime_should_yield()) return;\n"
       "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
       "    uint32_t _cyc_0800010A = 1u;\n"
       "    _cyc_0800010A = 3u;\n"
       "    g_cpu.R[15] = 0x0800010Au;\n"
       "    runtime_tick(_cyc_0800010A);\n"
       "    runtime_dispatch(0x0800010Au);\n"
       "    return;\n"
       "    g_cpu.R[15] = 0x0800010Cu;\n"
       "    runtime_tick(_cyc_0800010A);\n";
  e += "    /* fall-through to 0x0800010C */\n"
       "    g_cpu.R[15] = 0x0800010Cu;\n"
       "    runtime_dispatch(0x0800010Cu);\n"
       "    return;\n";
  EXPECT_EQ(emit(function_of(0x08000100, 0x0800010C, true, false), im, &names), e);
}

TEST(EmitFunction, EmptyRangeAndShortImage) {
  const Image im = arm_image(0x08000000, {0xEAFFFFFE, 0xEAFFFFFE});
  // E <= S: only the entry lines and the fall-through to E.
  EXPECT_EQ(emit(function_of(0x08000004, 0x08000004, false, false), im),
            "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000004u);\n"
            "    /* fall-through to 0x08000004 */\n"
            "    g_cpu.R[15] = 0x08000004u;\n"
            "    runtime_dispatch(0x08000004u);\n"
            "    return;\n");
  // The image ends before E: the text stops there and still falls through to E.
  const std::string text = emit(function_of(0x08000004, 0x08000010, false, false), im);
  EXPECT_NE(text.find("    /* 08000004  "), std::string::npos);
  EXPECT_EQ(text.find("    /* 08000008  "), std::string::npos);
  const std::string tail = "    /* fall-through to 0x08000010 */\n"
                           "    g_cpu.R[15] = 0x08000010u;\n"
                           "    runtime_dispatch(0x08000010u);\n"
                           "    return;\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(EmitFunction, ModHookLineOnlyForTheFunctionsKey) {
  const Image im = thumb_image(0x08000100, {0xE7FE});
  const armv4t::FunctionKeySet other = {armv4t::function_key(0x08000100, false),
                                        armv4t::function_key(0x08000102, true)};
  const armv4t::FunctionKeySet mine = {armv4t::function_key(0x08000100, true)};
  const FoundFunction f = function_of(0x08000100, 0x08000102, true, false);
  EXPECT_EQ(emit(f, im, nullptr, &other).find("gba_mod_function_entry"), std::string::npos);
  EXPECT_NE(emit(f, im, nullptr, &mine).find("    if (gba_mod_function_entry(0x08000100u, 1u, &g_cpu)) return;\n"
                                             "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);\n"),
            std::string::npos);
}

TEST(EmitFunction, CodeReadFromImageAddress) {
  // An IWRAM routine whose bytes lie in ROM: fetched at image_address,
  // written with its run address.
  Image im = arm_image(0x08000000, {0, 0, 0xEAFFFFFE});
  FoundFunction f = function_of(0x03000000, 0x03000004, false, false);
  f.image_address = 0x08000008;
  const std::string text = emit(f, im);
  EXPECT_NE(text.find(arm_comment(0xEAFFFFFE, 0x03000000)), std::string::npos);
  EXPECT_NE(text.find("    g_cpu.R[15] = 0x03000000u;\n    runtime_tick(_cyc_03000000);\n    return;\n"),
            std::string::npos);
}

// Resume cases follow the list's order; the file form writes the same bytes.
TEST(EmitFunction, ResumeCasesInListOrderAndFileForm) {
  const Image im = arm_image(0x08000000, {0xEAFFFFFE, 0xEAFFFFFE, 0xEAFFFFFE});
  FoundFunction f = function_of(0x08000000, 0x0800000C, false, false);
  f.reentry_labels = {0x08000008, 0x08000004};
  const std::string text = emit(f, im);
  EXPECT_NE(text.find("        case 0x08000008u: goto L_08000008;\n"
                      "        case 0x08000004u: goto L_08000004;\n"
                      "        default: break;\n"),
            std::string::npos);
  EXPECT_EQ(text.find("L_08000000:"), std::string::npos);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  armv4t::emit_function_to_file(file, f, im.bytes.data(), im.bytes.size(), im.base, nullptr, nullptr, nullptr);
  std::rewind(file);
  std::string back;
  for (int ch; (ch = std::fgetc(file)) != EOF;) back.push_back(static_cast<char>(ch));
  std::fclose(file);
  EXPECT_EQ(back, text);
}

// The return set reaches the BX text: BX r3 after MOV r3, lr asks the
// call-return stack, BX r3 after a load into r3 does not.
TEST(EmitFunction, ReturnSetDecidesTheBxReturnCheck) {
  const std::string check = "    if (runtime_call_should_return(g_cpu.R[15])) return;\n";
  const auto bx_block = [](const std::string& text) { return text.substr(text.find("uint32_t _bxt_08000102")); };
  const Image copied = thumb_image(0x08000100, {0x4673, 0x4718});  // mov r3, lr; bx r3
  const Image loaded = thumb_image(0x08000100, {0x6803, 0x4718});  // ldr r3, [r0]; bx r3
  const FoundFunction f = function_of(0x08000100, 0x08000104, true, false);
  EXPECT_NE(bx_block(emit(f, copied)).find(check), std::string::npos);
  EXPECT_EQ(bx_block(emit(f, loaded)).find(check), std::string::npos);
}

// ---------------------------------------------------------------------------
// Single instructions

struct InsnCase {
  const char* what;
  bool thumb;
  uint32_t bits;
  uint32_t pc;
  uint8_t bx_returns;
  bool idle;       // pc is a marked back-edge
  bool named;      // the target has a name in the map
  const char* body;  // the lines between the trace line and the closing lines
};

EmitContext context_for(const InsnCase& c, armv4t::PcSet& idle, armv4t::FunctionNameMap& names,
                        const DecodedInsn& d) {
  EmitContext ctx;
  ctx.start = 0x08000000;
  ctx.end = 0x08000100;
  ctx.thumb = c.thumb ? 1 : 0;
  ctx.bx_returns = c.bx_returns;
  if (c.idle) idle.insert(c.pc);
  ctx.idle_backedges = &idle;
  if (c.named) names[armv4t::function_key(d.target, c.thumb)] = "gf_named";
  ctx.names = &names;
  return ctx;
}

TEST(EmitInstruction, BranchBodies) {
  const InsnCase cases[] = {
      {"B backward, ordinary back-edge", false, 0xEAFFFFFA, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[15] = 0x08000000u;\n"
       "    runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000010u, 0x08000000u, 0u, 0u);\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    goto L_08000000;\n"},
      {"B backward, idle back-edge", false, 0xEAFFFFFA, 0x08000010, 0, true, false,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[15] = 0x08000000u;\n"
       "    runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000010u, 0x08000000u, 0u, 0u);\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    runtime_idle_backedge(0x08000000u);\n"
       "    goto L_08000000;\n"},
      {"B backward to the entry, even with a name", false, 0xEAFFFFFA, 0x08000010, 0, false, true,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[15] = 0x08000000u;\n"
       "    runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000010u, 0x08000000u, 0u, 0u);\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    goto L_08000000;\n"},
      {"B forward inside, dispatched", false, 0xEA000002, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[15] = 0x08000020u;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    runtime_dispatch(0x08000020u);\n"
       "    return;\n"},
      {"B forward by name", false, 0xEA000002, 0x08000010, 0, false, true,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[15] = 0x08000020u;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    gf_named();\n"
       "    return;\n"},
      {"B backward out of the function", false, 0xEAFFFFFA, 0x07FFFFF0, 0, false, false,
       "    _cyc_07FFFFF0 = 3u;\n"
       "    g_cpu.R[15] = 0x07FFFFE0u;\n"
       "    runtime_tick(_cyc_07FFFFF0);\n"
       "    runtime_dispatch(0x07FFFFE0u);\n"
       "    return;\n"},
      {"B to itself at the entry", false, 0xEAFFFFFE, 0x08000000, 0, false, true,
       "    _cyc_08000000 = 3u;\n"
       "    g_cpu.R[15] = 0x08000000u;\n"
       "    runtime_tick(_cyc_08000000);\n"
       "    return;\n"},
      {"B to itself away from the entry", false, 0xEAFFFFFE, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[15] = 0x08000010u;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    runtime_dispatch(0x08000010u);\n"
       "    return;\n"},
      {"ARM BL to the next instruction", false, 0xEBFFFFFF, 0x08000010, 0, false, true,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[14] = 0x08000014u;\n"
       "    g_cpu.R[15] = 0x08000014u;\n"},
      {"ARM BL dispatched", false, 0xEB000010, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[14] = 0x08000014u;\n"
       "    g_cpu.R[15] = 0x08000058u;\n"
       "    runtime_call_push_return(0x08000014u);\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    _cyc_08000010 = 0u;\n"
       "    runtime_dispatch(0x08000058u);\n"
       "    if (g_cpu.R[15] != 0x08000014u) { runtime_call_cancel_return(0x08000014u); return; }\n"},
      {"ARM BL backward to its own entry, by name", false, 0xEBFFFFFA, 0x08000010, 0, false, true,
       "    _cyc_08000010 = 3u;\n"
       "    g_cpu.R[14] = 0x08000014u;\n"
       "    g_cpu.R[15] = 0x08000000u;\n"
       "    runtime_call_push_return(0x08000014u);\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    _cyc_08000010 = 0u;\n"
       "    gf_named();\n"
       "    if (g_cpu.R[15] != 0x08000014u) { runtime_call_cancel_return(0x08000014u); return; }\n"},
      {"BX r14 always checks the return stack", false, 0xE12FFF1E, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    uint32_t _bxt_08000010 = g_cpu.R[14];\n"
       "    g_cpu.R[15] = _bxt_08000010 & ~1u;\n"
       "    if (_bxt_08000010 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    if (runtime_call_should_return(g_cpu.R[15])) return;\n"
       "    runtime_dispatch_with_exchange(_bxt_08000010);\n"
       "    return;\n"},
      {"BX r0 in the return set", true, 0x4700, 0x08000010, 1, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    uint32_t _bxt_08000010 = g_cpu.R[0];\n"
       "    g_cpu.R[15] = _bxt_08000010 & ~1u;\n"
       "    if (_bxt_08000010 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    if (runtime_call_should_return(g_cpu.R[15])) return;\n"
       "    runtime_dispatch_with_exchange(_bxt_08000010);\n"
       "    return;\n"},
      {"BX r0 outside the return set", true, 0x4700, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    uint32_t _bxt_08000010 = g_cpu.R[0];\n"
       "    g_cpu.R[15] = _bxt_08000010 & ~1u;\n"
       "    if (_bxt_08000010 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    runtime_dispatch_with_exchange(_bxt_08000010);\n"
       "    return;\n"},
      {"BX pc in ARM reads pc + 8", false, 0xE12FFF1F, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    uint32_t _bxt_08000010 = 0x08000018u;\n"
       "    g_cpu.R[15] = _bxt_08000010 & ~1u;\n"
       "    if (_bxt_08000010 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    runtime_dispatch_with_exchange(_bxt_08000010);\n"
       "    return;\n"},
      {"BX pc in Thumb reads pc + 4", true, 0x4778, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 3u;\n"
       "    uint32_t _bxt_08000010 = 0x08000014u;\n"
       "    g_cpu.R[15] = _bxt_08000010 & ~1u;\n"
       "    if (_bxt_08000010 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
       "    runtime_tick(_cyc_08000010);\n"
       "    runtime_dispatch_with_exchange(_bxt_08000010);\n"
       "    return;\n"},
      {"Thumb BL first half, negative offset", true, 0xF7FF, 0x08000010, 0, false, false,
       "    _cyc_08000010 = 1u;\n"
       "    g_cpu.R[14] = 0x07FFF014u;\n"},
      {"Thumb BL second half", true, 0xF801, 0x08000012, 0, false, true,
       "    _cyc_08000012 = 3u;\n"
       "    uint32_t _blt_08000012 = (g_cpu.R[14] + 0x00000002u) & ~1u;\n"
       "    g_cpu.R[14] = 0x08000015u;\n"
       "    g_cpu.R[15] = _blt_08000012;\n"
       "    runtime_call_push_return(0x08000014u);\n"
       "    runtime_tick(_cyc_08000012);\n"
       "    _cyc_08000012 = 0u;\n"
       "    runtime_dispatch(_blt_08000012);\n"
       "    if (g_cpu.R[15] != 0x08000014u) { runtime_call_cancel_return(0x08000014u); return; }\n"},
  };
  for (const InsnCase& c : cases) {
    const DecodedInsn d = c.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(c.bits), c.pc)
                                  : armv4t::decode_arm(c.bits, c.pc);
    armv4t::PcSet idle;
    armv4t::FunctionNameMap names;
    const EmitContext ctx = context_for(c, idle, names, d);
    char head[256];
    std::snprintf(head, sizeof head,
                  "    g_cpu.R[15] = 0x%08Xu;\n"
                  "    if (runtime_should_yield()) return;\n"
                  "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
                  "    uint32_t _cyc_%08X = 1u;\n",
                  c.pc, c.pc);
    char tail[128];
    std::snprintf(tail, sizeof tail, "    g_cpu.R[15] = 0x%08Xu;\n    runtime_tick(_cyc_%08X);\n",
                  c.pc + (c.thumb ? 2 : 4), c.pc);
    bool unsupported = true;
    EXPECT_EQ(armv4t::emit_instruction(d, ctx, &unsupported), std::string(head) + c.body + tail) << c.what;
    EXPECT_FALSE(unsupported) << c.what;
  }
}

TEST(EmitInstruction, ConditionBlockUsesLowerCaseHexAndEightBlanks) {
  const DecodedInsn d = armv4t::decode_arm(0xBAFFFFFA, 0x08000010);  // blt 0x08000000
  EmitContext ctx;
  ctx.start = 0x08000000;
  ctx.end = 0x08000100;
  EXPECT_EQ(armv4t::emit_instruction(d, ctx, nullptr),
            "    g_cpu.R[15] = 0x08000010u;\n"
            "    if (runtime_should_yield()) return;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            "    uint32_t _cyc_08000010 = 1u;\n"
            "    if (arm_cond_passes(0xbu)) {\n"
            "        _cyc_08000010 = 3u;\n"
            "        g_cpu.R[15] = 0x08000000u;\n"
            "        runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000010u, 0x08000000u, 0u, 0u);\n"
            "        runtime_tick(_cyc_08000010);\n"
            "        goto L_08000000;\n"
            "    }\n"
            "    g_cpu.R[15] = 0x08000014u;\n"
            "    runtime_tick(_cyc_08000010);\n");
}

TEST(EmitInstruction, NeverAndUndefinedBlocks) {
  EmitContext ctx;
  bool flag = true;
  // NV: no yield check, no body, 1 cycle, whatever the kind.
  EXPECT_EQ(armv4t::emit_instruction(armv4t::decode_arm(0xFAFFFFFE, 0x0800ABC4), ctx, &flag).substr(0, 34),
            "    /* cond NV: never executes */\n");
  EXPECT_EQ(armv4t::emit_instruction(armv4t::decode_arm(0xF1A00000, 0x0800ABC4), ctx, &flag),
            "    /* cond NV: never executes */\n"
            "    g_cpu.R[15] = 0x0800ABC4u;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            "    g_cpu.R[15] = 0x0800ABC8u;\n"
            "    runtime_tick(1u);\n");
  EXPECT_FALSE(flag);
  // Undefined encodings: three lines, no R15 store, no tick, flag untouched.
  const DecodedInsn und_thumb = armv4t::decode_thumb(0xE800, 0x0300ABCE);
  ASSERT_TRUE(und_thumb.undefined);
  flag = true;
  EXPECT_EQ(armv4t::emit_instruction(und_thumb, ctx, &flag),
            "    /* undefined instruction at 0x300abce */\n"
            "    runtime_unimplemented_op(\"undefined\", 0x0300ABCEu);\n"
            "    return;\n");
  EXPECT_FALSE(flag);
  DecodedInsn und_cond = armv4t::decode_arm(0x07F000F0, 0x08000000);  // conditional, still 4 blanks
  ASSERT_TRUE(und_cond.undefined);
  EXPECT_EQ(armv4t::emit_instruction(und_cond, ctx, nullptr),
            "    /* undefined instruction at 0x8000000 */\n"
            "    runtime_unimplemented_op(\"undefined\", 0x08000000u);\n"
            "    return;\n");
}

TEST(EmitInstruction, KindsWithoutLoweringStopTheGuest) {
  EmitContext ctx;
  DecodedInsn blx;
  blx.pc = 0x08000010;
  blx.cond = 14;
  blx.op = Op::BLX;
  bool flag = false;
  EXPECT_EQ(armv4t::emit_instruction(blx, ctx, &flag),
            "    g_cpu.R[15] = 0x08000010u;\n"
            "    if (runtime_should_yield()) return;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            "    uint32_t _cyc_08000010 = 1u;\n"
            "    _cyc_08000010 = 3u;\n"
            "    runtime_unimplemented_op(\"blx\", 0x08000010u);\n"
            "    return;\n"
            "    g_cpu.R[15] = 0x08000014u;\n"
            "    runtime_tick(_cyc_08000010);\n");
  EXPECT_TRUE(flag);
  DecodedInsn und = blx;
  und.op = Op::UND;
  und.cond = 3;
  flag = false;
  EXPECT_EQ(armv4t::emit_instruction(und, ctx, &flag),
            "    g_cpu.R[15] = 0x08000010u;\n"
            "    if (runtime_should_yield()) return;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            "    uint32_t _cyc_08000010 = 1u;\n"
            "    if (arm_cond_passes(0x3u)) {\n"
            "        _cyc_08000010 = 1u;\n"
            "        runtime_unimplemented_op(\"UND\", 0x08000010u);\n"
            "        return;\n"
            "    }\n"
            "    g_cpu.R[15] = 0x08000014u;\n"
            "    runtime_tick(_cyc_08000010);\n");
  EXPECT_TRUE(flag);
  // emit_block joins the texts and ORs the flags.
  const armv4t::EmittedBlock block = armv4t::emit_block({armv4t::decode_arm(0xEAFFFFFE, 0x08000000), blx}, ctx);
  EXPECT_TRUE(block.unsupported);
  EXPECT_EQ(block.instruction_count, 2u);
  EXPECT_EQ(block.text, armv4t::emit_instruction(armv4t::decode_arm(0xEAFFFFFE, 0x08000000), ctx, nullptr) +
                            armv4t::emit_instruction(blx, ctx, nullptr));
}

// The cycle line is the frame's, whatever the kind's lowering writes after it.
TEST(EmitInstruction, CycleLine) {
  struct Case {
    const char* what;
    bool thumb;
    uint32_t bits;
    const char* line;  // nullptr: no cycle line at all
  };
  const Case cases[] = {
      {"mov r0, r1", false, 0xE1A00001, "    _cyc_08000000 = 1u;\n"},
      {"add pc, r0, r1, lsl r2", false, 0xE080F211, "    _cyc_08000000 = 4u;\n"},
      {"cmp pc, r0: test kinds get no r15 extra", false, 0xE15F0000, "    _cyc_08000000 = 1u;\n"},
      {"ldr r0, [r1]", false, 0xE5910000, "    _cyc_08000000 = 2u;\n"},
      {"ldr pc, [r1]", false, 0xE591F000, "    _cyc_08000000 = 4u;\n"},
      {"ldm r0, {r1, pc}", false, 0xE8908002, "    _cyc_08000000 = 4u;\n"},
      {"ldm r0, {r1, r2}", false, 0xE8900006, "    _cyc_08000000 = 2u;\n"},
      {"stm r0, {r1}", false, 0xE8800002, "    _cyc_08000000 = 1u;\n"},
      {"swp r0, r1, [r2]", false, 0xE1020091, "    _cyc_08000000 = 3u;\n"},
      {"mul r0, r1, r2", false, 0xE0000291, "    _cyc_08000000 = 1u;\n"},
      {"swi 5", false, 0xEF000005, nullptr},
      {"Thumb pop {r0, pc}", true, 0xBD01, "    _cyc_08000000 = 4u;\n"},
  };
  EmitContext ctx;
  for (const Case& c : cases) {
    const DecodedInsn d = c.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(c.bits), 0x08000000)
                                  : armv4t::decode_arm(c.bits, 0x08000000);
    const std::string text = armv4t::emit_instruction(d, ctx, nullptr);
    const std::string head = "    uint32_t _cyc_08000000 = 1u;\n";
    ASSERT_NE(text.find(head), std::string::npos) << c.what;
    if (c.line) {
      EXPECT_EQ(text.substr(text.find(head) + head.size(), std::string(c.line).size()), c.line) << c.what;
    } else {
      EXPECT_EQ(text.find("_cyc_08000000 = ", text.find(head) + head.size()), std::string::npos) << c.what;
    }
  }
}

TEST(EmitText, Helpers) {
  EXPECT_EQ(armv4t::hex_literal(0xABCu), "0x00000ABCu");
  EXPECT_EQ(armv4t::pc_suffix(0x0815AD12u), "_0815AD12");
  EXPECT_EQ(armv4t::cycle_var_name(0x0815AD12u), "_cyc_0815AD12");
  EXPECT_EQ(armv4t::reg_read_expr(3, 0x08000000, false), "g_cpu.R[3]");
  EXPECT_EQ(armv4t::reg_read_expr(15, 0x08000000, false), "0x08000008u");
  EXPECT_EQ(armv4t::reg_read_expr(15, 0x08000000, true), "0x08000004u");
  std::string s = "x";
  const std::string big(600, 'y');
  armv4t::append_format(s, "%s|%d", big.c_str(), 7);
  EXPECT_EQ(s, "x" + big + "|7");
}

// ---------------------------------------------------------------------------
// Analysis pass

struct AnalysisCase {
  const char* what;
  bool thumb;
  uint32_t base;    // image base; the function starts at `start`
  uint32_t start;
  std::vector<uint32_t> code;  // words or halfwords from `base`
  std::vector<uint32_t> labels, idle, returns;
};

TEST(EmitAnalysis, GotoTargetsIdleBackEdgesAndReturns) {
  const AnalysisCase cases[] = {
      {"Thumb poll loop of loads and compares is idle", true, 0x08000000, 0x08000000,
       {0x6801, 0x2900, 0xD0FC, 0x4770},  // ldr r1,[r0]; cmp r1,#0; beq 0; bx lr
       {0x08000000}, {0x08000004}, {0x08000006}},
      {"a store in the loop makes it ordinary", true, 0x08000000, 0x08000000,
       {0x6801, 0x6001, 0xD0FC},  // ldr; str; beq 0
       {0x08000000}, {}, {}},
      {"a barrier exactly at the loop head makes it ordinary", true, 0x08000000, 0x08000000,
       {0x6001, 0x6801, 0xD0FC},  // str; ldr; beq 0
       {0x08000000}, {}, {}},
      {"barrier before the loop head does not count", true, 0x08000000, 0x08000000,
       {0x6001, 0x6801, 0xD1FD},  // str; ldr; bne 2
       {0x08000002}, {0x08000004}, {}},
      {"B to itself gets no label; forward B none", true, 0x08000000, 0x08000000,
       {0xE7FE, 0xE7FF, 0x46C0},  // b .; b +2; (mov r8, r8)
       {}, {}, {}},
      {"BX r3 after MOV r3, lr is a return", true, 0x08000000, 0x08000000,
       {0x4673, 0xF000, 0xF800, 0x4718},  // mov r3, lr; bl; bx r3
       {}, {}, {0x08000006}},
      {"BX lr after a BL is not in the set", true, 0x08000000, 0x08000000,
       {0xF000, 0xF800, 0x4770}, {}, {}, {}},
      {"BX r0 right after POP {r0}", true, 0x08000000, 0x08000000,
       {0xBC01, 0x4700}, {}, {}, {0x08000002}},
      {"BX r0 after POP {r1} is not", true, 0x08000000, 0x08000000,
       {0xBC02, 0x4700}, {}, {}, {}},
      {"BX at the entry after a POP just before it", true, 0x08000000, 0x08000002,
       {0xBC01, 0x4700}, {}, {}, {0x08000002}},
      {"ARM conditional MOV r3, lr does not carry the mark", false, 0x08000000, 0x08000000,
       {0xB1A0300E, 0xE12FFF13}, {}, {}, {}},
      {"ARM MOV r3, lr then BX r3", false, 0x08000000, 0x08000000,
       {0xE1A0300E, 0xE12FFF13}, {}, {}, {0x08000004}},
      {"ARM load into r3 clears the mark", false, 0x08000000, 0x08000000,
       {0xE1A0300E, 0xE5913000, 0xE12FFF13}, {}, {}, {}},
      {"ARM BX r12 never written is not a return", false, 0x08000000, 0x08000000,
       {0xE12FFF1C}, {}, {}, {}},
  };
  for (const AnalysisCase& c : cases) {
    Image im;
    if (c.thumb) {
      std::vector<uint16_t> h(c.code.begin(), c.code.end());
      im = thumb_image(c.base, h);
    } else {
      im = arm_image(c.base, c.code);
    }
    const uint32_t end = c.base + static_cast<uint32_t>(im.bytes.size());
    const FoundFunction f = function_of(c.start, end, c.thumb, false);
    const armv4t::FunctionAnalysis a = armv4t::analyze_function(f, im.bytes.data(), im.bytes.size(), im.base);
    EXPECT_EQ(a.labels, armv4t::PcSet(c.labels.begin(), c.labels.end())) << c.what;
    EXPECT_EQ(a.idle_backedges, armv4t::PcSet(c.idle.begin(), c.idle.end())) << c.what;
    EXPECT_EQ(a.returns, armv4t::PcSet(c.returns.begin(), c.returns.end())) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Straight runs

std::string emit_runs(const FoundFunction& f, const Image& im, const armv4t::PcSet* immediates = nullptr) {
  return armv4t::emit_function(f, im.bytes.data(), im.bytes.size(), im.base, nullptr, immediates, nullptr, true);
}

// The frame's lines in the one-line forms the programs' code takes: the R15
// store, yield check and trace hook before an instruction become
// runtime_insn_begin, the R15 store and tick after it runtime_insn_end.
// (For texts without branch bodies, whose R15 stores before a tick would
// look alike.)
std::string one_line_frame(const std::string& text) {
  static const std::regex head(
      "    g_cpu\\.R\\[15\\] = (0x[0-9A-F]{8}u);\n    if \\(runtime_should_yield\\(\\)\\) return;\n"
      "    if \\(g_runtime_insn_trace\\) runtime_insn_fp\\(\\);\n");
  static const std::regex tail("    g_cpu\\.R\\[15\\] = (0x[0-9A-F]{8}u);\n    runtime_tick\\((_cyc_[0-9A-F]{8})\\);\n");
  const std::string begun = std::regex_replace(text, head, "    if (runtime_insn_begin($1)) return;\n");
  return std::regex_replace(begun, tail, "    runtime_insn_end($1, $2);\n");
}

// Accesses and store events through their out-of-line copies.
std::string cold(std::string text) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"bus_read_u", "runtime_cold_read_u"},
                                 {"bus_write_u", "runtime_cold_write_u"},
                                 {"runtime_trace_event(", "runtime_trace_event_cold("}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

TEST(EmitStraightRuns, FastCopyOfARunBeforeItsOrdinaryBlocks) {
  const std::vector<uint16_t> halves = {
      0x2001,  // 100: movs r0, #1
      0x1840,  // 102: adds r0, r0, r1
      0x4A01,  // 104: ldr r2, [pc, #4]
      0xBC02,  // 106: pop {r1}
      0x6003,  // 108: str r3, [r0]     (a store in cartridge code joins the run)
      0x4770,  // 10A: bx lr            (a return closes it)
  };
  const Image im = thumb_image(0x08000100, halves);
  const FoundFunction f = function_of(0x08000100, 0x0800010C, true, true);
  const std::string plain = emit(f, im);
  const std::string runs = emit_runs(f, im);

  // The copy stands right before the first instruction's head (the gate
  // it passes makes the yield check false), and the return closes it, going
  // on after the return's block (C_) where the return would. Without it the
  // text is the ordinary frame with its lines in their one-line forms; the
  // blocks of the run's instructions, which run only when the copy does
  // not, reach memory through the out-of-line copies, and the pop, which
  // the copy leaves to its ordinary block when its words are not plain
  // memory, has a label after its head.
  // A second copy of the run from its second instruction on follows, which
  // only the jumps from the later instructions' blocks reach.
  const std::string before = "    if (runtime_insn_begin(0x08000100u)) return;\n";
  const std::string open = "    if (runtime_run_begin(";
  const std::string close = "    goto C_0800010A;\n    }\n";
  const std::string second = "    if (0) {\n";
  const size_t at = runs.find(open);
  ASSERT_NE(at, std::string::npos);
  const size_t end_first = runs.find(close, at);
  ASSERT_NE(end_first, std::string::npos);
  ASSERT_EQ(runs.compare(end_first + close.size(), second.size(), second), 0);
  const size_t end = runs.find(close, end_first + close.size());
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(runs.compare(end + close.size(), before.size(), before), 0);
  const std::string copy = runs.substr(at, end_first + close.size() - at);
  const std::string again = runs.substr(end_first + close.size(), end - end_first - close.size());
  // Their frame lines are out of line too, but the head of the run's first
  // instruction, which runs before the copy begins.
  std::string ordinary = cold(one_line_frame(plain));
  // Before each later head, the gate for the rest of the run (its cycles
  // and accesses from there on, the return's included) leads back into the
  // second copy.
  const struct {
    const char* pc;
    const char* gate;
  } later[] = {{"0x08000102u", "    if (runtime_run_begin(9u, 3u)) goto R_08000102;\n"},
               {"0x08000104u", "    if (runtime_run_begin(8u, 3u)) goto R_08000104;\n"},
               {"0x08000106u", "    if (runtime_run_begin(6u, 2u)) goto R_08000106;\n"},
               {"0x08000108u", "    if (runtime_run_begin(4u, 1u)) goto R_08000108;\n"}};
  for (const auto& [pc, gate] : later) {
    const std::string head = std::string("    if (runtime_insn_begin(") + pc + ")) return;\n";
    ASSERT_NE(ordinary.find(head), std::string::npos) << pc;
    ordinary.replace(ordinary.find(head), head.size(),
                     gate + std::string("    if (runtime_cold_insn_begin(") + pc + ")) return;\n");
  }
  for (const char* pc : {"0x08000102u", "0x08000104u", "0x08000106u", "0x08000108u", "0x0800010Au"}) {
    const std::string tail = std::string("    runtime_insn_end(") + pc + ", ";
    ASSERT_NE(ordinary.find(tail), std::string::npos) << pc;
    ordinary.replace(ordinary.find(tail), tail.size(), std::string("    runtime_cold_insn_end(") + pc + ", ");
  }
  const std::string pop_head = "    if (runtime_cold_insn_begin(0x08000106u)) return;\n";
  ASSERT_NE(ordinary.find(pop_head), std::string::npos);
  ordinary.insert(ordinary.find(pop_head) + pop_head.size(), "B_08000106:;\n");
  const std::string fall = "    /* fall-through to 0x0800010C */\n";
  ASSERT_NE(ordinary.find(fall), std::string::npos);
  ordinary.insert(ordinary.find(fall), "C_0800010A:;\n");
  EXPECT_EQ(runs.substr(0, at) + runs.substr(end + close.size()), ordinary);

  // The second copy: the same instructions, each led by its R_ label, where
  // the registers and flags are loaded as the ordinary blocks left them and
  // the run's sum starts again (the run so far was charged out of line).
  const std::string loads =
      "    _reg0_08000102 = g_cpu.R[0];\n"
      "    _reg1_08000102 = g_cpu.R[1];\n"
      "    _reg2_08000102 = g_cpu.R[2];\n"
      "    _reg3_08000102 = g_cpu.R[3];\n"
      "    _reg13_08000102 = g_cpu.R[13];\n"
      "    _psr_08000102 = g_cpu.cpsr; _fn_08000102 = _psr_08000102; _fz_08000102 = ~_psr_08000102 & CPSR_Z_BIT; "
      "_fc_08000102 = (_psr_08000102 >> 29) & 1u; _fv_08000102 = (_psr_08000102 >> 28) & 1u;\n";
  size_t label_at = 0;
  for (const char* label : {"R_08000102", "R_08000104", "R_08000106", "R_08000108"}) {
    const std::string entry = std::string("    if (0) {\n") + label + ":\n" + loads +
                              "    _run_08000102 = 0u;\n    _brk_08000102 = 0u;\n    }\n    {\n";
    const size_t found = again.find(entry);
    EXPECT_NE(found, std::string::npos) << label;
    EXPECT_GT(found, label_at) << label;
    label_at = found;
    EXPECT_EQ(copy.find(label), std::string::npos) << label;
  }
  // Its reads set the whole access context after each label.
  EXPECT_NE(again.find("runtime_run_plain_read_cyc_u32(_brk_08000102, 0x08000104u, 1u, "), std::string::npos);
  EXPECT_NE(again.find("    runtime_run_end(_run_08000102 + _cyc_0800010A);\n"), std::string::npos);

  // Base cycles 1 + 1 + 2 + 2 + 1, and the return's 3; the load, the pop
  // and the store access memory once each. The registers the run names and
  // the CPSR are loaded into locals once.
  // The flags apart from the rest of the CPSR: N as bit 31 of a value, Z
  // as a value that is zero, C and V as 0 or 1.
  const std::string begin =
      "    if (runtime_run_begin(10u, 3u)) {\n"
      "    uint32_t _reg0_08000100;\n"
      "    uint32_t _reg1_08000100;\n"
      "    uint32_t _reg2_08000100;\n"
      "    uint32_t _reg3_08000100;\n"
      "    uint32_t _reg13_08000100;\n"
      "    uint32_t _psr_08000100, _fn_08000100, _fz_08000100, _fc_08000100, _fv_08000100;\n"
      "    uint32_t _lv_08000100;\n"
      "    _lv_08000100 = 0u;\n"
      "    _reg0_08000100 = g_cpu.R[0];\n"
      "    _reg1_08000100 = g_cpu.R[1];\n"
      "    _reg2_08000100 = g_cpu.R[2];\n"
      "    _reg3_08000100 = g_cpu.R[3];\n"
      "    _reg13_08000100 = g_cpu.R[13];\n"
      "    _psr_08000100 = g_cpu.cpsr; _fn_08000100 = _psr_08000100; _fz_08000100 = ~_psr_08000100 & CPSR_Z_BIT; "
      "_fc_08000100 = (_psr_08000100 >> 29) & 1u; _fv_08000100 = (_psr_08000100 >> 28) & 1u;\n"
      "    uint32_t _run_08000100;\n"
      "    _run_08000100 = 0u;\n"
      "    uint32_t _brk_08000100;\n"
      "    _brk_08000100 = 0u;\n"
      "    {\n";
  EXPECT_EQ(copy.substr(0, begin.size()), begin);
  // The flag setters write those values; the CPSR is put together only
  // where the run leaves or records it. A MOVS of an immediate keeps C, so
  // it sets N and Z only.
  EXPECT_NE(copy.find("    arm_run_set_nz(&_fn_08000100, &_fz_08000100, &_fc_08000100, &_fv_08000100, "
                      "_r_08000100);\n"),
            std::string::npos);
  EXPECT_NE(copy.find("    arm_run_set_nzcv_add(&_fn_08000100, &_fz_08000100, &_fc_08000100, &_fv_08000100, "
                      "_rn_08000102, _op2_08000102, _r_08000102);\n"),
            std::string::npos);
  // What the run has changed so far (registers, flags) goes back wherever it
  // leaves: at its end, after an access that left plain memory (R15 at the
  // next instruction, before the tick), and to the pop's ordinary block when
  // its word is not plain memory (R15 at the pop, the run so far charged,
  // nothing read yet).
  const std::string psr = "arm_run_psr(_psr_08000100, _fn_08000100, _fz_08000100, _fc_08000100, _fv_08000100)";
  const std::string back = "g_cpu.R[0] = _reg0_08000100; g_cpu.R[1] = _reg1_08000100; g_cpu.R[2] = _reg2_08000100; "
                           "g_cpu.R[13] = _reg13_08000100; g_cpu.cpsr = " + psr + "; ";
  // The return then runs on the CPU: it touches nothing but the CPU before
  // its tick, which charges the run and its own cycles as one add to the
  // clock; its closing tick is an add too.
  const std::string closer =
      "    uint32_t _cyc_0800010A = 1u;\n"
      "    _cyc_0800010A = 3u;\n"
      "    uint32_t _bxt_0800010A = g_cpu.R[14];\n"
      "    g_cpu.R[15] = _bxt_0800010A & ~1u;\n"
      "    if (_bxt_0800010A & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
      "    runtime_run_end(_run_08000100 + _cyc_0800010A);\n"
      "    if (runtime_call_should_return(g_cpu.R[15])) return;\n"
      "    runtime_dispatch_with_exchange(_bxt_0800010A);\n"
      "    return;\n"
      "    g_cpu.R[15] = 0x0800010Cu;\n"
      "    runtime_run_end(_cyc_0800010A);\n";
  const std::string tail = "    " + back + "g_cpu.R[15] = 0x0800010Au;\n" + closer + close;
  ASSERT_GE(copy.size(), tail.size());
  EXPECT_EQ(copy.substr(copy.size() - tail.size()), tail);
  const std::string after_load = "g_cpu.R[0] = _reg0_08000100; g_cpu.R[2] = _reg2_08000100; g_cpu.cpsr = " + psr + "; ";
  EXPECT_NE(copy.find("    if (_brk_08000100) { " + after_load +
                      "g_cpu.R[15] = 0x08000106u; runtime_tick(_cyc_08000104); goto L_08000106; }\n"),
            std::string::npos);
  // The pop's word is read whole through one test, which also adds its wait
  // cycles; the load and the store add theirs where they find their memory,
  // and ask runtime_mem_cycles first on the way out of plain memory.
  EXPECT_NE(copy.find("    const uint8_t* _blk_08000106 = runtime_run_block_read_cyc(0x08000106u, 1u, _a_08000106 & ~3u, "
                      "1u, _cyc_08000106);\n"
                      "    if (!_blk_08000106) { " + after_load +
                      "g_cpu.R[15] = 0x08000106u; runtime_run_end(_run_08000100); goto B_08000106; }\n"
                      "    _reg1_08000100 = runtime_run_block_word(_blk_08000106, 0u);\n"
                      "    _reg13_08000100 = _fb_08000106;\n"),
            std::string::npos);
  EXPECT_NE(copy.find("    if (_brk_08000100) { " + back +
                      "g_cpu.R[15] = 0x0800010Au; runtime_tick(_cyc_08000108); goto L_0800010A; }\n"),
            std::string::npos);
  // Before an access leaves plain memory the locals go back too, R15 at the
  // accessing instruction: the full routines see the CPU as it is.
  EXPECT_NE(copy.find("(runtime_run_plain_write_cyc_u32(_brk_08000100, _ea_08000108, _reg3_08000100, _cyc_08000108, 4u, "
                      "0u) ? (void)0 : (_cyc_08000108 += runtime_mem_cycles(_ea_08000108, 4u, 0u), "
                      "g_cpu.R[0] = _reg0_08000100, g_cpu.R[1] = _reg1_08000100, g_cpu.R[2] = _reg2_08000100, "
                      "g_cpu.R[13] = _reg13_08000100, g_cpu.cpsr = " + psr + ", g_cpu.R[15] = 0x08000108u, "
                      "runtime_run_write_rest_u32("),
            std::string::npos);
  EXPECT_NE(copy.find("(runtime_run_plain_read_cyc_u32(_brk_08000100, 0x08000104u, 1u, _ea_08000104 & ~3u, &_lv_08000100, "
                      "_cyc_08000104, 4u, 0u) ? _lv_08000100 : (_cyc_08000104 += runtime_mem_cycles(_ea_08000104, 4u, "
                      "0u), "),
            std::string::npos);
  EXPECT_EQ(copy.find("runtime_mem_cycles(") , copy.find("runtime_mem_cycles(_ea_08000104, 4u, 0u), "));
  EXPECT_EQ(copy.find("_cyc_08000108 += runtime_mem_cycles(_ea_08000108, 4u, 0u);"), std::string::npos);
  // Past the loads nothing reads a register the run keeps in a local, nor
  // the CPSR; the store's trace event takes r4, r5, r12 and r14, which the
  // run leaves alone, from the CPU.
  const std::string body = copy.substr(begin.size(), copy.size() - tail.size() - begin.size());
  for (size_t p = body.find("g_cpu."); p != std::string::npos; p = body.find("g_cpu.", p + 1)) {
    const size_t close_bracket = body.find_first_of("] ", p);
    const bool assigned = body.compare(body.find_first_of(" ", p), 3, " = ") == 0;
    const std::string name = body.substr(p, close_bracket + 1 - p);
    if (!assigned) {
      EXPECT_TRUE(name == "g_cpu.R[4]" || name == "g_cpu.R[5]" || name == "g_cpu.R[12]" || name == "g_cpu.R[14]")
          << name;
    }
  }
  EXPECT_NE(body.find("_reg3_08000100, 4u, " + psr + ", _reg0_08000100, _reg1_08000100, _reg2_08000100, "
                      "_reg3_08000100, g_cpu.R[4], g_cpu.R[5], g_cpu.R[12], _reg13_08000100, g_cpu.R[14])"),
            std::string::npos);
}

// Where a run leaves before it has written every flag, the CPSR it stores
// back takes the flags it has not written from the CPSR it loaded, so their
// locals need not be unpacked; a logical instruction whose shifter carry is
// C itself writes N and Z only.
TEST(EmitStraightRuns, FlagsNotYetWrittenComeFromTheLoadedCpsr) {
  const Image im = thumb_image(0x08000100, {0x2001 /* movs r0, #1 */, 0x400B /* ands r3, r1 */,
                                            0x4A01 /* ldr r2, [pc, #4] */, 0x0040 /* lsls r0, r0, #1 */,
                                            0x4A01 /* ldr r2, [pc, #4] */, 0x1840 /* adds r0, r0, r1 */,
                                            0x4A01 /* ldr r2, [pc, #4] */, 0x4770 /* bx lr */});
  const std::string runs = emit_runs(function_of(0x08000100, 0x08000110, true, true), im);
  const size_t at = runs.find("    if (runtime_run_begin(");
  ASSERT_NE(at, std::string::npos);
  const std::string copy = runs.substr(at, runs.find("    if (0) {\n", at) - at);
  const std::string flags = "_fn_08000100, _fz_08000100, _fc_08000100, _fv_08000100";
  const std::string refs = "&_fn_08000100, &_fz_08000100, &_fc_08000100, &_fv_08000100";
  EXPECT_NE(copy.find("    arm_run_set_nz(" + refs + ", _r_08000100);\n"), std::string::npos);
  EXPECT_NE(copy.find("    arm_run_set_nz(" + refs + ", _r_08000102);\n"), std::string::npos);
  EXPECT_NE(copy.find("    arm_run_set_nzc_logic(" + refs + ", _r_08000106, _co_08000106);\n"), std::string::npos);
  // After each load: N and Z written, then C too, then all four.
  const struct {
    const char* next;
    std::string psr;
  } leaves[] = {{"0x08000106u", "arm_run_psr_part(_psr_08000100, 0xC0000000u, " + flags + ")"},
                {"0x0800010Au", "arm_run_psr_part(_psr_08000100, 0xE0000000u, " + flags + ")"},
                {"0x0800010Eu", "arm_run_psr(_psr_08000100, " + flags + ")"}};
  for (const auto& [next, psr] : leaves) {
    const std::string leave = "g_cpu.cpsr = " + psr + "; g_cpu.R[15] = " + next + "; runtime_tick(";
    EXPECT_NE(copy.find(leave), std::string::npos) << next;
  }
}

TEST(EmitStraightRuns, RunsOfTwoOrMoreOutsideTheBiosWithStoresOnlyInCartridgeCode) {
  struct Case {
    const char* what;
    bool thumb;
    uint32_t base;
    std::vector<uint32_t> code;
    bool labels;
    const char* begin;  // the run's begin line, or null for none
  };
  const Case cases[] = {
      // Each return below closes its run: its 3 cycles count too.
      {"conditional ARM data processing", false, 0x08000000, {0x03A00001, 0x10800001, 0xE12FFF1E}, true,
       "    if (runtime_run_begin(5u, 0u)) {\n"},
      {"register-specified shift costs one more", false, 0x08000000, {0xE1A00110, 0xE2800001, 0xE12FFF1E}, true,
       "    if (runtime_run_begin(6u, 0u)) {\n"},
      {"a store between, in cartridge code", true, 0x08000100, {0x2001, 0x6003, 0x2102, 0x4770}, true,
       "    if (runtime_run_begin(6u, 1u)) {\n"},
      // The store stays out; the instruction after it and the return make a
      // run of their own.
      {"a store between, in RAM code", true, 0x03000100, {0x2001, 0x6003, 0x2102, 0x4770}, true,
       "    /* 03000104  03000104 T movs r1,#0x2 */\n    {\n    if (runtime_run_begin(4u, 0u)) {\n"},
      {"a push in cartridge code", true, 0x08000100, {0xB510, 0x2001, 0x4770}, true,
       "    if (runtime_run_begin(5u, 2u)) {\n"},
      {"a single instruction and its return", true, 0x08000100, {0x2001, 0x4770}, true,
       "    if (runtime_run_begin(4u, 0u)) {\n"},
      {"a single instruction before the last", true, 0x08000100, {0x4770, 0x2001}, true, nullptr},
      // mov r0, #1; bl 0x0800000C; bx lr: the call closes the run, which
      // goes on after the call's block when it comes back.
      {"an ARM call", false, 0x08000000, {0xE3A00001, 0xEB000000, 0xE12FFF1E}, true,
       "    runtime_run_call_push(0x08000008u, _run_08000000);\n    runtime_run_end(_run_08000000 + _cyc_08000004);\n"},
      // movs r0, #1; beq 0x106; movs r1, #2; bx lr: a branch not taken goes
      // on after its block.
      {"a forward branch", true, 0x08000100, {0x2001, 0xD000, 0x2102, 0x4770}, true,
       "    g_cpu.R[15] = 0x08000104u;\n    runtime_run_end(_cyc_08000102);\n    goto C_08000102;\n"},
      // movs r0, #0; adds r0, #1; cmp r0, #10; blt 0x102: the loop enters a
      // run of its own at its head, which its back-edge closes.
      {"a loop head ends the run before it", true, 0x08000100, {0x2000, 0x3001, 0x280A, 0xDBFC, 0x4770}, true,
       "L_08000102:\n    /* 08000102  08000102 T adds r0,r0,#0x1 */\n    {\n    if (runtime_run_begin(5u, 0u)) {\n"},
      // Its event in the copy makes no stop-switch test (the gate found the
      // switches clear).
      {"a back-edge's event in its run's copy", true, 0x08000100, {0x2000, 0x3001, 0x280A, 0xDBFC, 0x4770}, true,
       "        runtime_run_closer_event(RUNTIME_TRACE_BRANCH, 0x08000106u, 0x08000102u, 0u, 0u);\n"
       "        runtime_run_end(_cyc_08000106);\n"},
      {"BIOS code", true, 0x00000100, {0x2001, 0x2102, 0x4770}, true, nullptr},
      {"no resume labels", true, 0x08000100, {0x2001, 0x2102, 0x4770}, false, nullptr},
      {"a load into pc", false, 0x08000000, {0xE3A00001, 0xE591F000}, true, nullptr},
      {"a pop of pc", true, 0x08000100, {0x2001, 0xBD00}, true, nullptr},
      {"an MRS", false, 0x08000000, {0xE3A00001, 0xE10F1000}, true, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> halves;
    for (uint32_t x : c.code) halves.push_back(static_cast<uint16_t>(x));
    const Image im = c.thumb ? thumb_image(c.base, halves) : arm_image(c.base, c.code);
    const uint32_t end = c.base + static_cast<uint32_t>(c.code.size()) * (c.thumb ? 2u : 4u);
    const FoundFunction f = function_of(c.base, end, c.thumb, c.labels);
    const std::string text = emit_runs(f, im);
    const size_t at = text.find("runtime_run_begin(");
    if (c.begin) {
      EXPECT_NE(text.find(c.begin), std::string::npos) << c.what << "\n" << text;
    } else {
      EXPECT_EQ(at, std::string::npos) << c.what;
      EXPECT_EQ(text, one_line_frame(emit(f, im))) << c.what;
    }
  }
  // An immediate the runtime may replace is read through a hook: it ends
  // runs (the instruction after it and the return make the only one).
  const Image im = thumb_image(0x08000100, {0x2001, 0x2102, 0x2203, 0x4770});
  const FoundFunction f = function_of(0x08000100, 0x08000108, true, true);
  const armv4t::PcSet middle = {0x08000102};
  const std::string hooked = emit_runs(f, im, &middle);
  EXPECT_EQ(hooked.find("runtime_run_begin("), hooked.find("runtime_run_begin(4u, 0u)) {\n"));
  EXPECT_NE(hooked.find("    /* 08000104  08000104 T movs r2,#0x3 */\n    {\n    if (runtime_run_begin(4u, 0u)) {\n"),
            std::string::npos);
  EXPECT_NE(emit_runs(f, im).find("    if (runtime_run_begin(6u, 0u)) {\n"), std::string::npos);
}

// A Thumb BL pair whose target has a function is called by name in the
// programs' code, behind the two tests that keep dispatch's answer (the
// second half's own target, no force-interpret hook) and with dispatch's
// event; anywhere else the call dispatches.
// The first read every pass through a run's copy makes sets the bus's whole
// CPU context; the reads after it name only their PC. A read behind a
// condition does not count. A read whose next access, event or way out is
// another read that every pass makes leaves its PC to that one; a store
// between (which may start a DMA that reads the bus's PC) keeps it.
TEST(EmitStraightRuns, LaterReadsOfARunNameOnlyTheirPc) {
  struct Case {
    const char* what;
    Image im;
    bool thumb;
    std::vector<const char*> reads;  // heads of the reads, in order
  };
  const Case cases[] = {
      {"thumb loads",
       thumb_image(0x08000100, {0x6808 /* ldr r0, [r1] */, 0x684A /* ldr r2, [r1, #4] */,
                                0x784B /* ldrb r3, [r1, #1] */, 0x4770 /* bx lr */}),
       true,
       {"runtime_run_plain_read_pc_later_cyc_u32(_brk_08000100, 0x08000100u, 1u, ",
        "runtime_run_plain_read_quiet_cyc_u32(_brk_08000100, ",
        "runtime_run_plain_read_pc_cyc_u8(_brk_08000100, 0x08000104u, "}},
      {"arm load behind a condition",
       arm_image(0x08000100, {0x05910000 /* ldreq r0, [r1] */, 0xE5912000 /* ldr r2, [r1] */,
                              0xE5913000 /* ldr r3, [r1] */, 0xE12FFF1E /* bx lr */}),
       false,
       {"runtime_run_plain_read_pc_later_cyc_u32(_brk_08000100, 0x08000104u, 0u, ",
        "runtime_run_plain_read_pc_cyc_u32(_brk_08000100, 0x08000108u, "}},
      {"thumb store between two loads",
       thumb_image(0x08000100, {0x6808 /* ldr r0, [r1] */, 0x6010 /* str r0, [r2] */,
                                0x684B /* ldr r3, [r1, #4] */, 0x4770 /* bx lr */}),
       true,
       {"runtime_run_plain_read_cyc_u32(_brk_08000100, 0x08000100u, 1u, ",
        "runtime_run_plain_read_pc_cyc_u32(_brk_08000100, 0x08000104u, "}},
  };
  for (const Case& c : cases) {
    const FoundFunction f = function_of(0x08000100, 0x08000110 - (c.thumb ? 8 : 0), c.thumb, true);
    const std::string runs = emit_runs(f, c.im);
    ASSERT_NE(runs.find("    if (runtime_run_begin("), std::string::npos) << c.what;
    for (const char* head : c.reads) EXPECT_NE(runs.find(head), std::string::npos) << c.what << ": " << head;
    // The run's first read, conditional or not, sets the whole context.
    EXPECT_EQ(runs.find("runtime_run_plain_read_pc_cyc_u32(_brk_08000100, 0x08000100u"), std::string::npos) << c.what;
  }
}

// A run's single access takes in its instruction's cycle line: the plain
// access adds the wait cycles where it finds its memory, and the way out of
// plain memory asks for them first. An access on a conditional line keeps
// its line (LDRSH reads a byte or a halfword). A block store's events and
// words are one call, which the block's one test of plain memory precedes.
TEST(EmitStraightRuns, AccessesTakeInTheirCycleLines) {
  struct Case {
    const char* what;
    uint16_t insn;
    std::vector<const char*> has, lacks;
  };
  const Case cases[] = {
      {"ldrh r0, [r1]",
       0x8808,
       {"(runtime_run_plain_read_cyc_u16(_brk_08000100, 0x08000100u, 1u, _ea_08000100 & ~1u, &_lv_08000100, "
        "_cyc_08000100, 2u, 0u) ? _lv_08000100 : (_cyc_08000100 += runtime_mem_cycles(_ea_08000100, 2u, 0u), "},
       {"    _cyc_08000100 += runtime_mem_cycles("}},
      {"strb r0, [r1]",
       0x7008,
       {"(runtime_run_plain_write_cyc_u8(_brk_08000100, _ea_08000100, (uint8_t)(_reg0_08000100 & 0xFFu), "
        "_cyc_08000100, 1u, 0u) ? (void)0 : (_cyc_08000100 += runtime_mem_cycles(_ea_08000100, 1u, 0u), "},
       {"    _cyc_08000100 += runtime_mem_cycles("}},
      {"ldrsh r0, [r1, r2]",
       0x5E88,
       {"    _cyc_08000100 += runtime_mem_cycles(_ea_08000100, 2u, 0u);\n",
        "(runtime_run_plain_read_u8(_brk_08000100, 0x08000100u, 1u, _ea_08000100, &_lv_08000100) ? "},
       {"_cyc_u"}},
      {"push {r4, r5, lr}",
       0xB530,
       {"    uint8_t* _blk_08000100 = runtime_run_block_write_cyc(_a_08000100 & ~3u, 3u, _cyc_08000100);\n",
        "    runtime_run_block_store_events(_run_08000100, RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a_08000100 & ~3u, "
        "_blk_08000100, _psr_08000100, _reg0_08000100, g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], _reg4_08000100, "
        "_reg5_08000100, g_cpu.R[12], _reg13_08000100, _reg14_08000100, _reg4_08000100, _reg5_08000100, "
        "_reg14_08000100);\n"},
       {"runtime_mem_cycles(", "runtime_run_trace_event_regs(", "runtime_run_block_store("}},
      {"push {r4}: one word keeps its event",
       0xB410,
       {"    runtime_run_trace_event_regs(_run_08000100, RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a_08000100 & ~3u, "
        "_reg4_08000100, 4u, ",
        "    runtime_run_block_store(_blk_08000100, 0u, _reg4_08000100);\n"},
       {"runtime_run_block_store_events("}},
  };
  for (const Case& c : cases) {
    // The access, movs r0, #1 and the return.
    const Image im = thumb_image(0x08000100, {c.insn, 0x2001, 0x4770});
    const FoundFunction f = function_of(0x08000100, 0x08000106, true, true);
    const std::string runs = emit_runs(f, im);
    const size_t at = runs.find("    if (runtime_run_begin(");
    ASSERT_NE(at, std::string::npos) << c.what;
    const std::string copy = runs.substr(at, runs.find("    goto C_08000104;\n", at) - at);
    for (const char* text : c.has) EXPECT_NE(copy.find(text), std::string::npos) << c.what << ": " << text << "\n" << copy;
    for (const char* text : c.lacks) EXPECT_EQ(copy.find(text), std::string::npos) << c.what << ": " << text;
  }
}

TEST(EmitStraightRuns, ThumbCallPairByNameWithDispatchsEvent) {
  // 100: bl 0x200 (halves F000 F87E); 104: bx lr
  const std::vector<uint16_t> halves = {0xF000, 0xF87E, 0x4770};
  const std::string by_name =
      "    if (_blt_%08X == 0x%08Xu && !g_runtime_force_interp_hook) { runtime_trace_event(RUNTIME_TRACE_DISPATCH, "
      "0x%08Xu, 0x%08Xu, 0u, 0u); gf_callee(); } else runtime_dispatch(_blt_%08X);\n";
  struct Case {
    const char* what;
    uint32_t base;
    uint32_t start;  // the function's entry: the first half, or the second alone
    bool runs;       // the programs' code, or the literal text
    bool named;      // the target has a function
    bool calls;      // called by name
  };
  const Case cases[] = {
      {"cartridge code", 0x08000100, 0x08000100, true, true, true},
      {"no function at the target", 0x08000100, 0x08000100, true, false, false},
      {"the literal text", 0x08000100, 0x08000100, false, true, false},
      {"an entry at the second half", 0x08000100, 0x08000102, true, true, false},
      {"work RAM code", 0x02000100, 0x02000100, true, true, false},
  };
  for (const Case& c : cases) {
    const Image im = thumb_image(c.base, halves);
    FoundFunction f = function_of(c.start, c.base + 6, true, true);
    f.image_address = c.start;
    const uint32_t target = c.base + 0x100;
    armv4t::FunctionNameMap names;
    if (c.named) names[armv4t::function_key(target, true)] = "gf_callee";
    const std::string text =
        armv4t::emit_function(f, im.bytes.data(), im.bytes.size(), im.base, &names, nullptr, nullptr, c.runs);
    char line[512];
    std::snprintf(line, sizeof line, by_name.c_str(), c.base + 2, target, target, target, c.base + 2);
    EXPECT_EQ(text.find(line) != std::string::npos, c.calls) << c.what << "\n" << text;
    EXPECT_EQ(text.find("gf_callee") != std::string::npos, c.calls) << c.what;
    // In the run's copy, which the call closes, dispatch's event makes no
    // stop-switch test; the ordinary block's keeps it.
    std::string in_copy = line;
    in_copy.replace(in_copy.find("runtime_trace_event("), 20, "runtime_run_closer_event(");
    EXPECT_EQ(text.find(in_copy) != std::string::npos, c.calls) << c.what;
    EXPECT_NE(text.find(c.calls ? "} else runtime_dispatch(_blt_" : "    runtime_dispatch(_blt_"), std::string::npos)
        << c.what;
    // The run's cycles go on the clock with the call's, after its push,
    // which records the clock with them (runtime_run_call_push).
    char push[128], charge[128], run_end[64];
    std::snprintf(push, sizeof push, "    runtime_run_call_push(0x%08Xu, _run_%08X);\n", c.base + 4, c.base);
    std::snprintf(charge, sizeof charge, "    runtime_run_end(_run_%08X + _cyc_%08X);\n", c.base, c.base + 2);
    std::snprintf(run_end, sizeof run_end, "    runtime_run_end(_run_%08X);\n", c.base);
    const bool run = c.runs && c.start == c.base;
    EXPECT_EQ(text.find(push) != std::string::npos, run) << c.what;
    EXPECT_EQ(text.find(push) < text.find(charge) && text.find(charge) != std::string::npos, run) << c.what;
    EXPECT_EQ(text.find(run_end), std::string::npos) << c.what;
  }
}

}  // namespace
