// Decodes every instruction of the all_forms guest program and compares it
// with what the assembler's own disassembly listing says: the kind, the
// condition, the S flag and every register, immediate and addressing mode the
// listing spells out. Then checks that the program holds every form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/disasm.h"

using armv4t::DecodedInsn;
using armv4t::Op;
using armv4t::Shift;

namespace {

// One instruction of the listing. The raw line stays in text so that Checker can quote it next to
// a mismatch.
struct ListingLine {
  uint32_t address = 0;
  std::vector<uint32_t> units;  // one ARM word, or one or two Thumb halfwords
  bool thumb = false;
  std::string mnemonic;
  std::string operands;
  std::string text;
};

// Strips spaces and tabs only; a blank string comes back empty.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Keeps the lines that look like instructions, in file order. A file that cannot be opened gives
// an empty vector, which the test catches through its minimum line count.
std::vector<ListingLine> read_listing(const std::string& path) {
  std::ifstream in(path);
  std::vector<ListingLine> lines;
  // Address and colon, tab, encoding, tab, mnemonic, then optional operands. The whole line must
  // match, so labels, headings and blank lines drop out.
  const std::regex pattern(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}|[0-9a-f]{4} [0-9a-f]{4}|[0-9a-f]{4})\s*\t([^\t]+)\t?(.*)$)");
  std::string raw;
  while (std::getline(in, raw)) {
    std::smatch m;
    if (!std::regex_match(raw, m, pattern)) continue;
    ListingLine l;
    l.address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    const std::string hex = m[2].str();
    // An ARM word is eight digits without a space. A Thumb halfword has four characters and a pair
    // such as "f000 f801" has nine, so any other length means Thumb.
    l.thumb = hex.size() != 8;
    std::istringstream units(hex);
    std::string unit;
    while (units >> unit) l.units.push_back(static_cast<uint32_t>(std::stoul(unit, nullptr, 16)));
    l.mnemonic = trim(m[3].str());
    std::string ops = m[4].str();
    // The listing puts its own remarks after '@'; left in, they would be read as part of the last
    // operand.
    const size_t comment = ops.find('@');
    if (comment != std::string::npos) ops = ops.substr(0, comment);
    l.operands = trim(ops);
    l.text = raw;
    // This has to come before the width suffix is cut: ".word" has its dot at position 0 and would
    // shrink to an empty mnemonic.
    if (l.mnemonic[0] == '.') continue;  // data: .word, .short
    const size_t width = l.mnemonic.find('.');
    if (width != std::string::npos) l.mnemonic = l.mnemonic.substr(0, width);  // b.n
    lines.push_back(l);
  }
  return lines;
}

// Splits at commas outside brackets and braces.
std::vector<std::string> split_operands(const std::string& s) {
  // Depth counts open brackets and braces, so "r0, [r1, #4]!" gives "r0" and "[r1, #4]!". The
  // address stays one token and transfer() splits its inside with a second call.
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char c : s) {
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // No comma follows the last piece, so it is added here. Skipping a blank one makes an
  // instruction without operands give an empty vector, not one empty string.
  if (!trim(cur).empty()) out.push_back(trim(cur));
  return out;
}

// Returns 0 to 15, or -1 for anything that is not exactly a register name. Callers must remove
// marks such as '!' or a leading '-' first.
int parse_register(const std::string& s) {
  static const std::map<std::string, int> names = {
      {"sb", 9}, {"sl", 10}, {"fp", 11}, {"ip", 12}, {"sp", 13}, {"lr", 14}, {"pc", 15}};
  const auto it = names.find(s);
  if (it != names.end()) return it->second;
  if (s.size() >= 2 && s[0] == 'r') {
    char* end = nullptr;
    const long n = std::strtol(s.c_str() + 1, &end, 10);
    // The end check refuses trailing text, so "r1!" is not taken for r1, and the range check
    // refuses "r16".
    if (*end == 0 && n >= 0 && n <= 15) return static_cast<int>(n);
  }
  return -1;
}

// Reads a number with or without '#', signed, in decimal or with an 0x prefix because the base is
// 0. Empty text or trailing characters give no value, and each caller picks its own fallback.
std::optional<int64_t> parse_number(std::string s) {
  if (!s.empty() && s[0] == '#') s = s.substr(1);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (*end != 0) return std::nullopt;
  return v;
}

// Condition suffixes with their 4-bit codes. Two pairs are synonyms: cs and hs are both 2, cc and
// lo are both 3.
const std::map<std::string, uint8_t>& conditions() {
  static const std::map<std::string, uint8_t> c = {
      {"eq", 0}, {"ne", 1}, {"cs", 2}, {"hs", 2}, {"cc", 3}, {"lo", 3}, {"mi", 4}, {"pl", 5},
      {"vs", 6}, {"vc", 7}, {"hi", 8}, {"ls", 9}, {"ge", 10}, {"lt", 11}, {"gt", 12}, {"le", 13},
      {"al", 14}};
  return c;
}

// Listing mnemonic base -> decoded kind.
const std::map<std::string, Op>& bases() {
  // Several names share a kind. Shifts and nop are moves with a shifted or plain register, neg is
  // a reverse subtract from zero, and push and pop are block transfers on sp. Checker::check tells
  // them apart again by the name.
  static const std::map<std::string, Op> b = {
      {"and", Op::AND},   {"eor", Op::EOR},   {"sub", Op::SUB},     {"rsb", Op::RSB},   {"add", Op::ADD},
      {"adc", Op::ADC},   {"sbc", Op::SBC},   {"rsc", Op::RSC},     {"tst", Op::TST},   {"teq", Op::TEQ},
      {"cmp", Op::CMP},   {"cmn", Op::CMN},   {"orr", Op::ORR},     {"mov", Op::MOV},   {"bic", Op::BIC},
      {"mvn", Op::MVN},   {"lsl", Op::MOV},   {"lsr", Op::MOV},     {"asr", Op::MOV},   {"ror", Op::MOV},
      {"rrx", Op::MOV},   {"nop", Op::MOV},   {"neg", Op::RSB},     {"b", Op::B},       {"bl", Op::BL},
      {"bx", Op::BX},     {"ldr", Op::LDR},   {"ldrt", Op::LDR},    {"str", Op::STR},   {"strt", Op::STR},
      {"ldrb", Op::LDRB}, {"ldrbt", Op::LDRB}, {"strb", Op::STRB},  {"strbt", Op::STRB}, {"ldrh", Op::LDRH},
      {"strh", Op::STRH}, {"ldrsb", Op::LDRSB}, {"ldrsh", Op::LDRSH}, {"ldm", Op::LDM}, {"ldmia", Op::LDM},
      {"ldmfd", Op::LDM}, {"ldmib", Op::LDM}, {"ldmed", Op::LDM},   {"ldmda", Op::LDM}, {"ldmfa", Op::LDM},
      {"ldmdb", Op::LDM}, {"ldmea", Op::LDM}, {"pop", Op::LDM},     {"stm", Op::STM},   {"stmia", Op::STM},
      {"stmea", Op::STM}, {"stmib", Op::STM}, {"stmfa", Op::STM},   {"stmda", Op::STM}, {"stmed", Op::STM},
      {"stmdb", Op::STM}, {"stmfd", Op::STM}, {"push", Op::STM},    {"swp", Op::SWP},   {"swpb", Op::SWPB},
      {"mul", Op::MUL},   {"mla", Op::MLA},   {"umull", Op::UMULL}, {"umlal", Op::UMLAL}, {"smull", Op::SMULL},
      {"smlal", Op::SMLAL}, {"svc", Op::SWI}, {"swi", Op::SWI},     {"mrs", Op::MRS},   {"msr", Op::MSR},
  };
  return b;
}

// The defaults describe a bare mnemonic: no S suffix, and condition 14, always.
struct Mnemonic {
  std::string base;
  bool s = false;
  uint8_t cond = 14;
};

// "addseq" -> add, S, eq. A condition suffix is tried before an S suffix so
// that "bls" is b+ls and "movs" is mov+S.
std::optional<Mnemonic> split_mnemonic(const std::string& m) {
  const auto& b = bases();
  // Whole names go first, so "smlal" is found before its last two letters are tried as the
  // condition al.
  if (b.count(m)) return Mnemonic{m, false, 14};
  // Accepts a base as it stands or with one trailing 's' removed. The S has to come before the
  // condition: "addseq" is understood, while "addeqs" gives no result.
  auto with_s = [&](const std::string& rest) -> std::optional<std::pair<std::string, bool>> {
    if (b.count(rest)) return std::make_pair(rest, false);
    if (rest.size() > 1 && rest.back() == 's' && b.count(rest.substr(0, rest.size() - 1)))
      return std::make_pair(rest.substr(0, rest.size() - 1), true);
    return std::nullopt;
  };
  if (m.size() > 2) {
    const auto c = conditions().find(m.substr(m.size() - 2));
    if (c != conditions().end()) {
      // If what precedes the suffix is no base, the search goes on below. "movs" ends in the
      // condition vs, but "mo" is unknown, so the S reading gets its turn.
      if (auto r = with_s(m.substr(0, m.size() - 2))) return Mnemonic{r->first, r->second, c->second};
    }
  }
  if (auto r = with_s(m)) return Mnemonic{r->first, r->second, 14};
  return std::nullopt;
}

// Compares one decoded record with one listing line. Mismatches are collected instead of ending
// the test, so a single run shows them together.
struct Checker {
  std::vector<std::string> errors;
  // Borrowed, not owned. It must point at a live line before any check runs, because both eq() and
  // fail() read its text.
  const ListingLine* line = nullptr;

  // Both sides are widened to 64 bits, so flags, enums and numbers of different signedness compare
  // by value and print as numbers. An unsigned 32-bit 0xFFFFFFFF therefore does not equal -1.
  template <typename A, typename B>
  void eq(const char* what, const A& got, const B& want) {
    if (static_cast<int64_t>(got) != static_cast<int64_t>(want)) {
      std::ostringstream o;
      o << what << ": decoded " << static_cast<int64_t>(got) << ", listing " << static_cast<int64_t>(want)
        << "  | " << line->text;
      errors.push_back(o.str());
    }
  }
  void fail(const std::string& what) { errors.push_back(what + "  | " + line->text); }

  void reg(const char* what, int got, const std::string& token) {
    const int want = parse_register(token);
    // An unreadable token gets its own message here; otherwise it would show up as a mismatch with
    // register -1.
    if (want < 0) return fail(std::string(what) + ": cannot read register '" + token + "'");
    eq(what, got, want);
  }

  // Shift text "lsl #2", "asr r4", "rrx" against a shifted register.
  void shift(const armv4t::ShiftedReg& r, const std::string& text, bool allow_by_reg) {
    static const std::map<std::string, Shift> kinds = {
        {"lsl", Shift::LSL}, {"lsr", Shift::LSR}, {"asr", Shift::ASR}, {"ror", Shift::ROR}, {"rrx", Shift::RRX}};
    std::istringstream in(text);
    std::string kind, amount;
    in >> kind >> amount;
    const auto k = kinds.find(kind);
    if (k == kinds.end()) return fail("unknown shift '" + text + "'");
    eq("shift kind", static_cast<int>(r.shift), static_cast<int>(k->second));
    // The listing writes rrx without an amount, so this returns before the amount is required. The
    // decoder is expected to store 0 for it.
    if (k->second == Shift::RRX) return eq("rrx amount", r.amount, 0);
    if (amount.empty()) return fail("shift without amount");
    if (amount[0] == '#') {
      eq("shift by register", r.by_reg, false);
      const int64_t n = parse_number(amount).value_or(-1);
      eq("shift amount", r.amount, n == 32 ? 0 : n);  // by 32 is encoded as 0
    } else {
      // Memory offsets pass false: ARM allows a shift by register only in data-processing
      // operands.
      if (!allow_by_reg) return fail("register shift where none is possible");
      eq("shift by register", r.by_reg, true);
      reg("shift register", r.amount, amount);
    }
  }

  // An operand with no shift written is expected as LSL by the immediate 0, the form its encoding
  // has.
  void plain_shift(const armv4t::ShiftedReg& r) {
    eq("shift kind", static_cast<int>(r.shift), static_cast<int>(Shift::LSL));
    eq("shift by register", r.by_reg, false);
    eq("shift amount", r.amount, 0);
  }

  // Second operand: "#imm" or "rm" with an optional shift token.
  void operand2(const armv4t::Operand2& op2, const std::vector<std::string>& t, size_t i) {
    // Index i is where the second operand starts: 1 when the listing names one register before it,
    // 2 when it names two.
    if (i >= t.size()) return fail("missing operand");
    if (t[i][0] == '#') {
      eq("immediate form", op2.is_reg, false);
      // The cast keeps the 32-bit pattern of a negative number, so "#-16777216" becomes
      // 0xFF000000, the value the decoder should hold.
      uint32_t value = static_cast<uint32_t>(parse_number(t[i]).value_or(-1));
      if (i + 1 < t.size()) {  // "#imm8, rotation" for a rotation the short form hides
        // "#1, 2" means 1 rotated right by 2: (1 >> 2) | (1 << 30) = 0x40000000. Rotation 0 is
        // skipped because shifting a 32-bit value by 32 is undefined.
        const unsigned rotation = static_cast<unsigned>(parse_number(t[i + 1]).value_or(0)) & 31u;
        if (rotation != 0) value = (value >> rotation) | (value << (32 - rotation));
      }
      eq("immediate", op2.imm, value);
      return;
    }
    eq("register form", op2.is_reg, true);
    reg("rm", op2.reg.rm, t[i]);
    if (i + 1 < t.size()) {
      shift(op2.reg, t[i + 1], true);
    } else {
      plain_shift(op2.reg);
    }
  }

  // Checks a single load or store. Token 0 is the data register, token 1 the bracketed address,
  // and any later tokens are a post-indexed offset.
  void transfer(const DecodedInsn& d, const std::vector<std::string>& t) {
    if (t.size() < 2 || t[1][0] != '[') return fail("unreadable address");
    reg("rd", d.rd, t[0]);
    const std::string& addr = t[1];
    const size_t close = addr.find(']');
    const bool bang = addr.size() > close + 1 && addr[close + 1] == '!';
    // The text between the brackets. In "[r1, #4]!" the closing bracket is at 7, so six characters
    // from position 1 give "r1, #4", and the first piece is the base.
    std::vector<std::string> inner = split_operands(addr.substr(1, close - 1));
    std::vector<std::string> offset(inner.begin() + 1, inner.end());
    const bool post = t.size() > 2;
    // In "ldr r0, [r1], #4" the offset stands outside the brackets, so the tokens after the
    // address replace whatever was found inside.
    if (post) offset.assign(t.begin() + 2, t.end());
    reg("base", d.mem.rn, inner[0]);
    eq("pre-indexed", d.mem.pre, !post);
    // Post-indexing updates the base even though no '!' is written. For Thumb the record must say
    // no write-back in every case.
    eq("write-back", d.mem.writeback, !d.thumb && (bang || post));
    if (offset.empty()) {
      // With no offset written, an immediate 0 is expected. A register offset is turned into 1 so
      // that it cannot pass as 0.
      eq("offset", d.mem.reg_offset ? 1 : d.mem.imm, 0);
      return;
    }
    std::string o = offset[0];
    if (o[0] == '#') {
      // The fallback is larger than any ARM load or store offset, so an unreadable number is
      // reported as a mismatch.
      const int64_t v = parse_number(o).value_or(0x7FFFFFFF);
      eq("register offset", d.mem.reg_offset, false);
      // A zero loses its sign in parsing, so "#-0" and "#0" look alike and the direction cannot be
      // checked. Otherwise "#-4" expects up to be false and the offset to be 4.
      if (v != 0) eq("up", d.mem.up, v > 0);
      eq("immediate offset", d.mem.imm, v < 0 ? -v : v);
      return;
    }
    const bool down = o[0] == '-';
    if (o[0] == '-' || o[0] == '+') o = o.substr(1);
    eq("register offset", d.mem.reg_offset, true);
    eq("up", d.mem.up, !down);
    reg("offset register", d.mem.reg.rm, o);
    if (offset.size() > 1) {
      shift(d.mem.reg, offset[1], false);
    } else {
      plain_shift(d.mem.reg);
    }
  }

  // Checks a block transfer. The expected addressing mode comes from the mnemonic and the register
  // mask from the list in braces.
  void block(const DecodedInsn& d, const std::string& base, const std::vector<std::string>& t) {
    std::string list;
    if (base == "push" || base == "pop") {
      if (t.size() != 1) return fail("push/pop operands");
      // push and pop name no base. Both use r13 with write-back: push decrements before each
      // store, pop increments after each load.
      eq("base", d.block.rn, 13);
      eq("write-back", d.block.writeback, true);
      eq("pre", d.block.pre, base == "push");
      eq("up", d.block.up, base == "pop");
      list = t[0];
    } else {
      if (t.size() != 2) return fail("block operands");
      std::string rn = t[0];
      // The mark has to go before reg() sees the token, since parse_register refuses "r0!".
      const bool wb = rn.back() == '!';
      if (wb) rn.pop_back();
      reg("base", d.block.rn, rn);
      eq("write-back", d.block.writeback, wb);
      // A five-letter name such as "ldmib" carries its mode in the last two letters; plain "ldm"
      // and "stm" mean increment after.
      std::string mode = base.size() == 5 ? base.substr(3) : "ia";
      const bool load = base[0] == 'l';
      // Stack names describe the kind of stack, so their meaning flips with the direction: fd is
      // ia for a load but db for a store. Modes already written as ia, ib, da or db are not in
      // these maps and stay unchanged.
      static const std::map<std::string, std::string> stack_load = {{"fd", "ia"}, {"fa", "da"}, {"ed", "ib"}, {"ea", "db"}};
      static const std::map<std::string, std::string> stack_store = {{"fd", "db"}, {"fa", "ib"}, {"ed", "da"}, {"ea", "ia"}};
      const auto& stack = load ? stack_load : stack_store;
      if (stack.count(mode)) mode = stack.at(mode);
      // The letters give the two bits directly: i or d for up or down, then b or a for before or
      // after. "db" expects pre true and up false.
      eq("pre", d.block.pre, mode[1] == 'b');
      eq("up", d.block.up, mode[0] == 'i');
      list = t[1];
    }
    // The '^' follows the closing brace and must be removed first, or the brace check below would
    // reject the list.
    const bool user = list.back() == '^';
    if (user) list.pop_back();
    eq("user bank", d.block.user, user);
    if (list.front() != '{' || list.back() != '}') return fail("unreadable list");
    // One bit per register: "{r0, r4-r6, lr}" gives 0x0001 + 0x0070 + 0x4000 = 0x4071. An empty
    // list gives 0.
    uint32_t mask = 0;
    for (const std::string& item : split_operands(list.substr(1, list.size() - 2))) {
      const size_t dash = item.find('-');
      if (dash == std::string::npos) {
        mask |= 1u << parse_register(item);
      } else {
        // Ranges include both ends.
        for (int r = parse_register(item.substr(0, dash)); r <= parse_register(item.substr(dash + 1)); ++r)
          mask |= 1u << r;
      }
    }
    eq("register list", d.block.list, mask);
  }

  // Targets are hexadecimal without a prefix. Parsing stops at the first other character, so the
  // symbol in "8000100 <loop>" is ignored; only an operand with no leading digits counts as
  // unreadable.
  void branch_target(uint32_t got, const std::string& operand) {
    char* end = nullptr;
    const unsigned long want = std::strtoul(operand.c_str(), &end, 16);
    if (end == operand.c_str()) return fail("unreadable branch target '" + operand + "'");
    eq("target", got, static_cast<uint32_t>(want));
  }

  // Checks the fields the listing shows for one instruction. The base must be a key of bases(),
  // which split_mnemonic ensures; a missing operand makes at() throw.
  void check(const DecodedInsn& d, const Mnemonic& m, const std::vector<std::string>& t) {
    const Op want = bases().at(m.base);
    eq("kind", static_cast<int>(d.op), static_cast<int>(want));
    // With the wrong kind, the remaining fields would be compared under the wrong layout and bury
    // the real mismatch in follow-up errors.
    if (d.op != want) return;
    eq("condition", d.cond, m.cond);
    // These four set the flags by definition and the listing writes no S for them, so the S check
    // below adds them in.
    const bool compare = want == Op::TST || want == Op::TEQ || want == Op::CMP || want == Op::CMN;
    // The range tests here and further down depend on the order of the Op enumerators: AND to MVN,
    // MUL to SMLAL and LDR to LDRSH must each stay contiguous.
    const bool dp = want >= Op::AND && want <= Op::MVN;
    const bool multiply = want >= Op::MUL && want <= Op::SMLAL;
    if (dp || multiply) eq("S flag", d.set_flags, m.s || compare);
    const std::string& b = m.base;
    if (b == "nop") {
      eq("nop moves a register to itself", d.op2.reg.rm, d.rd);
    } else if (b == "lsl" || b == "lsr" || b == "asr" || b == "ror") {
      reg("rd", d.rd, t.at(0));
      eq("register form", d.op2.is_reg, true);
      if (t.size() == 2) {  // Thumb: shift rd by register
        reg("rm", d.op2.reg.rm, t[0]);
        shift(d.op2.reg, b + " " + t[1], true);
      } else {
        reg("rm", d.op2.reg.rm, t.at(1));
        // Rebuilds the text shift() expects: "lsl r0, r1, #2" becomes a move of r1 with "lsl #2".
        shift(d.op2.reg, b + " " + t.at(2), true);
      }
    } else if (b == "rrx") {
      reg("rd", d.rd, t.at(0));
      reg("rm", d.op2.reg.rm, t.at(1));
      shift(d.op2.reg, "rrx", false);
    } else if (b == "neg") {
      reg("rd", d.rd, t.at(0));
      reg("rn", d.rn, t.at(1));
      // neg is 0 - rn, so the second operand must be the immediate 0.
      eq("immediate form", d.op2.is_reg, false);
      eq("immediate", d.op2.imm, 0);
    } else if (compare) {
      // Comparisons write no destination, so the listing's first register is rn.
      reg("rn", d.rn, t.at(0));
      operand2(d.op2, t, 1);
    } else if (want == Op::MOV || want == Op::MVN) {
      reg("rd", d.rd, t.at(0));
      operand2(d.op2, t, 1);
    } else if (dp) {
      reg("rd", d.rd, t.at(0));
      if (t.size() == 2) {  // Thumb two-operand form: rd is also rn
        reg("rn", d.rn, t[0]);
        operand2(d.op2, t, 1);
      } else {
        reg("rn", d.rn, t.at(1));
        operand2(d.op2, t, 2);
      }
    } else if (want == Op::B || want == Op::BL) {
      branch_target(d.target, t.at(0));
    } else if (want == Op::BX) {
      reg("rm", d.rm, t.at(0));
    } else if (want >= Op::LDR && want <= Op::LDRSH) {
      transfer(d, t);
    } else if (want == Op::LDM || want == Op::STM) {
      block(d, b, t);
    } else if (want == Op::SWP || want == Op::SWPB) {
      reg("rd", d.rd, t.at(0));
      reg("rm", d.rm, t.at(1));
      // Cuts the brackets off the address, "[r2]" to "r2", before the register is read.
      reg("rn", d.rn, trim(t.at(2).substr(1, t.at(2).size() - 2)));
    } else if (want == Op::MUL) {
      reg("rd", d.rd, t.at(0));
      if (t.size() == 2) {  // Thumb: rd = rs * rd
        reg("rm", d.rm, t[0]);
        reg("rs", d.rs, t[1]);
      } else {
        reg("rm", d.rm, t.at(1));
        reg("rs", d.rs, t.at(2));
      }
    } else if (want == Op::MLA) {
      reg("rd", d.rd, t.at(0));
      reg("rm", d.rm, t.at(1));
      reg("rs", d.rs, t.at(2));
      reg("rn", d.rn, t.at(3));
    } else if (multiply) {  // long: RdLo, RdHi, Rm, Rs
      // The record has no separate fields for a 64-bit result: rn holds the low destination and rd
      // the high one.
      reg("rdlo", d.rn, t.at(0));
      reg("rdhi", d.rd, t.at(1));
      reg("rm", d.rm, t.at(2));
      reg("rs", d.rs, t.at(3));
    } else if (want == Op::SWI) {
      eq("comment", d.imm24, parse_number(t.at(0)).value_or(-1));
    } else if (want == Op::MRS) {
      reg("rd", d.rd, t.at(0));
      eq("spsr", d.psr_spsr, t.at(1) == "SPSR");
    } else if (want == Op::MSR) {
      const std::string& psr = t.at(0);
      eq("spsr", d.psr_spsr, psr.rfind("SPSR", 0) == 0);
      uint8_t mask = 0;
      // Each letter after the underscore sets one bit, so "CPSR_fc" gives 8 | 1 = 9. Without an
      // underscore the whole name is scanned, and its capitals add nothing.
      for (char c : psr.substr(psr.find('_') + 1)) {
        mask |= c == 'c' ? 1 : c == 'x' ? 2 : c == 's' ? 4 : c == 'f' ? 8 : 0;
      }
      eq("field mask", d.psr_mask, mask);
      operand2(d.op2, t, 1);
    }
  }
};

// Form names of a Thumb halfword, read straight from its bits.
std::string thumb_form(uint16_t h) {
  // The tests run in order and later ones lean on earlier ones having failed, so a new case has to
  // be placed with care. Because the names come from the bits and not from the decoder, a decoding
  // error cannot hide a missing form.
  const unsigned top5 = h >> 11;
  std::ostringstream o;
  if ((h >> 13) == 0) {
    // 00011 is the add and subtract group, which shares its top three bits with the shifts. That
    // leaves shift numbers 0 to 2.
    if (top5 == 3) {
      o << "T:addsub:" << ((h >> 9) & 3);
    } else {
      o << "T:shift:" << top5;
    }
  } else if ((h >> 13) == 1) {
    o << "T:imm8:" << ((h >> 11) & 3);
  } else if ((h >> 10) == 0x10) {
    o << "T:alu:" << ((h >> 6) & 15);
  } else if ((h >> 10) == 0x11) {
    o << "T:hi:" << ((h >> 8) & 3);
    // Bit 7 and the low three bits form the destination, all ones for pc. 0x46F7, mov pc, lr, is
    // thus named T:hi:2:pc and does not count as T:hi:2.
    if (((h >> 8) & 3) == 2 && (h & 0x87) == 0x87) o << ":pc";
  } else if (top5 == 9) {
    o << "T:pcload";
  } else if ((h >> 12) == 5) {
    // Bit 9 separates plain register offsets from the halfword and sign-extending group.
    o << ((h & 0x200) ? "T:sign:" : "T:regoff:") << ((h >> 10) & 3);
  } else if ((h >> 13) == 3) {
    o << "T:immoff:" << ((h >> 11) & 3);
  } else if ((h >> 12) == 8) {
    o << "T:half:" << ((h >> 11) & 1);
  } else if ((h >> 12) == 9) {
    o << "T:sp:" << ((h >> 11) & 1);
  } else if ((h >> 12) == 10) {
    o << "T:addr:" << ((h >> 11) & 1);
  } else if ((h >> 8) == 0xB0) {
    o << "T:adjsp:" << ((h >> 7) & 1);
  } else if ((h & 0xF600) == 0xB400) {
    // The mask leaves out bit 11, load or store, and bit 8, the extra lr or pc. 0xBD10 & 0xF600 is
    // 0xB400, and with both bits set it is named T:pop+.
    o << ((h & 0x800) ? "T:pop" : "T:push") << ((h & 0x100) ? "+" : "");
  } else if ((h >> 12) == 12) {
    o << "T:multi:" << ((h >> 11) & 1);
  } else if ((h >> 8) == 0xDF) {
    // Must stay ahead of the conditional branch test, which 0xDF would also pass.
    o << "T:swi";
  } else if ((h >> 12) == 13) {
    o << "T:bcond";
  } else if (top5 == 0x1C) {
    o << "T:b";
  } else if (top5 == 0x1E) {
    o << "T:bl-hi";
  } else if (top5 == 0x1F) {
    o << "T:bl-lo";
  } else {
    o << "T:other";
  }
  return o.str();
}

// Form names of an ARM record, from its decoded fields.
std::vector<std::string> arm_forms(const DecodedInsn& d) {
  // Indexed by the value of Shift, so the order has to match that enum.
  static const char* const shifts[] = {"lsl", "lsr", "asr", "ror", "rrx"};
  std::vector<std::string> f;
  const std::string k = std::string("A:") + armv4t::op_name(d.op);
  f.push_back(k);
  if (d.cond != 14) f.push_back(std::string("A:cond:") + armv4t::cond_name(d.cond));
  const bool dp = d.op >= Op::AND && d.op <= Op::MVN;
  if (dp) {
    const auto& o = d.op2;
    if (!o.is_reg) {
      // An imm_carry of 2 marks an immediate used without rotation.
      f.push_back(o.imm_carry == 2 ? "A:op2:imm" : "A:op2:imm-rotated");
    } else if (o.reg.by_reg) {
      f.push_back(std::string("A:op2:") + shifts[static_cast<int>(o.reg.shift)] + "-reg");
    } else if (o.reg.shift == Shift::RRX) {
      f.push_back("A:op2:rrx");
    } else if (o.reg.amount == 0 && o.reg.shift != Shift::LSL) {
      f.push_back(std::string("A:op2:") + shifts[static_cast<int>(o.reg.shift)] + "-32");
    } else {
      f.push_back(std::string("A:op2:") + shifts[static_cast<int>(o.reg.shift)] + (o.reg.amount ? "-imm" : ""));
    }
    if (d.writes_pc) f.push_back(d.set_flags ? "A:dp:pc-s" : "A:dp:pc");
  }
  if (d.op >= Op::LDR && d.op <= Op::LDRSH) {
    const auto& m = d.mem;
    f.push_back(k + (m.pre ? (m.writeback ? ":pre!" : ":pre") : ":post"));
    f.push_back(k + (m.reg_offset ? ":reg" : ":imm"));
    if (!m.up) f.push_back(k + ":down");
    // Halfword and signed transfers have no shifted offset, so the test stops at STRB; it needs
    // the word and byte kinds to come first in Op.
    if (m.reg_offset && d.op <= Op::STRB) f.push_back(std::string("A:mem:") + shifts[static_cast<int>(m.reg.shift)]);
    if (d.writes_pc) f.push_back(k + ":pc");
  }
  if (d.op == Op::LDM || d.op == Op::STM) {
    const auto& b = d.block;
    // Builds the name from the mode bits: up, not pre and write-back give "A:ldm:ia!".
    f.push_back(k + ":" + (b.up ? "i" : "d") + (b.pre ? "b" : "a") + (b.writeback ? "!" : ""));
    // Only a load whose list holds pc, bit 15, is the exception-return form; other uses of '^'
    // reach the user-mode registers.
    if (b.user) f.push_back(k + ((b.list & 0x8000) && b.load ? ":pc^" : ":^"));
    if (d.writes_pc && !b.user) f.push_back(k + ":pc");
  }
  if (d.op == Op::MRS) f.push_back(k + (d.psr_spsr ? ":spsr" : ":cpsr"));
  if (d.op == Op::MSR) f.push_back(k + (d.psr_spsr ? ":spsr" : ":cpsr") + (d.op2.is_reg ? ":reg" : ":imm"));
  return f;
}

// The names here must match the strings that arm_forms and thumb_form build, character for
// character, or a form is reported missing although the program has it.
std::vector<std::string> required_forms() {
  std::vector<std::string> r;
  for (unsigned k = 1; k < armv4t::kOpCount; ++k) {
    const Op op = static_cast<Op>(k);
    // BLX does not exist in ARMv4T. The two BL halves are Thumb only and are asked for below as
    // T:bl-hi and T:bl-lo.
    if (op == Op::BLX || op == Op::BL_HI || op == Op::BL_LO) continue;
    r.push_back(std::string("A:") + armv4t::op_name(op));
  }
  for (const char* f : {"A:op2:imm", "A:op2:imm-rotated", "A:op2:lsl", "A:op2:lsl-imm", "A:op2:lsr-imm",
                        "A:op2:asr-imm", "A:op2:ror-imm", "A:op2:rrx", "A:op2:lsr-32", "A:op2:asr-32",
                        "A:op2:lsl-reg", "A:op2:lsr-reg", "A:op2:asr-reg", "A:op2:ror-reg", "A:dp:pc", "A:dp:pc-s",
                        "A:mem:lsl", "A:mem:lsr", "A:mem:asr", "A:mem:ror", "A:mem:rrx", "A:ldr:pc",
                        "A:ldm:pc", "A:ldm:pc^", "A:ldm:^", "A:stm:^", "A:mrs:cpsr", "A:mrs:spsr",
                        "A:msr:cpsr:reg", "A:msr:cpsr:imm", "A:msr:spsr:reg", "A:msr:spsr:imm", "A:cond:eq",
                        "A:cond:ne", "A:cond:cs", "A:cond:cc", "A:cond:ge", "A:cond:lt"}) {
    r.push_back(f);
  }
  for (const char* op : {"ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh"}) {
    for (const char* form : {":pre", ":pre!", ":post", ":imm", ":reg", ":down"}) r.push_back(std::string("A:") + op + form);
  }
  for (const char* op : {"ldm", "stm"}) {
    for (const char* mode : {":ia", ":ib", ":da", ":db", ":ia!", ":ib!", ":da!", ":db!"}) {
      r.push_back(std::string("A:") + op + mode);
    }
  }
  // Only three, since the fourth value of these bits is the T:addsub group.
  for (int i = 0; i < 3; ++i) r.push_back("T:shift:" + std::to_string(i));
  for (int i = 0; i < 4; ++i) {
    for (const char* f : {"T:addsub:", "T:imm8:", "T:hi:", "T:regoff:", "T:sign:", "T:immoff:"}) {
      r.push_back(f + std::to_string(i));
    }
  }
  for (int i = 0; i < 16; ++i) r.push_back("T:alu:" + std::to_string(i));
  for (int i = 0; i < 2; ++i) {
    for (const char* f : {"T:half:", "T:sp:", "T:addr:", "T:adjsp:", "T:multi:"}) r.push_back(f + std::to_string(i));
  }
  for (const char* f : {"T:hi:2:pc", "T:pcload", "T:push", "T:push+", "T:pop", "T:pop+", "T:swi", "T:bcond", "T:b",
                        "T:bl-hi", "T:bl-lo"}) {
    r.push_back(f);
  }
  return r;
}

TEST(AllFormsProgram, DecodesAsTheListingSays) {
  const std::vector<ListingLine> lines = read_listing(std::string(ASHGROVE_ROM_DIR) + "/all_forms.lst");
  // Stops at once when the file is absent or its layout no longer fits the pattern.
  ASSERT_GT(lines.size(), 500u) << "listing missing or unreadable";

  Checker check;
  std::set<std::string> forms;
  std::set<std::string> unknown;
  size_t checked = 0;
  for (const ListingLine& l : lines) {
    check.line = &l;
    const auto m = split_mnemonic(l.mnemonic);
    if (!m) {
      unknown.insert(l.mnemonic);
      continue;
    }
    const std::vector<std::string> t = split_operands(l.operands);
    if (!l.thumb) {
      const DecodedInsn d = armv4t::decode_arm(l.units[0], l.address);
      // Needed on its own, since check() does not look at the undefined mark.
      check.eq("undefined", d.undefined, false);
      check.check(d, *m, t);
      for (const std::string& f : arm_forms(d)) forms.insert(f);
    } else if (l.units.size() == 2 && m->base != "bl") {
      // In ARMv4T the BL pair is the only instruction listed as two halfwords.
      check.fail("32-bit Thumb instruction outside ARMv4T");
    } else if (l.units.size() == 2) {  // long branch with link: two halves
      const DecodedInsn hi = armv4t::decode_thumb(static_cast<uint16_t>(l.units[0]), l.address);
      const DecodedInsn lo = armv4t::decode_thumb(static_cast<uint16_t>(l.units[1]), l.address + 2);
      check.eq("first half kind", static_cast<int>(hi.op), static_cast<int>(Op::BL_HI));
      check.eq("second half kind", static_cast<int>(lo.op), static_cast<int>(Op::BL_LO));
      // Neither half knows the destination alone: the first carries the upper part in target, the
      // second adds its offset.
      check.branch_target(hi.target + lo.imm24, t.at(0));
      forms.insert(thumb_form(static_cast<uint16_t>(l.units[0])));
      forms.insert(thumb_form(static_cast<uint16_t>(l.units[1])));
    } else {
      const DecodedInsn d = armv4t::decode_thumb(static_cast<uint16_t>(l.units[0]), l.address);
      check.eq("undefined", d.undefined, false);
      check.check(d, *m, t);
      forms.insert(thumb_form(static_cast<uint16_t>(l.units[0])));
    }
    ++checked;
  }
  EXPECT_TRUE(unknown.empty()) << "mnemonics the test cannot map: " << [&] {
    std::string s;
    for (const auto& u : unknown) s += u + " ";
    return s;
  }();
  std::string errors;
  // Prints at most 30 mismatches; the message still gives the full count.
  for (size_t i = 0; i < check.errors.size() && i < 30; ++i) errors += check.errors[i] + "\n";
  EXPECT_TRUE(check.errors.empty()) << check.errors.size() << " mismatches over " << checked
                                    << " instructions:\n" << errors;

  std::string missing;
  for (const std::string& f : required_forms()) {
    // Gathers the absent names so that one run lists them together.
    if (!forms.count(f)) missing += f + " ";
  }
  EXPECT_TRUE(missing.empty()) << "forms the program lacks: " << missing;
}

}  // namespace
