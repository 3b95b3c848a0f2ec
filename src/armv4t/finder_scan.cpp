// The function scan: one straight walk from an entry, with forward-only
// register and stack tracking that resolves computed jumps, jump-table
// sites and code pointers in literal pools. The walk never follows a branch;
// every target it meets becomes an entry of its own.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "armv4t/decoder.h"
#include "armv4t/finder.h"
#include "runtime/env.h"

namespace armv4t {

namespace {

// Instructions one walk may take, which is 16 KiB of ARM code or 8 KiB of Thumb code. It bounds a
// walk that meets no end.
constexpr unsigned kBudget = 4096;
constexpr unsigned kSlots = 8;

bool jump_tables_enabled() {
  // The static local reads the environment once, on the first call; later changes to the variable
  // have no effect.
  static const bool enabled = !env_switch("QUILLON_NO_JT", EnvSwitch::OnWhenSet);
  return enabled;
}

// Depends on the order of the Op enumeration: the data-processing operations must stay contiguous
// from AND to MVN.
bool is_data_processing(Op op) { return op >= Op::AND && op <= Op::MVN; }

// Zero is handled apart because a shift by 32 is undefined in C++. n must be below 32. Rotating
// 0x11223344 by 8 gives 0x44112233.
uint32_t rotate_right(uint32_t v, unsigned n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

// What the scan knows about registers and the stack along the walk.
struct Tracking {
  // Registers whose exact value follows from immediates, PC-relative arithmetic or words read from
  // the image.
  struct Known {
    bool valid = false;
    uint32_t value = 0;
  } known[16];
  // An inclusive upper limit on a register's unsigned value, so a table indexed by it has max + 1
  // entries.
  struct Bound {
    bool valid = false;
    uint32_t max = 0;
  } bound[16];
  // The register holds base plus offset. After a move of SP into r7, a store through r7 and a load
  // through SP resolve to the same slot key.
  struct Alias {
    bool valid = false;
    uint8_t base = 0;
    int32_t offset = 0;
  } alias[16];
  // The register holds source shifted left by shift. bound limits the unshifted source and is
  // taken when the shift is seen; source is kept so that a bound learnt afterwards can still be
  // used.
  struct Scaled {
    bool valid = false;
    uint8_t shift = 0;
    bool has_bound = false;
    uint8_t source = 0;
    uint32_t bound = 0;
  } scaled[16];
  // The register holds the address of a table element, base plus an index times scale. bound
  // limits the index, not the byte offset.
  struct Element {
    bool valid = false;
    uint32_t base = 0;
    uint32_t scale = 0;
    bool has_bound = false;
    uint32_t bound = 0;
  } element[16];
  // A known word stored in memory at a base register plus offset. It lets a pushed or spilled code
  // address be found again when it is loaded into the PC.
  struct Slot {
    bool valid = false;
    uint8_t base = 0;
    int32_t offset = 0;
    uint32_t value = 0;
  } slots[kSlots];
  // The last compare with an immediate. It is of use to the very next instruction only, which pc
  // lets the readers check.
  struct Compare {
    bool seen = false;
    uint32_t pc = 0;
    uint32_t imm = 0;
    uint8_t reg = 0;
  } compare;
  // Armed by check_load when a register receives a table entry, and disarmed by check_site at the
  // jump or when that register is written again. count means something only when bounded is set.
  struct Pattern {
    bool armed = false;
    uint8_t reg = 0;
    uint32_t base = 0;
    bool bounded = false;
    uint32_t count = 0;
  } jt;

  struct Key {
    uint8_t base;
    int32_t offset;
  };
  // Replaces an aliased register by the one it was copied from, so equal addresses give equal keys
  // whichever register is used.
  Key key(unsigned rn, int32_t offset) const {
    if (rn < 16 && alias[rn].valid) return {alias[rn].base, offset + alias[rn].offset};
    return {static_cast<uint8_t>(rn), offset};
  }
  const Slot* find_slot(Key k) const {
    for (const Slot& s : slots) {
      if (s.valid && s.base == k.base && s.offset == k.offset) return &s;
    }
    return nullptr;
  }
  void store_slot(Key k, uint32_t value) {
    for (Slot& s : slots) {
      if (s.valid && s.base == k.base && s.offset == k.offset) {
        s.value = value;
        return;
      }
    }
    for (Slot& s : slots) {
      if (!s.valid) {
        s = {true, k.base, k.offset, value};
        return;
      }
    }
    // With all slots in use the first is overwritten. That loses one known value but cannot
    // produce a wrong one.
    slots[0] = {true, k.base, k.offset, value};
  }
  // For a store of an unknown value: the address is known, so just this slot becomes stale and the
  // others survive.
  void invalidate_slot(Key k) {
    for (Slot& s : slots) {
      if (s.valid && s.base == k.base && s.offset == k.offset) s.valid = false;
    }
  }
  void clear_slots() {
    for (Slot& s : slots) s.valid = false;
  }
  // Drops what is known about r and also the slots and aliases expressed through r, since they
  // describe its old value. Numbers from 16 up are ignored, so callers can pass a decoded rd
  // unchecked.
  void forget(unsigned r, bool keep_bound) {
    if (r >= 16) return;
    known[r].valid = false;
    alias[r].valid = false;
    scaled[r].valid = false;
    element[r].valid = false;
    for (Slot& s : slots) {
      if (s.valid && s.base == r) s.valid = false;
    }
    for (Alias& a : alias) {
      if (a.valid && a.base == r) a.valid = false;
    }
    if (!keep_bound) bound[r].valid = false;
  }
  void set_known(unsigned r, uint32_t value, bool keep_bound) {
    forget(r, keep_bound);
    known[r] = {true, value};
  }
};

// The state of one walk. scan_function calls resolve_indirect, check_site and check_load for an
// instruction before update, so they see the registers as they were before it ran.
struct Scan {
  FunctionFinder& finder;
  FoundFunction& fn;
  uint8_t heuristic;
  bool thumb;
  uint32_t size;
  Tracking state;

  // R15 as a base of ADD/MOV/LDR.
  uint32_t r15_value(uint32_t pc) const { return thumb ? (pc & ~3u) + 4 : pc + 8; }
  // R15 as a stored value.
  uint32_t r15_stored(uint32_t pc) const { return thumb ? (pc & ~3u) + 4 : pc + 12; }
  // R15 as an ALU operand in a PC write.
  uint32_t r15_alu(uint32_t pc) const { return thumb ? pc + 4 : pc + 8; }

  void target(uint32_t t, uint8_t mode) { add_target(finder, fn, heuristic, t, mode); }

  static int32_t signed_offset(const MemAccess& m) {
    // A post-indexed transfer uses the base unchanged, so its access offset is 0 and the immediate
    // matters to the writeback alone.
    if (!m.pre) return 0;
    return m.up ? static_cast<int32_t>(m.imm) : -static_cast<int32_t>(m.imm);
  }

  bool loaded_word(uint32_t address, uint32_t* out) const {
    if (!image_holds_word(finder, address)) return false;
    *out = rotate_right(read_word(finder, address & ~3u), 8 * (address & 3));
    return true;
  }

  // A. and B.: targets of an indirect transfer.
  void resolve_indirect(const DecodedInsn& insn) {
    const uint8_t own = fn.thumb;
    const Tracking& s = state;
    if (insn.rd == 15 && is_data_processing(insn.op)) {
      auto first = [&](uint32_t* a) {
        // R15 as first operand reads ahead of the instruction, so its value comes from the
        // instruction's address and needs no tracking.
        if (insn.rn == 15) {
          *a = r15_alu(insn.pc);
          return true;
        }
        if (insn.rn < 16 && s.known[insn.rn].valid) {
          *a = s.known[insn.rn].value;
          return true;
        }
        return false;
      };
      // Evaluates the operation on the tracked operands. Operations that need the carry flag fall
      // to the default and give no target, because flags are not tracked.
      auto combine = [&](uint32_t v, uint32_t* t) {
        uint32_t a = 0;
        switch (insn.op) {
          case Op::MOV: *t = v; return true;
          case Op::MVN: *t = ~v; return true;
          case Op::AND: if (!first(&a)) return false; *t = a & v; return true;
          case Op::EOR: if (!first(&a)) return false; *t = a ^ v; return true;
          case Op::SUB: if (!first(&a)) return false; *t = a - v; return true;
          case Op::RSB: if (!first(&a)) return false; *t = v - a; return true;
          case Op::ADD: if (!first(&a)) return false; *t = a + v; return true;
          case Op::ORR: if (!first(&a)) return false; *t = a | v; return true;
          case Op::BIC: if (!first(&a)) return false; *t = a & ~v; return true;
          default: return false;
        }
      };
      uint32_t t = 0;
      if (!insn.op2.is_reg) {
        if (combine(insn.op2.imm, &t)) target(t, insn.rn != 15 && (t & 1) ? 1 : own);
      } else if (!insn.op2.reg.by_reg && insn.op2.reg.amount == 0 && insn.op2.reg.rm < 16 &&
                 s.known[insn.op2.reg.rm].valid) {
        if (combine(s.known[insn.op2.reg.rm].value, &t)) target(t, own);
      } else if (!thumb && insn.op == Op::ADD && insn.rn == 15 && !insn.op2.reg.by_reg &&
                 insn.op2.reg.shift == Shift::LSL && insn.op2.reg.amount == 2 && insn.op2.reg.rm < 15) {
        // A table of branches right after the ADD's pipeline slot (ARM's own
        // compiler): one B per case from pc + 8 on, as many as the bound allows.
        const uint32_t count = index_count(insn, insn.op2.reg.rm);
        // With CMP r0, #3 right before an ADDLS at 0x08000100, count is 4 and the targets are
        // 0x08000108, 0x0800010C, 0x08000110 and 0x08000114. An unknown index gives count 0 and
        // adds nothing.
        for (uint32_t i = 0; i < count; ++i) target(insn.pc + 8 + 4 * i, own);
      }
      return;
    }
    if (insn.rd == 15 && insn.op == Op::LDR) {
      // A register offset means an indexed table, which check_load handles.
      if (insn.mem.reg_offset) return;
      const unsigned rn = insn.mem.rn;
      const int32_t offset = signed_offset(insn.mem);
      bool have_base = false;
      uint32_t base = 0;
      if (rn == 15) {
        have_base = true;
        base = r15_value(insn.pc);
      } else if (s.known[rn].valid) {
        have_base = true;
        base = s.known[rn].value;
      }
      uint32_t t = 0;
      bool found = have_base && loaded_word(base + static_cast<uint32_t>(offset), &t);
      // The image is tried first, then the tracked slots. The second path covers a return address
      // or code pointer stored earlier in the same walk, even when the base register's value is
      // unknown.
      if (!found && rn != 15) {
        if (const Tracking::Slot* slot = s.find_slot(s.key(rn, offset))) {
          t = slot->value;
          found = true;
        }
      }
      if (found) target(t, (t & 1) ? 1 : own);
      return;
    }
    if (insn.rd == 15) return;
    // An empty register list is treated as a load of the PC, the way the ARM7TDMI behaves.
    if (insn.op == Op::LDM && insn.block.load && (insn.block.list == 0 || (insn.block.list & 0x8000u)) &&
        insn.block.rn <= 14) {
      const BlockTransfer& b = insn.block;
      int32_t offset;
      if (b.list != 0) {
        // The PC has the highest register number and so sits at the highest address. For an
        // ascending post-indexed load of r4, r5 and the PC, n is 2 and the PC comes from base + 8.
        const int32_t n = std::popcount(static_cast<unsigned>(b.list & 0x7FFFu));
        offset = b.up ? 4 * n + (b.pre ? 4 : 0) : (b.pre ? -4 : 0);
      } else {
        // With an empty list the base moves as if sixteen registers were transferred, so the
        // descending forms read 64 or 60 bytes below it.
        offset = b.up ? (b.pre ? 4 : 0) : (b.pre ? -64 : -60);
      }
      if (const Tracking::Slot* slot = s.find_slot(s.key(b.rn, offset))) target(slot->value, own);
      return;
    }
    if (insn.op == Op::BX) {
      if (insn.rm == 15) {
        // R15 reads with bit 0 clear, so BX PC always enters ARM mode. From Thumb code at
        // 0x08000102 the target is 0x08000104, because the address is rounded down to a word
        // first.
        target(r15_value(insn.pc), 0);
      } else if (s.known[insn.rm].valid) {
        const uint32_t t = s.known[insn.rm].value;
        // Bit 0 of the operand chooses the mode: set for Thumb, clear for ARM.
        target(t, t & 1);
      }
      // A known LR means this BX is probably a call, as in MOV lr, pc followed by BX r3. The MOV
      // at 0x08000100 leaves 0x08000108 in LR, the instruction after the BX, and the walk ends
      // here, so that address needs its own entry.
      if (insn.rm != 14 && s.known[14].valid) target(s.known[14].value, s.known[14].value & 1);
    }
  }

  // Recognises the one-instruction Thumb veneer that calls through a register.
  bool is_bx_of(uint32_t address, uint8_t reg) const {
    if (!image_holds_half(finder, address)) return false;
    const DecodedInsn d = decode_thumb(read_half(finder, address), address);
    return d.op == Op::BX && d.rm == reg;
  }

  // D.: the jump through an armed table load.
  void check_site(const DecodedInsn& insn) {
    Tracking::Pattern& jt = state.jt;
    if (!jt.armed) return;
    bool site = false, via_bx = false;
    if (insn.op == Op::BX && insn.rm == jt.reg) {
      // via_bx tells the table recovery that the jump goes through a BX, which can change mode,
      // unlike a plain write to the PC.
      site = via_bx = true;
    } else if (insn.rd == 15 && insn.op2.is_reg && !insn.op2.reg.by_reg && insn.op2.reg.amount == 0 &&
               insn.op2.reg.rm == jt.reg && is_data_processing(insn.op)) {
      site = true;
    } else if (thumb && insn.op == Op::BL_HI && insn.target != 0) {
      if (image_holds_half(finder, insn.target) && is_bx_of(insn.target, jt.reg)) {
        site = via_bx = true;
      } else if (image_holds_half(finder, insn.pc + 2)) {
        // The call's full target: a veneer that only does BX of the loaded register.
        const DecodedInsn lo = decode_thumb(read_half(finder, insn.pc + 2), insn.pc + 2);
        if (lo.op == Op::BL_LO) {
          // Both halves of the BL pair contribute to the address, so the second is decoded here
          // before the walk reaches it.
          const uint32_t t = (insn.target + lo.imm24) & ~1u;
          if (is_bx_of(t, jt.reg)) site = via_bx = true;
        }
      }
    } else if (!thumb && insn.op == Op::BL && image_holds_word(finder, insn.target)) {
      const DecodedInsn d = decode_arm(read_word(finder, insn.target), insn.target);
      // Condition 14 is "always". A conditional BX in the veneer could fall through, so it does
      // not count as a jump site.
      if (d.op == Op::BX && d.rm == jt.reg && d.cond == 14) site = via_bx = true;
    }
    if (site) {
      // Four is the entry size in bytes, and a count of 0 says that no limit is known. The pattern
      // is disarmed so that one load yields one table.
      recover_jump_table(finder, fn.thumb, jt.base, 4, insn.pc, via_bx, jt.bounded ? jt.count : 0);
      jt.armed = false;
    } else if (insn.rd == jt.reg) {
      // The loaded entry is overwritten before any jump used it. The load that arms the pattern
      // does not trip this, since check_load runs after this method.
      jt.armed = false;
    }
  }

  // The number of entries the index register of an instruction may select:
  // a compare right before it whose condition lets it run (LS: up to the
  // compared value, CC: below it), else the register's bound; 0 when
  // neither is known.
  uint32_t index_count(const DecodedInsn& insn, unsigned index) const {
    const Tracking::Compare& c = state.compare;
    // The compare must be exactly one instruction back, as flags are not followed any further. CMP
    // r0, #5 gives 6 entries to an LS instruction and 5 to a CC one.
    if (c.seen && c.reg == index && c.pc + size == insn.pc) {
      if (insn.cond == 9) return c.imm + 1;
      if (insn.cond == 3) return c.imm;
    }
    const Tracking::Bound& b = state.bound[index & 15];
    return b.valid ? b.max + 1 : 0;
  }

  // C.: a load from a table of code addresses.
  void check_load(const DecodedInsn& insn) {
    // Table entries are whole words here, so byte and halfword loads never arm the pattern.
    if (insn.op != Op::LDR || !jump_tables_enabled()) return;
    const Tracking& s = state;
    const MemAccess& m = insn.mem;
    if (m.rn >= 16) return;
    bool arm = false;
    uint32_t base = 0, count = 0;
    bool bounded = false;
    // Returns true after filling in base and count. The table address must be known and point into
    // the image, and the index must have been shifted by exactly 2 to match four-byte entries.
    const auto scaled_index = [&](unsigned index, unsigned table) {
      // An unshifted register offset (Thumb's only form) whose index was
      // scaled by 4 before, into a table whose address is known.
      const Tracking::Scaled& sc = s.scaled[index];
      if (!sc.valid || sc.shift != 2 || !s.known[table].valid ||
          !register_points_into_image(finder, s.known[table].value))
        return false;
      arm = true;
      base = s.known[table].value;
      // The bound captured at the shift is preferred. Failing that, a bound learnt later on the
      // source register serves: with max 5 the table has 6 entries.
      if (sc.has_bound) {
        bounded = true;
        count = sc.bound + 1;
      } else if (s.bound[sc.source & 15].valid) {
        bounded = true;
        count = s.bound[sc.source & 15].max + 1;
      }
      return true;
    };
    if (!m.reg_offset) {
      // The address was already computed by an ADD, so the load has an immediate offset at most,
      // which moves the start of the table.
      const Tracking::Element& e = s.element[m.rn];
      if (e.valid && e.scale == 4) {
        arm = true;
        base = e.base + static_cast<uint32_t>(signed_offset(m));
        bounded = e.has_bound;
        count = e.has_bound ? e.bound + 1 : 0;
      }
    } else if (m.reg.shift == Shift::LSL && m.reg.amount == 2 && !m.reg.by_reg) {
      if (m.rn == 15 && insn.rd == 15 && !thumb) {
        // LDR pc, [pc, rI, LSL #2]: the table follows the load's pipeline
        // slot (the common ARM compilers' switch).
        arm = true;
        // With CMP r1, #2 and then the LS load at 0x08000204, the table starts at 0x0800020C and
        // has 3 entries.
        base = insn.pc + 8;
        count = index_count(insn, m.reg.rm);
        bounded = count != 0;
      } else if (s.known[m.rn].valid && register_points_into_image(finder, s.known[m.rn].value)) {
        arm = true;
        base = s.known[m.rn].value;
        const Tracking::Bound& b = s.bound[m.reg.rm & 15];
        bounded = b.valid;
        count = b.valid ? b.max + 1 : 0;
      }
    } else if (m.reg.amount == 0 && !m.reg.by_reg && m.reg.rm < 16) {
      // The two registers of the address are interchangeable, so either may be the table; the
      // second order is tried only if the first fails.
      if (!scaled_index(m.reg.rm, m.rn)) scaled_index(m.rn, m.reg.rm);
    }
    if (!arm) return;
    if (insn.rd == 15) {
      // A load into the PC is its own jump.
      recover_jump_table(finder, fn.thumb, base, 4, insn.pc, false, bounded ? count : 0);
      return;
    }
    // The jump comes later through rd, so the table is remembered until check_site sees that
    // register used or overwritten.
    state.jt = {true, insn.rd, base, bounded, count};
  }

  // E.: a word loaded from a literal pool may be a code pointer.
  void literal_check(uint32_t v) {
    // Mode 2 marks a value that cannot be a code address: even, but not word-aligned. An odd value
    // is tried as Thumb with bit 0 removed, a multiple of four as ARM.
    if (finder.scan_literal_pointers) {
      uint8_t mode = 2;
      uint32_t a = 0;
      if (v & 1) {
        mode = 1;
        a = v & ~1u;
      } else if ((v & 3) == 0) {
        mode = 0;
        a = v;
      }
      // Any constant in a literal pool gets here, so several tests must agree. ARM candidates must
      // also show a prologue, a stricter demand than for Thumb ones.
      if (mode != 2 && register_points_into_image(finder, a) && !in_data_range(finder, a) &&
          translate_address(finder, a, nullptr) && looks_like_code(finder, a, mode, 6) &&
          (mode == 1 || arm_prologue_at(finder, a))) {
        // The 1 marks the find as heuristic. It reaches scan_function as its probe argument, so
        // the scan can still be thrown away.
        finder.literal_pointer_finds.push_back({a, mode, "", 0, 1, 0});
      }
    }
    // Runs whether or not single literals are followed: the word may be the address of a table of
    // pointers.
    scan_pointer_table(finder, v);
  }

  void update(const DecodedInsn& insn) {
    // Operands are read from this copy, because the destination may be one of them. In ADD r0, r0,
    // #4 the old r0 is needed after s has forgotten it.
    const Tracking before = state;
    Tracking& s = state;
    const unsigned rd = insn.rd;
    // A branch may have just taught a bound on a register, and the closing forget(rd) must not
    // erase it.
    const bool keep_bound = insn.is_branch;

    // 1-2. Compares and the conditional branch right after them.
    if (insn.op == Op::CMP) {
      // Comparing with a register gives no constant limit, so it cancels the earlier compare.
      if (!insn.op2.is_reg && insn.rn < 16) s.compare = {true, insn.pc, insn.op2.imm, insn.rn};
      else s.compare.seen = false;
      s.forget(rd, keep_bound);
      return;
    }
    if (before.compare.seen && insn.is_branch && insn.pc == before.compare.pc + size) {
      const Tracking::Compare& c = before.compare;
      bool learnt = false;
      uint32_t limit = 0;
      // Conditions 8 and 9 are HI and LS, 2 and 3 are CS and CC. After CMP r0, #5 the low side of
      // HI/LS is at most 5 and that of CS/CC at most 4. A compare with 0 is left out for CS/CC
      // because 0 - 1 would wrap to a huge limit.
      if (insn.cond == 8 || insn.cond == 9) {
        limit = c.imm;
        learnt = true;
      } else if ((insn.cond == 2 || insn.cond == 3) && c.imm != 0) {
        limit = c.imm - 1;
        learnt = true;
      }
      if (learnt && (insn.cond == 8 || insn.cond == 2)) {
        // HI and CS branch away with the large values, so the limit holds for the code that
        // follows in this walk.
        s.bound[c.reg] = {true, limit};
      } else if (learnt && insn.target != 0) {
        // LS and CC branch away with the small values, so the limit belongs to the target. It is
        // stored by address and picked up when a scan starts there.
        finder.entry_bounds[insn.target] = {c.reg, limit};
      }
    }
    // Reached by instructions other than CMP, which keeps a compare from living past its
    // successor.
    s.compare.seen = false;

    switch (insn.op) {
      case Op::STR: {
        bool have = false;
        uint32_t v = 0;
        if (rd == 15) {
          have = true;
          v = r15_stored(insn.pc);
        } else if (before.known[rd].valid) {
          have = true;
          v = before.known[rd].value;
        }
        if (!insn.mem.writeback && !insn.mem.reg_offset && insn.mem.rn <= 14 && have) {
          // The key comes from the state before the store and follows aliases, so a later load
          // through another copy of the base finds the value.
          s.store_slot(before.key(insn.mem.rn, signed_offset(insn.mem)), v);
        } else {
          // An unknown value, a register offset or a moving base leaves it unclear which slot
          // still holds, so none is kept.
          s.clear_slots();
        }
        s.forget(rd, keep_bound);
        break;
      }
      case Op::STRB:
      case Op::STRH:
        // A narrow store can change part of a tracked word, and the slots hold whole words only.
        s.clear_slots();
        s.forget(rd, keep_bound);
        break;
      case Op::STM: {
        const BlockTransfer& b = insn.block;
        if (b.rn <= 14 && b.list != 0) {
          bool store = true;
          if (b.writeback) {
            if (before.alias[b.rn].valid) {
              // The slots are keyed by the aliased register, not by the one that moves, so their
              // offsets cannot simply be adjusted.
              s.clear_slots();
              store = false;
            } else {
              for (Tracking::Slot& slot : s.slots) {
                // These offsets were relative to the old base. Slots on other bases stay.
                if (slot.valid && slot.base == b.rn) slot.valid = false;
              }
            }
          }
          if (store) {
            const int32_t n = std::popcount(static_cast<unsigned>(b.list));
            int32_t k = 0;
            for (unsigned r = 0; r < 16; ++r) {
              if (!(b.list & (1u << r))) continue;
              // Registers are stored in ascending order from the lowest address, whatever the
              // direction. Pushing r4 and LR gives n = 2 and offsets -8 and -4 from the old SP.
              int32_t offset = b.up ? 4 * (b.pre ? 1 : 0) + 4 * k : -4 * n + 4 * (b.pre ? 0 : 1) + 4 * k;
              // Restates the offset against the base after writeback: the pushed r4 and LR end up
              // at 0 and 4 from the new SP, where a later pop looks for them.
              if (b.writeback) offset += b.up ? -4 * n : 4 * n;
              const Tracking::Key key = before.key(b.rn, offset);
              if (r == 15) s.store_slot(key, r15_stored(insn.pc));
              else if (before.known[r].valid) s.store_slot(key, before.known[r].value);
              else s.invalidate_slot(key);
              ++k;
            }
          }
        } else {
          s.clear_slots();
        }
        s.forget(rd, keep_bound);
        break;
      }
      case Op::LDM: {
        // An empty list counts as the PC alone, in line with resolve_indirect.
        const uint16_t list = insn.block.list == 0 ? 0x8000u : insn.block.list;
        for (unsigned r = 0; r < 16; ++r) {
          if (list & (1u << r)) s.forget(r, false);
        }
        // Forgetting the base also drops the slots keyed to it, whose offsets no longer fit.
        if (insn.block.writeback) s.forget(insn.block.rn, false);
        s.forget(rd, keep_bound);
        break;
      }
      case Op::MOV: {
        const Operand2& o = insn.op2;
        if (!o.is_reg) {
          s.set_known(rd, o.imm, keep_bound);
        } else if (!o.reg.by_reg && o.reg.amount == 0) {
          const unsigned rm = o.reg.rm;
          s.forget(rd, keep_bound);
          if (rm == 15) {
            s.known[rd] = {true, r15_value(insn.pc)};
          } else if (rm < 16) {
            if (before.known[rm].valid) s.known[rd] = before.known[rm];
            // Points at the original register, not at rm, when rm is itself a copy. Keys then need
            // one lookup, and a chain of moves still resolves to the same base.
            s.alias[rd] = before.alias[rm].valid ? before.alias[rm] : Tracking::Alias{true, static_cast<uint8_t>(rm), 0};
            if (rm != rd && o.reg.shift == Shift::LSL) {
              if (before.scaled[rm].valid) s.scaled[rd] = before.scaled[rm];
              if (before.element[rm].valid) s.element[rd] = before.element[rm];
            }
          }
        } else if (!o.reg.by_reg && o.reg.shift == Shift::LSL && o.reg.amount > 0 && o.reg.rm < 16) {
          s.forget(rd, keep_bound);
          const Tracking::Bound& b = before.bound[o.reg.rm];
          // Shifting r0 left by 2 with r0 known to be at most 5 records shift 2, source r0 and
          // bound 5. The bound stays that of the index, so the entry count is later simply 6.
          s.scaled[rd] = {true, o.reg.amount, b.valid, o.reg.rm, b.valid ? b.max : 0};
        } else {
          s.forget(rd, keep_bound);
        }
        break;
      }
      case Op::ADD:
      case Op::SUB: {
        const Operand2& o = insn.op2;
        s.forget(rd, keep_bound);
        if (!o.is_reg) {
          if (insn.op == Op::ADD && insn.rn == 15) {
            // The usual way to form a nearby address. Thumb ADD r0, pc, #8 at 0x08000102 gives
            // 0x08000100 + 4 + 8 = 0x0800010C.
            s.known[rd] = {true, r15_value(insn.pc) + o.imm};
          } else if (insn.op == Op::SUB && insn.rn == 15) {
            s.known[rd] = {true, r15_value(insn.pc) - o.imm};
          } else if (insn.rn < 16 && before.known[insn.rn].valid) {
            const uint32_t v = before.known[insn.rn].value;
            s.known[rd] = {true, insn.op == Op::ADD ? v + o.imm : v - o.imm};
          }
        } else if (insn.op == Op::ADD && !o.reg.by_reg && insn.rn < 16 && o.reg.rm < 16) {
          auto in_image = [&](unsigned r) {
            return before.known[r].valid && register_points_into_image(finder, before.known[r].value);
          };
          const unsigned rn = insn.rn, rm = o.reg.rm;
          if (o.reg.amount > 0) {
            if (o.reg.shift == Shift::LSL && in_image(rn)) {
              const Tracking::Bound& b = before.bound[rm];
              // Table address and scaled index in one instruction: a shift by 2 records scale 4,
              // which check_load requires before it accepts the element as a table entry.
              s.element[rd] = {true, before.known[rn].value, 1u << o.reg.amount, b.valid, b.valid ? b.max : 0};
            }
          } else {
            // The index was scaled by an earlier instruction. Since addition is symmetric, both
            // operand orders are tried below.
            auto element_from = [&](unsigned base, unsigned index) {
              if (!in_image(base) || !before.scaled[index].valid) return false;
              const Tracking::Scaled& sc = before.scaled[index];
              Tracking::Element e{true, before.known[base].value, 1u << sc.shift, false, 0};
              if (sc.has_bound) {
                e.has_bound = true;
                e.bound = sc.bound;
              } else if (before.bound[sc.source & 15].valid) {
                e.has_bound = true;
                e.bound = before.bound[sc.source & 15].max;
              }
              s.element[rd] = e;
              return true;
            };
            if (!element_from(rn, rm)) element_from(rm, rn);
          }
        }
        break;
      }
      case Op::AND: {
        // A mask bounds the result by the mask's value (a switch over some
        // bits of a value needs no compare).
        const Operand2& o = insn.op2;
        s.forget(rd, keep_bound);
        bool have = false;
        uint32_t mask = 0;
        if (!o.is_reg) {
          have = true;
          mask = o.imm;
        } else if (!o.reg.by_reg && o.reg.amount == 0 && o.reg.rm < 16 && before.known[o.reg.rm].valid) {
          have = true;
          mask = before.known[o.reg.rm].value;
        }
        // The result of an AND exceeds neither operand, so the smaller known one is the limit.
        // ANDing an unknown value with 7 gives at most 7, hence 8 table entries.
        if (insn.rn < 16 && before.known[insn.rn].valid && (!have || before.known[insn.rn].value < mask)) {
          have = true;
          mask = before.known[insn.rn].value;
        }
        if (have && rd < 16) s.bound[rd] = {true, mask};
        break;
      }
      case Op::LDR: {
        const MemAccess& m = insn.mem;
        s.forget(rd, keep_bound);
        if (!m.writeback && !m.reg_offset && (m.rn == 15 || (m.rn < 16 && before.known[m.rn].valid))) {
          const uint32_t base = m.rn == 15 ? r15_value(insn.pc) : before.known[m.rn].value;
          uint32_t v = 0;
          // A value is learnt only from the image; a word at any other address leaves rd unknown.
          if (loaded_word(base + static_cast<uint32_t>(signed_offset(m)), &v)) {
            s.known[rd] = {true, v};
            // Only PC-relative loads read a literal pool. Words fetched through other registers
            // are tracked but not tried as code pointers.
            if (m.rn == 15) literal_check(v);
          }
        }
        break;
      }
      default:
        s.forget(rd, keep_bound);
        break;
    }
    // 14. A single transfer's writeback changes its base.
    if (insn.op >= Op::LDR && insn.op <= Op::LDRSH && insn.mem.writeback && insn.mem.rn < 16) {
      // The base now holds a different address, so its known value, its aliases and the slots
      // keyed to it must go.
      const unsigned rn = insn.mem.rn;
      const Tracking::Bound kept = s.bound[rn];
      s.forget(rn, true);
      s.bound[rn] = kept;
    }
  }
};

}  // namespace

// Adds one function to finder.functions or leaves that list unchanged, and find_functions compares
// its size to tell which. An image_address of 0 asks for translation; a non-zero one is used for
// code that runs away from where it is stored.
void scan_function(FunctionFinder& finder, uint32_t pc, uint8_t thumb, const std::string& name,
                   uint32_t image_address, uint8_t probe) {
  if (image_address == 0) {
    if (!translate_address(finder, pc, &image_address)) return;
  } else if (!register_points_into_image(finder, image_address)) {
    return;
  }
  const uint64_t key = function_key(pc, thumb == 1);
  // Makes duplicate seeds harmless: the first scan of an address and mode wins.
  if (finder.function_index.count(key)) return;
  finder.probe_hit = 0;
  finder.probe = probe;

  FoundFunction fn;
  fn.pc = pc;
  fn.image_address = image_address;
  fn.thumb = thumb;
  if (!name.empty()) {
    fn.name = name;
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s_%08X", thumb == 1 ? "tfunc" : "afunc", pc);
    fn.name = buf;
  }
  // end is exclusive and moves after each accepted instruction, so a walk that stops at once
  // leaves an empty range.
  fn.end = pc;
  // Registered before the walk with the index push_back will give it. Nothing may be added to
  // finder.functions in between, and a rejected probe has to erase the key again.
  finder.function_index[key] = finder.functions.size();

  Scan scan{finder, fn, probe, thumb == 1, thumb == 1 ? 2u : 4u, {}};
  // Uses a limit that an earlier scan learnt at a conditional branch to this address, so a switch
  // whose range check sits in another entry still gets its table size.
  if (const auto it = finder.entry_bounds.find(pc); it != finder.entry_bounds.end() && it->second.reg < 16)
    scan.state.bound[it->second.reg] = {true, it->second.bound};

  const uint32_t size = scan.size;
  // The image address of a walked address, computed without wrapping.
  const int64_t delta = static_cast<int64_t>(image_address) - static_cast<int64_t>(pc);
  const int64_t image_end = static_cast<int64_t>(finder.image_base) + static_cast<int64_t>(finder.image_size);
  // The whole instruction must fit in the image, not just its first byte. raw_half and the ARM
  // read below rely on this check having passed.
  auto raw_holds = [&](uint32_t a, uint32_t n) {
    const int64_t t = static_cast<int64_t>(a) + delta;
    return t <= 0xFFFFFFFFll && t >= static_cast<int64_t>(finder.image_base) && t + n <= image_end;
  };
  auto raw_offset = [&](uint32_t a) {
    return static_cast<uint64_t>(static_cast<int64_t>(a) + delta - static_cast<int64_t>(finder.image_base));
  };
  auto raw_half = [&](uint32_t a) {
    const uint8_t* p = finder.image + raw_offset(a);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  };

  // Kept aside until the walk is accepted, so a rejected probe does not add to the finder's
  // counts.
  std::vector<uint32_t> call_returns;
  unsigned budget = kBudget;
  for (uint32_t a = pc;;) {
    if (!raw_holds(a, size)) break;
    if (in_data_range(finder, a)) {
      record_issue(finder, a, fn.pc, fn.name, "branch");
      break;
    }
    DecodedInsn insn;
    if (thumb == 1) {
      insn = decode_thumb(raw_half(a), a);
    } else {
      const uint8_t* p = finder.image + raw_offset(a);
      insn = decode_arm(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24), a);
    }
    // Stops before end is advanced, so the undefined word is not part of the function.
    if (insn.undefined) break;

    // The halves of a Thumb BL are left out because neither alone holds the final target; the pair
    // is joined below.
    if (insn.is_branch && !insn.is_indirect && insn.target != 0 && insn.op != Op::BL_HI && insn.op != Op::BL_LO) {
      if (in_data_range(finder, insn.target)) record_issue(finder, insn.target, fn.pc, fn.name, "branch");
      else fn.targets.push_back(insn.target);
    }
    if (thumb == 1 && insn.op == Op::BL_HI && raw_holds(a + 2, 2)) {
      const DecodedInsn lo = decode_thumb(raw_half(a + 2), a + 2);
      if (lo.op == Op::BL_LO) {
        // The pair is resolved at its first half. The walk then goes on to the second half as an
        // ordinary step, so end still advances by 2 each time.
        const uint32_t t = (insn.target + lo.imm24) & ~1u;
        if (t != 0 && image_holds(finder, t, 2)) {
          if (in_data_range(finder, t)) record_issue(finder, t, fn.pc, fn.name, "branch");
          else fn.targets.push_back(t);
        }
        if (image_holds_half(finder, a + 4)) {
          const size_t listed = fn.targets.size();
          scan.target(a + 4, fn.thumb);
          // Counted only if the list grew. find_functions weighs these counts against the listings
          // in targets, so a return that was not listed must not be counted.
          if (fn.targets.size() != listed) call_returns.push_back(a + 4);
        }
      }
    }
    // The code after a software interrupt becomes an entry as well, while this walk carries on
    // through it.
    if (insn.op == Op::SWI) scan.target(a + size, fn.thumb);
    if (insn.is_indirect) {
      fn.ends_in_indirect = 1;
      scan.resolve_indirect(insn);
    }
    // The order matters: a site uses a pattern armed by an earlier load, a load may arm a new one,
    // and update then applies the instruction's own effect. With update first, a load whose base
    // and destination are the same register would lose its table address.
    scan.check_site(insn);
    scan.check_load(insn);
    scan.update(insn);

    fn.end = a + size;
    if (insn.is_return || insn.is_indirect) {
      // A conditional return or jump may not be taken. The code behind it is reached too, but as
      // an entry of its own, because the walk ends here in either case.
      if (insn.cond != 14) scan.target(fn.end, fn.thumb);
      break;
    }
    // Calls and conditional branches let control come back or fall through, so only a plain
    // unconditional branch ends the walk.
    if (insn.is_branch && insn.cond == 14 && !insn.is_call) break;
    if (--budget == 0) break;
    a = fn.end;
  }

  // Undoes what the rejected probe left behind. The finds must be cleared here because
  // find_functions skips its own clearing when no function was added.
  if (finder.probe_hit) {
    finder.function_index.erase(key);
    finder.discovered.clear();
    finder.literal_pointer_finds.clear();
    finder.pointer_table_finds.clear();
    finder.probe_hit = 0;
    return;
  }
  // Keeps the point the walk really reached. find_functions later clips end and needs this value
  // to see whether a scan went on past a call.
  fn.scan_end = fn.end;
  for (uint32_t r : call_returns) ++finder.call_return_targets[function_key(r, thumb == 1)];
  finder.functions.push_back(std::move(fn));
}

}  // namespace armv4t
