/*
 * Keeps one record for each guest PC that dispatch had no native code for, and turns the records
 * into a stdout report, a JSON summary and a TOML proposal. A miss creates or bumps its record;
 * the interpreter's step counts arrive in separate calls and go to that record and to a running
 * total. At report time the map is copied to a vector in PC order, neighbours are grouped into
 * regions, and the regions index that same vector. Self-heal's counters are fetched anew for each
 * report and not kept here.
 */
#include "runtime/miss_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "console/bus.h"
#include "runtime/env.h"
#include "runtime/fatal.h"
#include "runtime/file_io.h"
#include "runtime/memory.h"
#include "runtime/miss_fallback.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"

namespace {

// Ordered by PC, which the region search and the reports rely on. The key is the PC alone, so a PC
// missed in both instruction sets has one record, showing the mode noted last.
std::map<uint32_t, DispatchMissRecord> g_dispatch_miss_pcs;
// Can exceed the sum of the records' insns: steps without a record to go to are counted here too.
uint64_t g_interpreted_insns = 0;

// Owned copies of the caller's strings. An empty one reads "(unknown)" in the proposal but stays
// an empty string in the JSON.
struct Identity {
  std::string title;
  std::string code;
  std::string sha1;
};
Identity g_identity;

// One-shot for the whole process: a dump is a snapshot of the first RAM miss.
bool g_ewram_dumped = false;
bool g_iwram_dumped = false;
// Like the two dump flags, this survives dispatch_miss_clear, so a cleared session does not print
// the short notice again.
bool g_coverage_notice_printed = false;

const char* mode_name(int thumb) { return thumb ? "thumb" : "arm"; }

// The environment is read at the first call only; a later change to the variable has no effect.
// The same holds for strict_static.
bool verbose() {
  static const bool on = env_switch("QUILLON_SELFHEAL_VERBOSE", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

bool strict_static() {
  static const bool on = env_switch("QUILLON_STRICT_STATIC", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

// Writes `size` bytes of live RAM to the path in `variable`; false when the
// variable names no path or the file does not open (a later miss retries).
bool dump_ram(const char* variable, const uint8_t* data, size_t size, uint32_t pc, const char* what) {
  const char* path = env_text(variable);
  if (!path || !*path) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", what, pc, path);
  return true;
}

// Only the first copy of each RAM qualifies: a miss at 0x02040000, a mirror of 0x02000000, dumps
// nothing. A flag is set only once its dump has been made, so without a bus or an open file the
// next miss tries again.
void ram_dumps(uint32_t pc) {
  gba::GbaBus* bus = current_bus();
  if (pc >= 0x02000000u && pc <= 0x0203FFFFu) {
    if (!g_ewram_dumped && bus)
      g_ewram_dumped = dump_ram("QUILLON_MISS_EWRAM_DUMP", bus->ewram, gba::GbaBus::kEwramSize, pc, "EWRAM");
  } else if (pc >= 0x03000000u && pc <= 0x03007FFFu) {
    if (!g_iwram_dumped && bus)
      g_iwram_dumped = dump_ram("QUILLON_MISS_IWRAM_DUMP", bus->iwram, gba::GbaBus::kIwramSize, pc, "IWRAM");
  }
}

// QUILLON_TRACE_ON_DISPATCH_MISS: "1" for every PC's first miss, or one PC.
void trace_on_first_miss(uint32_t pc) {
  // An unset variable becomes an empty string here, since a std::string must not be built from
  // null.
  static const std::string want = env_text("QUILLON_TRACE_ON_DISPATCH_MISS") ? env_text("QUILLON_TRACE_ON_DISPATCH_MISS") : "";
  if (want.empty()) return;
  // Base 0 takes hex with 0x as well as decimal, so "0x08001234" and "134222388" name the same PC.
  // "1" is tested first and therefore means every PC, never PC 1.
  if (want != "1" && std::strtoul(want.c_str(), nullptr, 0) != pc) return;
  // Zero stands for "not configured" and gives a depth of 512.
  static const uint32_t configured = env_u32("QUILLON_TRACE_DUMP_DEPTH", 0);
  const uint32_t depth = configured ? configured : 512;
  std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", pc);
  runtime_trace_dump(depth);
}

// Runs once for each PC between clears. Verbose mode explains every PC; otherwise a single general
// notice serves the whole process.
void first_miss_notices(uint32_t pc, int thumb) {
  // Stays empty when no symbol is found, so the message can print it unconditionally. A long name
  // is cut to fit the buffer.
  char near[96] = "";
  uint32_t offset = 0;
  if (const char* name = symbol_lookup_code(pc, &offset)) std::snprintf(near, sizeof near, " <near %s+0x%X>", name, offset);
  if (verbose()) {
    const char* hint = pc <= 0x3FFF
                           ? "Merge the proposal into bios/gba_bios.toml and re-run the offline recompiler over "
                             "bios/gba_bios.bin to regenerate the BIOS code."
                           : "Merge the proposal into game.toml and regenerate.";
    std::fprintf(stderr,
                 "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                 "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                 "static). %s\n",
                 pc, near, mode_name(thumb), hint);
  } else if (!g_coverage_notice_printed) {
    g_coverage_notice_printed = true;
    std::fprintf(stderr,
                 "self_heal: missing static coverage detected; healing in the background and recording a TOML "
                 "proposal. Set QUILLON_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
  }
  // Outside the branches above, so the trace does not depend on verbose mode or on the notice
  // having been printed.
  trace_on_first_miss(pc);
}

// The position in this vector is what JumpTableRegion's first and end refer to, so regions must be
// used with the vector they were built from.
std::vector<DispatchMissRecord> records_in_order() {
  std::vector<DispatchMissRecord> out;
  out.reserve(g_dispatch_miss_pcs.size());
  for (const auto& [pc, record] : g_dispatch_miss_pcs) out.push_back(record);
  return out;
}

size_t flagged_count(const std::vector<JumpTableRegion>& regions) {
  size_t n = 0;
  // flagged is 0 or 1, so the sum is the number of flagged regions.
  for (const JumpTableRegion& r : regions) n += r.flagged;
  return n;
}

struct HealCounts {
  uint64_t installed = 0, native_calls = 0, inflight = 0, failed = 0;
};

HealCounts heal_counts() {
  HealCounts c;
  self_heal_counts(&c.installed, &c.native_calls, &c.inflight, &c.failed);
  return c;
}

// May return a pointer into s, valid only while s lives and is unchanged.
const char* or_unknown(const std::string& s) { return s.empty() ? "(unknown)" : s.c_str(); }

// The cartridge header may hold any bytes: quotes, control characters and
// bytes above 0x7F are escaped so the file stays valid (ASCII) JSON.
std::string json_escape(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // An escape is six characters and a terminator, so 8 bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Declared apart from the definition because GCC does not accept the attribute after the
// declarator of a definition. It lets the compiler check the arguments against the format.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& out, const char* format, ...) {
  // One call appends at most 639 characters and silently drops the rest, so long text has to be
  // added in pieces or with += directly.
  char buf[640];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  out += buf;
}

// Whether each record lies in a flagged region.
std::vector<uint8_t> flagged_per_record(const std::vector<JumpTableRegion>& regions, size_t count) {
  std::vector<uint8_t> flags(count, 0);
  for (const JumpTableRegion& r : regions)
    for (size_t i = r.first; i < r.end; ++i) flags[i] = r.flagged;
  return flags;
}

// A flagged region gets a comment block ahead of its entries, but its PCs are still listed one by
// one, so the [[jump_table]] advice never replaces an entry.
std::string proposal_text(const std::vector<DispatchMissRecord>& records, const std::vector<JumpTableRegion>& regions) {
  std::string out =
      "# recomp_master_misses.toml.frag — AUTO-GENERATED proposal.\n"
      "# These guest PCs were reached by runtime_dispatch with no generated\n"
      "# function and were bridged through the interpreter this session.\n"
      "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
      "# config; this file is NEVER auto-merged (the configuration is\n"
      "# never written automatically).\n"
      "#\n"
      "# Proposal shapes:\n"
      "#   [[extra_func]]  — a standalone missed function entry.\n"
      "#   [[jump_table]]  — flagged in a comment when a tight run of\n"
      "#       consecutive same-mode misses looks like a computed-jump\n"
      "#       switch's case targets. Sizing the table covers the whole\n"
      "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
      "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
      "# game's game.toml.\n";
  out += "#\n# game:  ";
  out += or_unknown(g_identity.title);
  out += "\n# code:  ";
  out += or_unknown(g_identity.code);
  out += "\n# sha1:  ";
  out += or_unknown(g_identity.sha1);
  out += "\n\n";
  for (const JumpTableRegion& region : regions) {
    const size_t n = region.end - region.first;
    if (region.flagged) {
      append_format(out,
                    "# ── JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, 0x%08X] "
                    "──\n"
                    "# Likely the case targets of a computed-jump switch the finder\n"
                    "# could not size. PREFER one sized [[jump_table]] over the %zu\n"
                    "# [[extra_func]] below: find the abs32 table base (the\n"
                    "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n"
                    "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" "
                    "entries_mode=\"auto\"`.\n",
                    n, mode_name(records[region.first].thumb), records[region.first].pc,
                    records[region.end - 1].pc, n);
    }
    for (size_t i = region.first; i < region.end; ++i) {
      const DispatchMissRecord& r = records[i];
      append_format(out, "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from self-heal miss-log; bridged x%llu%s\"\n\n",
                    r.pc, mode_name(r.thumb), static_cast<unsigned long long>(r.bridged),
                    region.flagged ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])" : "");
    }
  }
  return out;
}

}  // namespace

const std::map<uint32_t, DispatchMissRecord>& dispatch_miss_records() { return g_dispatch_miss_pcs; }

// Needs records in ascending PC order, as the gap is an unsigned difference. The gap is measured
// from the previous record, not from the run's start, so a long run may span far more than
// kJumpTableMaxGap. Each record lands in exactly one region: five closely spaced records whose
// mode changes at index 3 give [0, 3) and [3, 5).
std::vector<JumpTableRegion> jump_table_regions(const std::vector<DispatchMissRecord>& records) {
  std::vector<JumpTableRegion> regions;
  size_t i = 0;
  while (i < records.size()) {
    size_t j = i + 1;
    while (j < records.size() && records[j].thumb == records[i].thumb
           && records[j].pc - records[j - 1].pc <= kJumpTableMaxGap)
      ++j;
    // end is exclusive. Runs shorter than kJumpTableMinRun, even single records, are kept as
    // unflagged regions so that the proposal still lists them.
    regions.push_back(JumpTableRegion{i, j, static_cast<uint8_t>(j - i >= kJumpTableMinRun)});
    i = j;
  }
  return regions;
}

void dispatch_miss_note(uint32_t pc, int thumb) {
  // Comes before the strict check so that a miss which stops a strict run still leaves its RAM
  // dump.
  ram_dumps(pc);
  if (strict_static()) {
    runtime_fatal(kMissTraceDepth,
                  "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) — interpreter and overlay "
                  "fallback are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
                  pc, mode_name(thumb));
  }
  DispatchMissRecord& record = g_dispatch_miss_pcs[pc];
  record.pc = pc;
  record.thumb = thumb ? 1 : 0;
  // Tested by count and not by whether the record is new: dispatch_miss_note_toplevel may have
  // created it already, and the notices are then still due.
  const bool first = record.bridged == 0;
  ++record.bridged;
  if (first) first_miss_notices(pc, thumb);
}

// Leaves bridged alone, so noting a top-level entry does not count as another miss.
void dispatch_miss_note_toplevel(uint32_t pc, uint32_t lr) {
  DispatchMissRecord& record = g_dispatch_miss_pcs[pc];
  record.pc = pc;
  if (record.toplevel_noted) return;
  record.toplevel_noted = 1;
  if (verbose()) {
    std::fprintf(stderr,
                 "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for pc=0x%08X; "
                 "LR=0x%08X (fallback stop) - will heal to the next static entry. [logged once/PC; see exit "
                 "miss-report for counts]\n",
                 pc, lr);
  }
}

void dispatch_miss_add_interpreted(uint32_t pc, uint64_t steps) {
  g_interpreted_insns += steps;
  // Looked up with find, since operator[] would create a record and report a miss that dispatch
  // never noted.
  auto it = g_dispatch_miss_pcs.find(pc);
  if (it != g_dispatch_miss_pcs.end()) it->second.insns += steps;
}

// For steps that belong to no miss. They alone are enough to make the coverage NOT_STATIC.
void force_interpreted_add(uint64_t steps) { g_interpreted_insns += steps; }

std::string coverage_summary_json() {
  const HealCounts heal = heal_counts();
  const std::vector<DispatchMissRecord> records = records_in_order();
  const std::vector<JumpTableRegion> regions = jump_table_regions(records);
  const std::vector<uint8_t> flagged = flagged_per_record(regions, records.size());
  // Healed code counts against full coverage even though it runs natively; inflight and failed
  // heals are not considered.
  const bool fully_static = records.empty() && heal.installed == 0 && g_interpreted_insns == 0;
  std::string out;
  // The escaped strings are temporaries that live until the call ends, long enough for their c_str
  // pointers.
  append_format(out,
                "{\"ok\":true,\"program\":\"%s\",\"code\":\"%s\",\"sha1\":\"%s\",\"coverage\":\"%s\",\"enabled\":%s,"
                "\"distinct_misses\":%zu,\"interpreted_insns\":%llu,\"healed_native\":%llu,\"native_calls\":%llu,"
                "\"inflight\":%llu,\"failed\":%llu,\"jump_table_candidate_regions\":%zu,\"misses\":[",
                json_escape(g_identity.title).c_str(), json_escape(g_identity.code).c_str(),
                json_escape(g_identity.sha1).c_str(), fully_static ? "FULLY_STATIC" : "NOT_STATIC",
                self_heal_recompile_enabled() ? "true" : "false", records.size(),
                static_cast<unsigned long long>(g_interpreted_insns), static_cast<unsigned long long>(heal.installed),
                static_cast<unsigned long long>(heal.native_calls), static_cast<unsigned long long>(heal.inflight),
                static_cast<unsigned long long>(heal.failed), flagged_count(regions));
  for (size_t i = 0; i < records.size(); ++i) {
    const DispatchMissRecord& r = records[i];
    uint64_t calls = 0;
    const bool healed = self_heal_lookup(r.pc, r.thumb, &calls);
    // Reports 0 calls for a PC that is not healed, whatever the lookup wrote.
    if (!healed) calls = 0;
    append_format(out,
                  "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"insns\":%llu,\"healed\":%s,"
                  "\"native_calls\":%llu,\"jump_table_candidate\":%s}",
                  i ? "," : "", r.pc, mode_name(r.thumb), static_cast<unsigned long long>(r.bridged),
                  static_cast<unsigned long long>(r.insns), healed ? "true" : "false",
                  static_cast<unsigned long long>(calls), flagged[i] ? "true" : "false");
  }
  out += "]}";
  return out;
}

extern "C" {

// Keeps the identity and the one-shot flags. Every PC counts as a first miss again afterwards,
// with its notices and trace.
void dispatch_miss_clear(void) {
  g_dispatch_miss_pcs.clear();
  g_interpreted_insns = 0;
}

void dispatch_miss_set_identity(const char* title, const char* code, const char* sha1) {
  g_identity.title = title ? title : "";
  g_identity.code = code ? code : "";
  g_identity.sha1 = sha1 ? sha1 : "";
}

// Counts distinct PCs, not how often they were missed.
size_t dispatch_miss_count(void) { return g_dispatch_miss_pcs.size(); }

uint64_t interpreted_insn_count(void) { return g_interpreted_insns; }

bool dispatch_miss_any(void) { return !g_dispatch_miss_pcs.empty(); }

// Prints to stdout; path is only where the proposal goes and may be null.
void write_coverage_summary(const char* path) {
  const HealCounts heal = heal_counts();
  if (g_dispatch_miss_pcs.empty() && heal.installed == 0 && g_interpreted_insns == 0) {
    std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
    std::fflush(stdout);
    return;
  }
  std::printf(
      "self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu "
      "native_calls=%llu inflight=%llu failed=%llu\n",
      g_dispatch_miss_pcs.size(), static_cast<unsigned long long>(g_interpreted_insns),
      static_cast<unsigned long long>(heal.installed), static_cast<unsigned long long>(heal.native_calls),
      static_cast<unsigned long long>(heal.inflight), static_cast<unsigned long long>(heal.failed));
  const std::vector<DispatchMissRecord> records = records_in_order();
  const std::vector<JumpTableRegion> regions = jump_table_regions(records);
  if (!records.empty()) {
    std::printf(
        "  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / [[jump_table]] "
        "proposals — human-review + merge, never auto-merged)\n",
        records.size(), path ? path : "(none)");
    if (const size_t flagged = flagged_count(regions)) {
      std::printf(
          "  %zu jump-table candidate region(s) flagged — prefer a sized [[jump_table]] over the per-PC "
          "[[extra_func]] runs.\n",
          flagged);
    }
  }
  for (const DispatchMissRecord& r : records) {
    uint32_t offset = 0;
    const char* name = symbol_lookup_code(r.pc, &offset);
    std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", r.pc, mode_name(r.thumb),
                static_cast<unsigned long long>(r.bridged),
                self_heal_lookup(r.pc, r.thumb, nullptr) ? " [HEALED->native]" : "", name ? " near " : "",
                name ? name : "");
  }
  std::fflush(stdout);
  // Interpreted steps or healed code can lead here without any record. There is nothing to propose
  // then, and a file already at path stays as it was.
  if (records.empty() || !path) return;
  const std::string text = proposal_text(records, regions);
  if (!replace_file_atomically(path, text.data(), text.size(), nullptr))
    std::fprintf(stderr, "self_heal: could not open %s for the miss proposal\n", path);
}

// False for a null path or a failed write. Unlike the proposal, the summary is written for a fully
// static session too.
bool coverage_summary_save(const char* path) {
  if (!path) return false;
  const std::string text = coverage_summary_json() + "\n";
  if (!replace_file_atomically(path, text.data(), text.size(), nullptr)) {
    std::fprintf(stderr, "self_heal: could not open %s for the coverage summary\n", path);
    return false;
  }
  return true;
}

// Makes no miss record, so the op does not appear in the proposal.
void runtime_unimplemented_op(const char* what, uint32_t pc) {
  runtime_fatal(kMissTraceDepth,
                "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss — NOT "
                "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
                what ? what : "(null)", pc);
}

}  // extern "C"
