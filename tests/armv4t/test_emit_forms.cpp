// Golden text of the instruction and memory-access forms: the two worked
// examples inside their whole block, then one row per case family. Expected
// lines are written out by hand from what each form must say; "@" stands for
// the instruction's "_%08X" suffix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/emit_forms.h"
#include "armv4t/emitter.h"

namespace {

using armv4t::DecodedInsn;

// Condition text for "the current mode has a saved status register". The low five bits of the CPSR
// select the mode; 0x10 is User and 0x1F is System, and neither owns an SPSR. Rows that write the
// PC with S set, load the PC with ^, or use the P form of a test expect this guard before anything
// reads the SPSR. The outer parentheses belong to the text, since the rows wrap it again in "if
// (...)".
const std::string kModeTest = "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

// Turns the shorthand lines of a row into the exact text the emitter must produce: each line gets
// the indent in front, a newline behind, and each "@" replaced by the suffix for pc. With pc
// 0x08000100 the line "_r@ = _op2@;" becomes "    _r_08000100 = _op2_08000100;". An empty list
// gives an empty string. The default indent has to stay equal to the one lower() passes to the
// emitters, because the comparison is character for character.
std::string body(const std::vector<std::string>& lines, uint32_t pc, const std::string& indent = "    ") {
  const std::string sfx = armv4t::pc_suffix(pc);
  std::string out;
  for (const std::string& line : lines) {
    std::string l = line;
    // The search resumes behind the inserted suffix, not at the start of the line, so a
    // replacement is never scanned again and the loop ends after one pass. A line without "@" is
    // left as it stands.
    for (size_t at = l.find('@'); at != std::string::npos; at = l.find('@', at + sfx.size())) l.replace(at, 1, sfx);
    out += indent + l + "\n";
  }
  return out;
}

// The lowering's own text for one instruction, with a plain 4-blank indent.
std::string lower(const DecodedInsn& d, const armv4t::PcSet* alu_sites = nullptr) {
  std::string out;
  armv4t::EmitContext ctx;
  // Null by default, which means no instruction takes its immediate from the runtime.
  // ImmediateOverrideSite passes a set here to switch that form on for chosen addresses.
  ctx.alu_immediate_pcs = alu_sites;
  const std::string in = "    ";
  bool ok = false;
  // Picks the lowering function by operation kind, so a test can compare one instruction's
  // statements without the block around them. The fragment therefore uses the cycle variable
  // without declaring it; the declaration belongs to the block text that block_body() strips off.
  switch (d.op) {
    case armv4t::Op::LDR: case armv4t::Op::STR: case armv4t::Op::LDRB: case armv4t::Op::STRB:
    case armv4t::Op::LDRH: case armv4t::Op::STRH: case armv4t::Op::LDRSB: case armv4t::Op::LDRSH:
      ok = armv4t::emit_load_store(out, d, in);
      break;
    case armv4t::Op::LDM: case armv4t::Op::STM: ok = armv4t::emit_block_transfer(out, d, in); break;
    case armv4t::Op::SWP: case armv4t::Op::SWPB: ok = armv4t::emit_swap(out, d, in); break;
    case armv4t::Op::MUL: case armv4t::Op::MLA: case armv4t::Op::UMULL: case armv4t::Op::UMLAL:
    case armv4t::Op::SMULL: case armv4t::Op::SMLAL:
      ok = armv4t::emit_multiply(out, d, in);
      break;
    case armv4t::Op::SWI: ok = armv4t::emit_swi(out, d, in); break;
    case armv4t::Op::MRS: case armv4t::Op::MSR: ok = armv4t::emit_psr_transfer(out, d, in); break;
    // Whatever is not listed above is treated as data processing. A kind that no function handles,
    // such as a branch, ends up here too and shows itself by a false result.
    default: ok = armv4t::emit_data_processing(out, d, ctx, in); break;
  }
  // A non-fatal check: when a function declines the instruction the test is marked failed, but the
  // text gathered so far is still returned, so the caller's comparison prints it as well.
  EXPECT_TRUE(ok);
  return out;
}

// The text between the block's cycle declaration and its closing PC store.
std::string block_body(const DecodedInsn& d) {
  // Goes through the whole-instruction entry point with a default context, in contrast to lower(),
  // which calls the single lowering functions directly.
  const std::string block = armv4t::emit_instruction(d, armv4t::EmitContext{}, nullptr);
  // The opening marker includes its newline, so the text cut out later begins exactly at the next
  // line's indent.
  const std::string open = "    uint32_t " + armv4t::cycle_var_name(d.pc) + " = 1u;\n";
  // The fall-through ending: store the address of the next instruction, then charge the cycles.
  // The step is 2 bytes in Thumb state and 4 in ARM state, so Thumb code at 0x03005C52 must close
  // with 0x03005C54. Instructions that leave the block by a branch are tested through lower()
  // instead, since their own text ends in a return.
  const std::string close = "    g_cpu.R[15] = " + armv4t::hex_literal(d.pc + (d.thumb ? 2u : 4u)) + ";\n" +
                            "    runtime_tick(" + armv4t::cycle_var_name(d.pc) + ");\n";
  const size_t a = block.find(open);
  // Searched from the back because the marker has to be the very last thing in the block.
  const size_t b = block.rfind(close);
  EXPECT_NE(a, std::string::npos) << block;
  // Proves that nothing follows the closing lines. If the marker is missing, b is npos and the
  // unsigned sum wraps around to close.size() - 1, which does not match the length of a complete
  // block.
  EXPECT_EQ(b + close.size(), block.size()) << block;
  // The expectations above do not stop the function, and substr() throws when its start lies past
  // the end. Returning the whole block keeps the test running and puts the full text into the
  // failure message.
  if (a == std::string::npos || b == std::string::npos) return block;
  // The length is the distance from the end of the opening marker to the start of the closing one,
  // so neither marker is part of the result.
  return block.substr(a + open.size(), b - a - open.size());
}

// Follows a shift by immediate through the complete block. The carry is the last bit shifted out,
// which for a right shift by 16 is bit 15 of the source. With r0 = 0x80018000 the emitted code
// gives _op2 = 0xFFFF8001, because the signed shift copies the sign bit downwards, and _co = 1.
TEST(EmitForms, WorkedExampleAsrs) {
  const DecodedInsn d = armv4t::decode_thumb(0x1402, 0x03005C52);  // ASRS r2, r0, #16
  // The first expected line sets the cycle count again although its declaration already gave it a
  // value. That assignment is part of the instruction's own text, so block_body() keeps it and it
  // must be listed here.
  EXPECT_EQ(block_body(d), body({"_cyc@ = 1u;", "uint32_t _rm@ = g_cpu.R[0];", "uint32_t _op2@;", "uint32_t _co@;",
                                 "_op2@ = (uint32_t)((int32_t)_rm@ >> 16);", "_co@ = (_rm@ >> 15) & 1u;",
                                 "uint32_t _r@;", "_r@ = _op2@;", "arm_set_nzc_logic(_r@, _co@);",
                                 "g_cpu.R[2] = _r@;"},
                                0x03005C52));
}

// Follows a halfword load whose destination is also its base register. The base is copied into a
// local before anything else, so the final write to r0 cannot disturb the address. The
// three-bit-position-scaled offset field holds 3, which stands for 6 bytes.
TEST(EmitForms, WorkedExampleLdrh) {
  const DecodedInsn d = armv4t::decode_thumb(0x88C0, 0x03005D14);  // LDRH r0, [r0, #6]
  // An odd address reads the aligned halfword and rotates it by 8 bits. With r0 = 0x02000001 the
  // address is 0x02000007, the bus is read at 0x02000006, and a halfword of 0x1234 becomes
  // 0x34000012 in r0. The post-index address is expected even though this form has no writeback,
  // as the address lines come out the same way for each addressing mode.
  EXPECT_EQ(block_body(d),
            body({"_cyc@ = 2u;", "uint32_t _base@ = g_cpu.R[0];", "uint32_t _off@;", "_off@ = 0x00000006u;",
                  "uint32_t _ea@ = _base@ + _off@;", "uint32_t _post@ = _base@ + _off@;",
                  "_cyc@ += runtime_mem_cycles(_ea@, 2u, 0u);", "uint32_t _v@;",
                  "{ uint32_t _h = bus_read_u16(_ea@ & ~1u); if (_ea@ & 1u) _v@ = ((_h >> 8) | (_h << 24)); else "
                  "_v@ = _h; }",
                  "g_cpu.R[0] = _v@;"},
                  0x03005D14));
}

// One golden case: an encoded instruction and the statements it must turn into. GoldenRows decodes
// the bits, lowers the result and compares the text with the expanded lines.
struct Row {
  const char* what;
  // Selects the decoder and also the address the instruction is placed at, so it decides which PC
  // constants appear in the expected lines.
  bool thumb;
  // Holds either instruction width; for Thumb rows the value is cut to 16 bits before decoding.
  uint32_t bits;
  // In emission order and without indent, ready for body(). Order matters, as the text is compared
  // as one string.
  std::vector<std::string> lines;
};

// Address of the ARM cases, from which the constants in the rows follow. Reading r15 gives the
// address plus 8, here 0x08000108. With a register shift amount, or when r15 is stored to memory,
// the value is plus 12, here 0x0800010C. SWI stores the address of the next instruction,
// 0x08000104. Changing this value means changing those literals by hand.
const uint32_t kArmPc = 0x08000100;
// Address of the Thumb cases. Reading r15 gives the address plus 4, here 0x03005C04, and
// PC-relative forms also mask it to a word boundary. This address is already word aligned, so the
// mask leaves the value alone but still has to appear in the text.
const uint32_t kThumbPc = 0x03005C00;

// The final branch of the register-shift chain is padded with blanks in front of its brace. The
// comparison counts every blank, so the width is built from a number rather than typed out in each
// row.
const std::string kElse32 = "else" + std::string(32, ' ');

// Concatenates two line lists so that rows can share common parts. The first list is taken by
// value and extended, which leaves shared lists such as kRegOperand untouched; nested calls build
// the text from the innermost list outwards.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Declarations that follow the copy of the source register in each register operand. They carry no
// initial value, since every shift form assigns both the operand and the carry afterwards.
// Immediate operands need neither, so their rows go without these lines.
const std::vector<std::string> kRegOperand = {"uint32_t _op2@;", "uint32_t _co@;"};

// Builds the table, one group for each case family. The shift rows pin down encodings where an
// amount field of 0 has a special meaning: LSR and ASR then shift by 32, and ROR becomes RRX,
// which pulls the carry into bit 31. They also fix where the carry comes from, for example bit 27
// for LSL #5, because 32 - 5 = 27. The function is called once by GoldenRows, and the order of the
// rows has no influence on the outcome.
std::vector<Row> rows() {
  // Shared by the MOVS pc form. In a mode with an SPSR the cycles are charged first, then the
  // runtime performs the exception return and the function ends. This must stand before the flag
  // call: the return replaces the whole CPSR, so flags from the result would be lost work there.
  // In User and System mode the condition fails and the code goes on to set flags and branch like
  // an ordinary jump.
  const std::vector<std::string> exception_return = {"if (" + kModeTest + ") {", "    runtime_tick(_cyc@);",
                                                     "    runtime_exception_return(_r@);", "    return;", "}"};
  // Many rows fix what happens when registers overlap. LDR r0, [r0], #4 expects the writeback
  // under "0u != 0u", which is false, so the loaded value wins. STR r0, [r0, #4]! stores the old
  // r0 and updates it afterwards. STMIA r1!, {r0, r1} stores the final base for r1, as r1 is not
  // the first register in the list, and LDMIA r0!, {r0, r1} has no writeback. An empty register
  // list transfers only the PC and moves the base by 0x40. Jumps through lr and PC loads from the
  // stack by block transfer first ask whether to return to the caller.
  return {
      // Shifter operand, immediate amounts.
      {"LSLS #5", false, 0xE1B01282,
       {"uint32_t _rm@ = g_cpu.R[2];", "uint32_t _op2@;", "uint32_t _co@;", "_op2@ = _rm@ << 5;",
        "_co@ = (_rm@ >> 27) & 1u;", "uint32_t _r@;", "_r@ = _op2@;", "arm_set_nzc_logic(_r@, _co@);",
        "g_cpu.R[1] = _r@;"}},
      {"LSR #32", false, 0xE1A01022,
       join(join({"uint32_t _rm@ = g_cpu.R[2];"}, kRegOperand),
            {"_op2@ = 0u;", "_co@ = (_rm@ >> 31) & 1u;", "uint32_t _r@;", "_r@ = _op2@;", "g_cpu.R[1] = _r@;"})},
      {"ASR #32", false, 0xE1A00041,
       join(join({"uint32_t _rm@ = g_cpu.R[1];"}, kRegOperand),
            {"_op2@ = (_rm@ & 0x80000000u) ? 0xFFFFFFFFu : 0u;", "_co@ = (_rm@ >> 31) & 1u;", "uint32_t _r@;",
             "_r@ = _op2@;", "g_cpu.R[0] = _r@;"})},
      {"ROR #8", false, 0xE1A00461,
       join(join({"uint32_t _rm@ = g_cpu.R[1];"}, kRegOperand),
            {"_op2@ = (_rm@ >> 8) | (_rm@ << 24);", "_co@ = (_op2@ >> 31) & 1u;", "uint32_t _r@;", "_r@ = _op2@;",
             "g_cpu.R[0] = _r@;"})},
      {"RRX with S", false, 0xE1B00061,
       join(join({"uint32_t _rm@ = g_cpu.R[1];"}, kRegOperand),
            {"_op2@ = (_rm@ >> 1) | (cpsr_c() << 31);", "_co@ = _rm@ & 1u;", "uint32_t _r@;", "_r@ = _op2@;",
             "arm_set_nzc_logic(_r@, _co@);", "g_cpu.R[0] = _r@;"})},
      // Register amount, with r15 read one stage further on in ARM state.
      {"ADDS r0, pc, pc, LSL r2", false, 0xE09F021F,
       join(join({"uint32_t _rm@ = 0x0800010Cu;"}, kRegOperand),
            {"uint32_t _cnt@ = (g_cpu.R[2]) & 0xFFu;", "if (_cnt@ == 0)      { _op2@ = _rm@; _co@ = cpsr_c(); }",
             "else if (_cnt@ < 32) { _op2@ = _rm@ << _cnt@; _co@ = (_rm@ >> (32u - _cnt@)) & 1u; }",
             "else if (_cnt@ == 32){ _op2@ = 0u; _co@ = _rm@ & 1u; }", kElse32 + "{ _op2@ = 0u; _co@ = 0u; }",
             "uint32_t _rn@ = 0x0800010Cu;", "uint32_t _r@;", "_r@ = _rn@ + _op2@;",
             "arm_set_nzcv_add(_rn@, _op2@, _r@);", "g_cpu.R[0] = _r@;"})},
      {"RORS by register", false, 0xE1B00271,
       join(join({"uint32_t _rm@ = g_cpu.R[1];"}, kRegOperand),
            {"uint32_t _cnt@ = (g_cpu.R[2]) & 0xFFu;", "if (_cnt@ == 0)      { _op2@ = _rm@; _co@ = cpsr_c(); }",
             "else { uint32_t _n = _cnt@ & 31u; if (_n == 0) { _op2@ = _rm@; _co@ = (_rm@ >> 31) & 1u; } else { "
             "_op2@ = (_rm@ >> _n) | (_rm@ << (32u - _n)); _co@ = (_op2@ >> 31) & 1u; } }",
             "uint32_t _r@;", "_r@ = _op2@;", "arm_set_nzc_logic(_r@, _co@);", "g_cpu.R[0] = _r@;"})},
      {"Thumb LSR by register", true, 0x40C8,  // LSRS r0, r1
       join(join({"uint32_t _rm@ = g_cpu.R[0];"}, kRegOperand),
            {"uint32_t _cnt@ = (g_cpu.R[1]) & 0xFFu;", "if (_cnt@ == 0)      { _op2@ = _rm@; _co@ = cpsr_c(); }",
             "else if (_cnt@ < 32) { _op2@ = _rm@ >> _cnt@; _co@ = (_rm@ >> (_cnt@ - 1u)) & 1u; }",
             "else if (_cnt@ == 32){ _op2@ = 0u; _co@ = (_rm@ >> 31) & 1u; }", kElse32 + "{ _op2@ = 0u; _co@ = 0u; }",
             "uint32_t _r@;", "_r@ = _op2@;", "arm_set_nzc_logic(_r@, _co@);", "g_cpu.R[0] = _r@;"})},
      {"Thumb ASR by register", true, 0x4108,  // ASRS r0, r1
       join(join({"uint32_t _rm@ = g_cpu.R[0];"}, kRegOperand),
            {"uint32_t _cnt@ = (g_cpu.R[1]) & 0xFFu;", "if (_cnt@ == 0)      { _op2@ = _rm@; _co@ = cpsr_c(); }",
             "else if (_cnt@ < 32) { _op2@ = (uint32_t)((int32_t)_rm@ >> _cnt@); _co@ = (_rm@ >> (_cnt@ - 1u)) & 1u; }",
             kElse32 + "{ _op2@ = (_rm@ & 0x80000000u) ? 0xFFFFFFFFu : 0u; _co@ = (_rm@ >> 31) & 1u; }",
             "uint32_t _r@;", "_r@ = _op2@;", "arm_set_nzc_logic(_r@, _co@);", "g_cpu.R[0] = _r@;"})},
      // Immediates: a rotated one carries its bit 31, an unrotated one keeps C.
      {"ANDS rotated immediate", false, 0xE211020F,
       {"uint32_t _rn@ = g_cpu.R[1];", "uint32_t _r@;", "_r@ = _rn@ & 0xF0000000u;", "arm_set_nzc_logic(_r@, 1u);",
        "g_cpu.R[0] = _r@;"}},
      {"MOVS r7, #6 keeps C", true, 0x2706,
       {"uint32_t _r@;", "_r@ = 0x00000006u;", "arm_set_nzc_logic(_r@, cpsr_c());", "g_cpu.R[7] = _r@;"}},
      {"Thumb ADD r0, pc, #8", true, 0xA002,
       {"uint32_t _rn@ = 0x03005C04u & ~3u;", "uint32_t _r@;", "_r@ = _rn@ + 0x00000008u;", "g_cpu.R[0] = _r@;"}},
      {"Thumb NEG", true, 0x4248,
       {"uint32_t _rn@ = g_cpu.R[1];", "uint32_t _r@;", "_r@ = 0x00000000u - _rn@;",
        "arm_set_nzcv_sub(0x00000000u, _rn@, _r@);", "g_cpu.R[0] = _r@;"}},
      // The arithmetic kinds with their carry use.
      {"ADCS", false, 0xE0B10002,
       join(join({"uint32_t _rm@ = g_cpu.R[2];"}, kRegOperand),
            {"_op2@ = _rm@;", "_co@ = cpsr_c();", "uint32_t _rn@ = g_cpu.R[1];", "uint32_t _r@;",
             "_r@ = _rn@ + _op2@ + cpsr_c();", "arm_set_nzcv_adc(_rn@, _op2@, cpsr_c(), _r@);", "g_cpu.R[0] = _r@;"})},
      {"RSCS", false, 0xE0F10002,
       join(join({"uint32_t _rm@ = g_cpu.R[2];"}, kRegOperand),
            {"_op2@ = _rm@;", "_co@ = cpsr_c();", "uint32_t _rn@ = g_cpu.R[1];", "uint32_t _r@;",
             "_r@ = _op2@ - _rn@ - (1u - cpsr_c());", "arm_set_nzcv_sbc(_op2@, _rn@, cpsr_c(), _r@);",
             "g_cpu.R[0] = _r@;"})},
      {"BICS", false, 0xE3D100FF,
       {"uint32_t _rn@ = g_cpu.R[1];", "uint32_t _r@;", "_r@ = _rn@ & ~(0x000000FFu);",
        "arm_set_nzc_logic(_r@, cpsr_c());", "g_cpu.R[0] = _r@;"}},
      // Writes to the PC.
      {"MOVS pc, lr", false, 0xE1B0F00E,
       join(join(join({"uint32_t _rm@ = g_cpu.R[14];"}, kRegOperand),
                 {"_op2@ = _rm@;", "_co@ = cpsr_c();", "uint32_t _r@;", "_r@ = _op2@;"}),
            join(exception_return,
                 {"arm_set_nzc_logic(_r@, _co@);", "uint32_t _pc@ = _r@ & ~3u;", "g_cpu.R[15] = _pc@;",
                  "runtime_tick(_cyc@);", "if (runtime_call_should_return(_pc@)) return;", "runtime_dispatch(_pc@);",
                  "return;"}))},
      {"ADD pc, pc, r1, LSL #2", false, 0xE08FF101,
       join(join({"uint32_t _rm@ = g_cpu.R[1];"}, kRegOperand),
            {"_op2@ = _rm@ << 2;", "_co@ = (_rm@ >> 30) & 1u;", "uint32_t _rn@ = 0x08000108u;", "uint32_t _r@;",
             "_r@ = _rn@ + _op2@;", "uint32_t _pc@ = _r@ & ~3u;", "g_cpu.R[15] = _pc@;", "runtime_tick(_cyc@);",
             "runtime_dispatch(_pc@);", "return;"})},
      {"Thumb MOV pc, lr", true, 0x46F7,
       join(join({"uint32_t _rm@ = g_cpu.R[14];"}, kRegOperand),
            {"_op2@ = _rm@;", "_co@ = cpsr_c();", "uint32_t _r@;", "_r@ = _op2@;", "uint32_t _pc@ = _r@ & ~1u;",
             "g_cpu.R[15] = _pc@;", "runtime_tick(_cyc@);", "if (runtime_call_should_return(_pc@)) return;",
             "runtime_dispatch(_pc@);", "return;"})},
      {"TEQP", false, 0xE131F002,
       join(join({"uint32_t _rm@ = g_cpu.R[2];"}, kRegOperand),
            {"_op2@ = _rm@;", "_co@ = cpsr_c();", "uint32_t _rn@ = g_cpu.R[1];", "uint32_t _r@;", "_r@ = _rn@ ^ _op2@;",
             "arm_set_nzc_logic(_r@, _co@);", "if (" + kModeTest + ") {", "    runtime_restore_cpsr_from_spsr();",
             "}"})},
      // PSR transfers and SWI.
      {"MRS spsr", false, 0xE14F3000, {"g_cpu.R[3] = runtime_mrs_spsr();"}},
      {"MSR cpsr_fc, r3", false, 0xE129F003,
       {"uint32_t _msrv@;", "_msrv@ = g_cpu.R[3];", "runtime_msr_cpsr(_msrv@, 9u);"}},
      {"MSR spsr_f, #imm", false, 0xE368F20F,
       {"uint32_t _msrv@;", "_msrv@ = 0xF0000000u;", "runtime_msr_spsr(_msrv@, 8u);"}},
      {"SWI", false, 0xEF123456, {"g_cpu.R[15] = 0x08000104u;", "runtime_swi(0x00123456u);", "return;"}},
      {"Thumb SWI", true, 0xDF05, {"g_cpu.R[15] = 0x03005C02u;", "runtime_swi(0x00000005u);", "return;"}},
      // Single loads and stores.
      {"LDR r1, [r2, -r3, ROR #4]!", false, 0xE7321263,
       {"uint32_t _base@ = g_cpu.R[2];", "uint32_t _off@;", "uint32_t _morm@ = g_cpu.R[3];",
        "_off@ = (_morm@ >> 4) | (_morm@ << 28);", "uint32_t _ea@ = _base@ - _off@;",
        "uint32_t _post@ = _base@ - _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);", "uint32_t _v@;",
        "{ uint32_t _w = bus_read_u32(_ea@ & ~3u); uint32_t _rot = (_ea@ & 3u) * 8u; _v@ = (_rot == 0u) ? _w : ((_w "
        ">> _rot) | (_w << (32u - _rot))); }",
        "if (2u != 1u) g_cpu.R[2] = _ea@;", "g_cpu.R[1] = _v@;"}},
      {"LDRB r1, [r2, r3, ASR #32]", false, 0xE7D21043,
       {"uint32_t _base@ = g_cpu.R[2];", "uint32_t _off@;", "uint32_t _morm@ = g_cpu.R[3];",
        "_off@ = (_morm@ & 0x80000000u) ? 0xFFFFFFFFu : 0u;", "uint32_t _ea@ = _base@ + _off@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 1u, 0u);", "uint32_t _v@;",
        "_v@ = bus_read_u8(_ea@);", "g_cpu.R[1] = _v@;"}},
      {"LDR r0, [r0], #4", false, 0xE4900004,
       {"uint32_t _base@ = g_cpu.R[0];", "uint32_t _off@;", "_off@ = 0x00000004u;", "uint32_t _ea@ = _base@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);", "uint32_t _v@;",
        "{ uint32_t _w = bus_read_u32(_ea@ & ~3u); uint32_t _rot = (_ea@ & 3u) * 8u; _v@ = (_rot == 0u) ? _w : ((_w "
        ">> _rot) | (_w << (32u - _rot))); }",
        "if (0u != 0u) g_cpu.R[0] = _post@;", "g_cpu.R[0] = _v@;"}},
      {"STR r0, [r0, #4]!", false, 0xE5A00004,
       {"uint32_t _base@ = g_cpu.R[0];", "uint32_t _off@;", "_off@ = 0x00000004u;", "uint32_t _ea@ = _base@ + _off@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea@ & ~3u, g_cpu.R[0], 4u);",
        "bus_write_u32(_ea@, g_cpu.R[0]);", "g_cpu.R[0] = _ea@;"}},
      {"STR pc, [r1]", false, 0xE581F000,
       {"uint32_t _base@ = g_cpu.R[1];", "uint32_t _off@;", "_off@ = 0x00000000u;", "uint32_t _ea@ = _base@ + _off@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea@ & ~3u, 0x0800010Cu, 4u);",
        "bus_write_u32(_ea@, 0x0800010Cu);"}},
      {"LDR pc, [sp], #4", false, 0xE49DF004,
       {"uint32_t _base@ = g_cpu.R[13];", "uint32_t _off@;", "_off@ = 0x00000004u;", "uint32_t _ea@ = _base@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);", "uint32_t _v@;",
        "{ uint32_t _w = bus_read_u32(_ea@ & ~3u); uint32_t _rot = (_ea@ & 3u) * 8u; _v@ = (_rot == 0u) ? _w : ((_w "
        ">> _rot) | (_w << (32u - _rot))); }",
        "if (13u != 15u) g_cpu.R[13] = _post@;", "g_cpu.R[15] = _v@ & ~1u;", "runtime_tick(_cyc@);",
        "runtime_dispatch(_v@ & ~1u);", "return;"}},
      {"STRH r1, [r2, #2]", false, 0xE1C210B2,
       {"uint32_t _base@ = g_cpu.R[2];", "uint32_t _off@;", "_off@ = 0x00000002u;", "uint32_t _ea@ = _base@ + _off@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 2u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea@ & ~1u, (uint32_t)(g_cpu.R[1] & 0xFFFFu), 2u);",
        "bus_write_u16(_ea@, (uint16_t)(g_cpu.R[1] & 0xFFFFu));"}},
      {"STRB r1, [r2]", false, 0xE5C21000,
       {"uint32_t _base@ = g_cpu.R[2];", "uint32_t _off@;", "_off@ = 0x00000000u;", "uint32_t _ea@ = _base@ + _off@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 1u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea@, (uint32_t)(g_cpu.R[1] & 0xFFu), 1u);",
        "bus_write_u8(_ea@, (uint8_t)(g_cpu.R[1] & 0xFFu));"}},
      {"LDRSH r1, [r2, #2]", false, 0xE1D210F2,
       {"uint32_t _base@ = g_cpu.R[2];", "uint32_t _off@;", "_off@ = 0x00000002u;", "uint32_t _ea@ = _base@ + _off@;",
        "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 2u, 0u);", "uint32_t _v@;",
        "if (_ea@ & 1u) _v@ = (uint32_t)(int32_t)(int8_t)bus_read_u8(_ea@);",
        "else _v@ = (uint32_t)(int32_t)(int16_t)bus_read_u16(_ea@);", "g_cpu.R[1] = _v@;"}},
      {"Thumb LDRSB r0, [r1, r2]", true, 0x5688,
       {"uint32_t _base@ = g_cpu.R[1];", "uint32_t _off@;", "uint32_t _morm@ = g_cpu.R[2];", "_off@ = _morm@;",
        "uint32_t _ea@ = _base@ + _off@;", "uint32_t _post@ = _base@ + _off@;",
        "_cyc@ += runtime_mem_cycles(_ea@, 1u, 0u);", "uint32_t _v@;",
        "_v@ = (uint32_t)(int32_t)(int8_t)bus_read_u8(_ea@);", "g_cpu.R[0] = _v@;"}},
      {"Thumb LDR r0, [pc, #8]", true, 0x4802,
       {"uint32_t _base@ = 0x03005C04u & ~3u;", "uint32_t _off@;", "_off@ = 0x00000008u;",
        "uint32_t _ea@ = _base@ + _off@;", "uint32_t _post@ = _base@ + _off@;",
        "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);", "uint32_t _v@;",
        "{ uint32_t _w = bus_read_u32(_ea@ & ~3u); uint32_t _rot = (_ea@ & 3u) * 8u; _v@ = (_rot == 0u) ? _w : ((_w "
        ">> _rot) | (_w << (32u - _rot))); }",
        "g_cpu.R[0] = _v@;"}},
      // Block transfers.
      {"LDMFD sp!, {r0-r3, pc}^", false, 0xE8FD800F,
       {"uint32_t _b@ = g_cpu.R[13];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 20u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);", "g_cpu.R[0] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);", "g_cpu.R[1] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);", "g_cpu.R[2] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);", "g_cpu.R[3] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);", "uint32_t _pc@ = bus_read_u32(_a@ & ~3u);",
        "g_cpu.R[13] = _fb@;",
        "if (" + kModeTest + ") { runtime_tick(_cyc@); runtime_exception_return(_pc@ & ~1u); return; }",
        "g_cpu.R[15] = _pc@ & ~1u;", "_a@ += 4u;", "runtime_tick(_cyc@);",
        "if (runtime_call_should_return(g_cpu.R[15])) return;", "runtime_dispatch(g_cpu.R[15]);", "return;"}},
      {"LDMIA r0, {r8, r14}^ user bank", false, 0xE8D04100,
       {"uint32_t _b@ = g_cpu.R[0];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 8u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);", "runtime_write_user_reg(8u, bus_read_u32(_a@ & ~3u));",
        "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_write_user_reg(14u, bus_read_u32(_a@ & ~3u));", "_a@ += 4u;"}},
      {"STMIA r0, {r1}^", false, 0xE8C00002,
       {"uint32_t _b@ = g_cpu.R[0];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, runtime_read_user_reg(1u), 4u);",
        "bus_write_u32(_a@ & ~3u, runtime_read_user_reg(1u));", "_a@ += 4u;"}},
      {"STMIA r1!, {r0, r1}", false, 0xE8A10003,
       {"uint32_t _b@ = g_cpu.R[1];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 8u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, g_cpu.R[0], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[0]);", "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, _fb@, 4u);",
        "bus_write_u32(_a@ & ~3u, _fb@);", "_a@ += 4u;", "g_cpu.R[1] = _fb@;"}},
      {"LDMIA r0!, {r0, r1}", false, 0xE8B00003,
       {"uint32_t _b@ = g_cpu.R[0];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 8u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);", "g_cpu.R[0] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);", "g_cpu.R[1] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;"}},
      {"STMDB sp!, {r4-r7, lr}", false, 0xE92D40F0,
       {"uint32_t _b@ = g_cpu.R[13];", "uint32_t _a@ = _b@ - 20u;", "uint32_t _fb@ = _b@ - 20u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, g_cpu.R[4], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[4]);", "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, g_cpu.R[5], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[5]);", "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, g_cpu.R[6], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[6]);", "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, g_cpu.R[7], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[7]);", "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, g_cpu.R[14], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[14]);", "_a@ += 4u;", "g_cpu.R[13] = _fb@;"}},
      {"LDMIA r2, {r4, pc}", false, 0xE8928010,
       {"uint32_t _b@ = g_cpu.R[2];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 8u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);", "g_cpu.R[4] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);", "uint32_t _pc@ = bus_read_u32(_a@ & ~3u);",
        "g_cpu.R[15] = _pc@ & ~1u;", "_a@ += 4u;", "runtime_tick(_cyc@);", "runtime_dispatch(g_cpu.R[15]);",
        "return;"}},
      {"LDMIA r0!, {} (empty)", false, 0xE8B00000,
       {"uint32_t _b@ = g_cpu.R[0];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 0x40u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);", "uint32_t _pc@ = bus_read_u32(_a@ & ~3u);",
        "g_cpu.R[0] = _fb@;", "g_cpu.R[15] = _pc@ & ~1u;", "runtime_tick(_cyc@);", "runtime_dispatch(g_cpu.R[15]);",
        "return;"}},
      {"STMDA r0!, {} (empty)", false, 0xE8200000,
       {"uint32_t _b@ = g_cpu.R[0];", "uint32_t _a@ = _b@ - 0x3Cu;", "uint32_t _fb@ = _b@ - 0x40u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, 0x0800010Cu, 4u);",
        "bus_write_u32(_a@ & ~3u, 0x0800010Cu);", "g_cpu.R[0] = _fb@;"}},
      {"STMIB r0, {} (empty)", false, 0xE9800000,
       {"uint32_t _b@ = g_cpu.R[0];", "uint32_t _a@ = _b@ + 4u;", "uint32_t _fb@ = _b@ + 0x40u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, 0x0800010Cu, 4u);",
        "bus_write_u32(_a@ & ~3u, 0x0800010Cu);"}},
      {"Thumb PUSH {r5-r7}", true, 0xB4E0,
       {"uint32_t _b@ = g_cpu.R[13];", "uint32_t _a@ = _b@ - 12u;", "uint32_t _fb@ = _b@ - 12u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x03005C00u, _a@ & ~3u, g_cpu.R[5], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[5]);", "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x03005C00u, _a@ & ~3u, g_cpu.R[6], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[6]);", "_a@ += 4u;", "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x03005C00u, _a@ & ~3u, g_cpu.R[7], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[7]);", "_a@ += 4u;", "g_cpu.R[13] = _fb@;"}},
      {"Thumb POP {r4, pc}", true, 0xBD10,
       {"uint32_t _b@ = g_cpu.R[13];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 8u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);", "g_cpu.R[4] = bus_read_u32(_a@ & ~3u);", "_a@ += 4u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 1u);", "uint32_t _pc@ = bus_read_u32(_a@ & ~3u);",
        "g_cpu.R[15] = _pc@ & ~1u;", "_a@ += 4u;", "g_cpu.R[13] = _fb@;", "runtime_tick(_cyc@);",
        "if (runtime_call_should_return(g_cpu.R[15])) return;", "runtime_dispatch(g_cpu.R[15]);", "return;"}},
      {"Thumb STMIA r0!, {} stores the aligned PC", true, 0xC000,
       {"uint32_t _b@ = g_cpu.R[0];", "uint32_t _a@ = _b@;", "uint32_t _fb@ = _b@ + 0x40u;",
        "_cyc@ += runtime_mem_cycles(_a@ & ~3u, 4u, 0u);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x03005C00u, _a@ & ~3u, 0x03005C08u, 4u);",
        "bus_write_u32(_a@ & ~3u, 0x03005C08u);", "g_cpu.R[0] = _fb@;"}},
      // Swaps.
      {"SWP", false, 0xE1020091,
       {"uint32_t _a@ = g_cpu.R[2];", "uint32_t _o@ = bus_read_u32(_a@ & ~3u);",
        "{ uint32_t _rot = (_a@ & 3u) * 8u; if (_rot) _o@ = (_o@ >> _rot) | (_o@ << (32u - _rot)); }",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@ & ~3u, g_cpu.R[1], 4u);",
        "bus_write_u32(_a@ & ~3u, g_cpu.R[1]);", "g_cpu.R[0] = _o@;"}},
      {"SWPB", false, 0xE1420091,
       {"uint32_t _a@ = g_cpu.R[2];", "uint8_t _o@ = bus_read_u8(_a@);",
        "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a@, (uint32_t)(g_cpu.R[1] & 0xFFu), 1u);",
        "bus_write_u8(_a@, (uint8_t)(g_cpu.R[1] & 0xFFu));", "g_cpu.R[0] = _o@;"}},
      // Multiplies.
      {"MLA", false, 0xE0203291,
       {"_cyc@ += runtime_mul_cycles(g_cpu.R[2], 1u, 1u);", "uint32_t _r@ = g_cpu.R[1] * g_cpu.R[2] + g_cpu.R[3];",
        "g_cpu.R[0] = _r@;"}},
      {"Thumb MULS times the destination", true, 0x4348,
       {"_cyc@ += runtime_mul_cycles(g_cpu.R[0], 1u, 0u);", "uint32_t _r@ = g_cpu.R[0] * g_cpu.R[1];",
        "g_cpu.R[0] = _r@;", "arm_set_nz(_r@);"}},
      {"UMULLS", false, 0xE0921493,
       {"_cyc@ += runtime_mul_cycles(g_cpu.R[4], 0u, 1u);",
        "uint64_t _p@ = (uint64_t)g_cpu.R[3] * (uint64_t)g_cpu.R[4];", "g_cpu.R[1] = (uint32_t)(_p@ & 0xFFFFFFFFu);",
        "g_cpu.R[2] = (uint32_t)(_p@ >> 32);",
        "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (_p@ >> 63) _c |= CPSR_N_BIT; if (_p@ == 0) _c |= "
        "CPSR_Z_BIT; g_cpu.cpsr = _c; }"}},
      {"UMLAL", false, 0xE0A21493,
       {"_cyc@ += runtime_mul_cycles(g_cpu.R[4], 0u, 2u);",
        "uint64_t _p@ = (uint64_t)g_cpu.R[3] * (uint64_t)g_cpu.R[4];",
        "uint64_t _acc@ = ((uint64_t)g_cpu.R[2] << 32) | g_cpu.R[1];", "uint64_t _sum@ = _acc@ + _p@;",
        "g_cpu.R[1] = (uint32_t)(_sum@ & 0xFFFFFFFFu);", "g_cpu.R[2] = (uint32_t)(_sum@ >> 32);"}},
      {"SMULLS", false, 0xE0D21493,
       {"_cyc@ += runtime_mul_cycles(g_cpu.R[4], 1u, 1u);",
        "int64_t _p@ = (int64_t)(int32_t)g_cpu.R[3] * (int64_t)(int32_t)g_cpu.R[4];",
        "g_cpu.R[1] = (uint32_t)((uint64_t)_p@ & 0xFFFFFFFFu);", "g_cpu.R[2] = (uint32_t)((uint64_t)_p@ >> 32);",
        "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if ((uint64_t)_p@ >> 63) _c |= CPSR_N_BIT; if (_p@ == "
        "0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }"}},
      {"SMLALS", false, 0xE0F21493,
       {"_cyc@ += runtime_mul_cycles(g_cpu.R[4], 1u, 2u);",
        "int64_t _p@ = (int64_t)(int32_t)g_cpu.R[3] * (int64_t)(int32_t)g_cpu.R[4];",
        "uint64_t _acc@ = ((uint64_t)g_cpu.R[2] << 32) | g_cpu.R[1];", "uint64_t _sum@ = _acc@ + (uint64_t)_p@;",
        "g_cpu.R[1] = (uint32_t)(_sum@ & 0xFFFFFFFFu);", "g_cpu.R[2] = (uint32_t)(_sum@ >> 32);",
        "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (_sum@ >> 63) _c |= CPSR_N_BIT; if (_sum@ == 0) _c "
        "|= CPSR_Z_BIT; g_cpu.cpsr = _c; }"}},
  };
}

// The result line and flag call of each kind, on an unshifted register.
struct KindRow {
  // Full ARM encoding; the rows use r1 as first operand, r2 as second and r0 as destination
  // wherever the kind has them.
  uint32_t bits;
  const char* result;  // empty for none
  // An empty string means that no flag call may appear, as in the AND row without S.
  const char* flags;
  // False for TST, CMP and CMN, which compute a result for the flags alone and leave the registers
  // as they are.
  bool writes;
};

// Covers the remaining data-processing kinds by building the expected text from a fixed frame plus
// the parts that differ: the result line, the flag call and the register write. Since the operand
// is never shifted, any difference found here comes from the kind itself and not from the shifter.
TEST(EmitForms, ResultAndFlagsOfEveryKind) {
  // Logical kinds take their carry from the shifter, while arithmetic kinds hand both operands to
  // the flag helper in subtraction order. RSBS therefore swaps the operands in the result and in
  // the call alike. SBCS takes off one more when the carry is clear: with r1 = 5, r2 = 3 and C = 0
  // the result is 5 - 3 - (1 - 0) = 1.
  const KindRow kinds[] = {
      {0xE0310002, "_r@ = _rn@ ^ _op2@;", "arm_set_nzc_logic(_r@, _co@);", true},                 // EORS
      {0xE0510002, "_r@ = _rn@ - _op2@;", "arm_set_nzcv_sub(_rn@, _op2@, _r@);", true},           // SUBS
      {0xE0710002, "_r@ = _op2@ - _rn@;", "arm_set_nzcv_sub(_op2@, _rn@, _r@);", true},           // RSBS
      {0xE0910002, "_r@ = _rn@ + _op2@;", "arm_set_nzcv_add(_rn@, _op2@, _r@);", true},           // ADDS
      {0xE0D10002, "_r@ = _rn@ - _op2@ - (1u - cpsr_c());", "arm_set_nzcv_sbc(_rn@, _op2@, cpsr_c(), _r@);",
       true},                                                                                      // SBCS
      {0xE1110002, "_r@ = _rn@ & _op2@;", "arm_set_nzc_logic(_r@, _co@);", false},                // TST
      {0xE1510002, "_r@ = _rn@ - _op2@;", "arm_set_nzcv_sub(_rn@, _op2@, _r@);", false},          // CMP
      {0xE1710002, "_r@ = _rn@ + _op2@;", "arm_set_nzcv_add(_rn@, _op2@, _r@);", false},          // CMN
      {0xE1910002, "_r@ = _rn@ | _op2@;", "arm_set_nzc_logic(_r@, _co@);", true},                 // ORRS
      {0xE1F00002, "_r@ = ~(_op2@);", "arm_set_nzc_logic(_r@, _co@);", true},                     // MVNS
      {0xE0010002, "_r@ = _rn@ & _op2@;", "", true},                                              // AND, no S
  };
  for (const KindRow& k : kinds) {
    const DecodedInsn d = armv4t::decode_arm(k.bits, kArmPc);
    // The frame starts as in the register rows of the big table: copy r2, then declare operand and
    // carry.
    std::vector<std::string> lines = join({"uint32_t _rm@ = g_cpu.R[2];"}, kRegOperand);
    // LSL #0 means no shift at all, so the operand is the register value itself.
    lines.push_back("_op2@ = _rm@;");
    // Without a shift no bit falls out, and the carry stays the one already in the CPSR. This
    // keeps C unchanged when a logical kind passes it to the flag helper.
    lines.push_back("_co@ = cpsr_c();");
    // MVN has a single operand, so the first-operand register must not be read in its text. The
    // moves share this trait, but they are covered by other rows and do not occur in this table.
    if (d.op != armv4t::Op::MVN) lines.push_back("uint32_t _rn@ = g_cpu.R[1];");
    lines.push_back("uint32_t _r@;");
    lines.push_back(k.result);
    // Tests the first character, which is the terminator for an empty string; without this check a
    // blank line would enter the expected text.
    if (*k.flags) lines.push_back(k.flags);
    // Comes after the flag call, because the emitted code sets the flags from the local result and
    // only then changes the register.
    if (k.writes) lines.push_back("g_cpu.R[0] = _r@;");
    // The encoding is printed in hexadecimal on failure, as these rows carry no name of their own.
    EXPECT_EQ(lower(d), body(lines, kArmPc)) << std::hex << k.bits;
  }
}

// Adds the shift forms that the table leaves out, both as operands and as address offsets. For the
// immediate right shift by 3 the carry is bit 2, the last one to leave. Offsets use the same shift
// expressions but have no carry line, since address arithmetic does not touch the flags.
TEST(EmitForms, MoreShifterAndOffsetForms) {
  // LSR by an immediate amount.
  EXPECT_EQ(lower(armv4t::decode_arm(0xE1A001A1, kArmPc)),  // mov r0, r1, lsr #3
            body(join(join({"uint32_t _rm@ = g_cpu.R[1];"}, kRegOperand),
                      {"_op2@ = _rm@ >> 3;", "_co@ = (_rm@ >> 2) & 1u;", "uint32_t _r@;", "_r@ = _op2@;",
                       "g_cpu.R[0] = _r@;"}),
                 kArmPc));
  // RRX with a register amount never comes from the decoders; its text stops the guest.
  DecodedInsn rrx = armv4t::decode_arm(0xE1B00271, kArmPc);  // movs r0, r1, ror r2
  // Only the shift kind is replaced; the amount still comes from r2, which gives a combination
  // that has no encoding.
  rrx.op2.reg.shift = armv4t::Shift::RRX;
  // The count is still read, but the usual chain of comparisons gives way to the runtime call,
  // followed by zero for operand and carry so that the later lines have defined values. The
  // address appears here as 0x8000100u, without the leading zero that the other literals have, and
  // the comparison depends on that spelling.
  EXPECT_EQ(lower(rrx), body(join(join({"uint32_t _rm@ = g_cpu.R[1];"}, kRegOperand),
                                  {"uint32_t _cnt@ = (g_cpu.R[2]) & 0xFFu;",
                                   "runtime_unimplemented_op(\"reg-shift RRX\", 0x8000100u);",
                                   "_op2@ = 0u; _co@ = 0u;", "uint32_t _r@;", "_r@ = _op2@;",
                                   "arm_set_nzc_logic(_r@, _co@);", "g_cpu.R[0] = _r@;"}),
                             kArmPc));
  // Register offsets: LSL, LSR post-indexed downwards, RRX.
  const std::vector<std::string> word_load = {
      "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);", "uint32_t _v@;",
      "{ uint32_t _w = bus_read_u32(_ea@ & ~3u); uint32_t _rot = (_ea@ & 3u) * 8u; _v@ = (_rot == 0u) ? _w : ((_w "
      ">> _rot) | (_w << (32u - _rot))); }",
      "g_cpu.R[0] = _v@;"};
  // A word load reads the aligned word and rotates it by 8 bits for each byte of misalignment: at
  // an address ending in 1, 0x44332211 arrives as 0x11443322. The case of no rotation is split off
  // because a shift by 32 - 0 = 32 is undefined for a 32-bit value in C++. The scaled offset turns
  // r2 = 3 into 12 bytes.
  EXPECT_EQ(lower(armv4t::decode_arm(0xE7910102, kArmPc)),  // ldr r0, [r1, r2, lsl #2]
            body(join({"uint32_t _base@ = g_cpu.R[1];", "uint32_t _off@;", "uint32_t _morm@ = g_cpu.R[2];",
                       "_off@ = _morm@ << 2;", "uint32_t _ea@ = _base@ + _off@;", "uint32_t _post@ = _base@ + _off@;"},
                      word_load),
                 kArmPc));
  // Post-indexing accesses memory at the unchanged base and moves the base afterwards, even though
  // the encoding has no writeback bit set. With r1 = 0x02000010 and r2 = 0x20 the offset is 4, the
  // store goes to 0x02000010 and r1 ends as 0x0200000C. The trace call precedes the bus write and
  // reports the aligned address, while the bus function receives the address as computed.
  EXPECT_EQ(lower(armv4t::decode_arm(0xE60101A2, kArmPc)),  // str r0, [r1], -r2, lsr #3
            body({"uint32_t _base@ = g_cpu.R[1];", "uint32_t _off@;", "uint32_t _morm@ = g_cpu.R[2];",
                  "_off@ = _morm@ >> 3;", "uint32_t _ea@ = _base@;", "uint32_t _post@ = _base@ - _off@;",
                  "_cyc@ += runtime_mem_cycles(_ea@, 4u, 0u);",
                  "runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea@ & ~3u, g_cpu.R[0], 4u);",
                  "bus_write_u32(_ea@, g_cpu.R[0]);", "g_cpu.R[1] = _post@;"},
                 kArmPc));
  // Here the carry is an input only: it becomes bit 31 of the offset, and the bit shifted out of
  // r2 is dropped. With r2 = 4 and C set the offset is 0x80000002. A byte load needs neither
  // alignment mask nor rotation, and its value reaches the register zero-extended.
  EXPECT_EQ(lower(armv4t::decode_arm(0xE7D10062, kArmPc)),  // ldrb r0, [r1, r2, rrx]
            body({"uint32_t _base@ = g_cpu.R[1];", "uint32_t _off@;", "uint32_t _morm@ = g_cpu.R[2];",
                  "_off@ = (_morm@ >> 1) | (cpsr_c() << 31);", "uint32_t _ea@ = _base@ + _off@;",
                  "uint32_t _post@ = _base@ + _off@;", "_cyc@ += runtime_mem_cycles(_ea@, 1u, 0u);", "uint32_t _v@;",
                  "_v@ = bus_read_u8(_ea@);", "g_cpu.R[0] = _v@;"},
                 kArmPc));
}

// Runs the whole table through decoder and lowering together, so a mismatch can come from either
// side.
TEST(EmitForms, GoldenRows) {
  for (const Row& row : rows()) {
    // Decoding and expansion must use the same address, because it enters both the variable
    // suffixes and the PC-relative constants.
    const uint32_t pc = row.thumb ? kThumbPc : kArmPc;
    const DecodedInsn d =
        row.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(row.bits), pc) : armv4t::decode_arm(row.bits, pc);
    // Non-fatal, so one wrong row does not hide the ones after it; the row's label tells which
    // case failed.
    EXPECT_EQ(lower(d), body(row.lines, pc)) << row.what;
  }
}

// Checks the form in which an immediate operand is requested from the runtime while the program
// runs. It applies only at addresses in the given set, and the call receives the instruction
// address together with the encoded value.
TEST(EmitForms, ImmediateOverrideSite) {
  // One set serves both instruction states; membership goes by address alone.
  const armv4t::PcSet sites = {kArmPc, kThumbPc};
  // The encoding holds 0x0F rotated right by 4 bits, which gives 0xF0000000.
  const DecodedInsn arm = armv4t::decode_arm(0xE211020F, kArmPc);  // ANDS r0, r1, #0xF0000000
  // The runtime value is fetched before the first operand is read, and it then stands wherever the
  // constant stood in the result line. The carry argument stays the constant 1u, bit 31 of the
  // encoded immediate, so a different value from the runtime changes N and Z through the result
  // but not C.
  EXPECT_EQ(lower(arm, &sites),
            body({"uint32_t _imm@ = runtime_thumb_alu_immediate(0x08000100u, 0xF0000000u);",
                  "uint32_t _rn@ = g_cpu.R[1];", "uint32_t _r@;", "_r@ = _rn@ & _imm@;", "arm_set_nzc_logic(_r@, 1u);",
                  "g_cpu.R[0] = _r@;"},
                 kArmPc));
  const DecodedInsn thumb = armv4t::decode_thumb(0x2706, kThumbPc);  // MOVS r7, #6
  // The same for a move, which has no first operand. This immediate is not rotated, so the carry
  // is still taken from the CPSR and keeps its value.
  EXPECT_EQ(lower(thumb, &sites),
            body({"uint32_t _imm@ = runtime_thumb_alu_immediate(0x03005C00u, 0x00000006u);", "uint32_t _r@;",
                  "_r@ = _imm@;", "arm_set_nzc_logic(_r@, cpsr_c());", "g_cpu.R[7] = _r@;"},
                 kThumbPc));
  // A site list without this PC changes nothing.
  const armv4t::PcSet others = {kArmPc + 4};
  // Compared with the plain lowering rather than with written-out text: a set that lacks the
  // address must behave exactly like no set at all.
  EXPECT_EQ(lower(arm, &others), lower(arm));
}

// Each lowering function answers false for a kind outside its family, and callers rely on that
// answer. lower() turns it into a test failure.
TEST(EmitForms, DeclinedKindsWriteNothingOfTheirOwn) {
  // A multiply serves as the foreign kind for the load and store function.
  DecodedInsn d = armv4t::decode_arm(0xE0203291, kArmPc);  // MLA
  std::string out;
  EXPECT_FALSE(armv4t::emit_load_store(out, d, "    "));
  // Looks only for the cycle charge of a memory access, not for an empty string. The check thus
  // leaves open whether other text was added before the function declined.
  EXPECT_EQ(out.find("runtime_mem_cycles"), std::string::npos);
  // Needed because the emptiness check below would otherwise see what the previous call may have
  // appended.
  out.clear();
  // Only the kind changes and the remaining fields still describe the multiply, so the refusals
  // below have to rest on the kind. A branch belongs to none of the five functions called next.
  d.op = armv4t::Op::B;
  EXPECT_FALSE(armv4t::emit_multiply(out, d, "    "));
  // For the multiply function the demand is stricter than above: a refusal must leave the output
  // completely untouched.
  EXPECT_EQ(out, "");
  EXPECT_FALSE(armv4t::emit_swap(out, d, "    "));
  EXPECT_FALSE(armv4t::emit_swi(out, d, "    "));
  EXPECT_FALSE(armv4t::emit_psr_transfer(out, d, "    "));
  // The function lower() uses as its default must decline as well, otherwise an unhandled kind
  // would pass there unnoticed.
  EXPECT_FALSE(armv4t::emit_data_processing(out, d, armv4t::EmitContext{}, "    "));
}

}  // namespace
