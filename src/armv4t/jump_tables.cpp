// Jump-table recovery: reads a table of 32-bit code addresses found at a
// switch site and, when it holds code, turns every entry into an entry point
// and the table into a data range so no later scan takes it for code.
#include <cstdio>
#include <cstdlib>

#include "armv4t/decoder.h"
#include "armv4t/finder.h"
#include "runtime/env.h"

namespace armv4t {

namespace {

bool jt_report_enabled() {
  static const bool enabled = env_switch("QUILLON_JT_REPORT", EnvSwitch::OnWhenSet);
  return enabled;
}

// Decodes forward from t until depth instructions have passed. One undefined encoding rejects the
// target, while running off the image is accepted once at least one instruction has decoded.
bool target_decodes(const FunctionFinder& finder, uint32_t t, uint8_t thumb, int depth) {
  const uint32_t size = thumb == 1 ? 2 : 4;
  int decoded = 0;
  for (uint32_t a = t; decoded < depth; a += size) {
    if (!image_holds(finder, a, size)) return decoded > 0;
    const DecodedInsn insn = thumb == 1 ? decode_thumb(read_half(finder, a), a) : decode_arm(read_word(finder, a), a);
    if (insn.undefined) return false;
    ++decoded;
  }
  return true;
}

}  // namespace

void recover_jump_table(FunctionFinder& finder, uint8_t thumb, uint32_t base, uint32_t entry_size, uint32_t site,
                        bool via_bx, uint32_t bound) {
  if (entry_size != 4) return;
  // The base is recorded before the scan, so a rejected table is not tried again, even if a later
  // site supplies a bound.
  if (!finder.jump_table_bases.insert(base).second) return;
  const uint32_t limit = bound != 0 ? bound : 1024;
  // A known bound limits the scan itself, so one decoded instruction per target is enough; without
  // it, six must decode.
  const int depth = bound != 0 ? 1 : 6;
  bool overlap = false;
  std::vector<FunctionSeed> candidates;
  // The 64-bit counter lets a scan reaching 0xFFFFFFFC stop at 0x100000000 instead of wrapping to
  // address 0.
  for (uint64_t next = base; candidates.size() < limit; next += 4) {
    const uint32_t a = static_cast<uint32_t>(next);
    if (next > 0xFFFFFFFFull || !image_holds_word(finder, a)) break;
    if (in_data_range(finder, a)) {
      // Only a first entry inside a data range counts as overlap; later on, such a range just ends
      // the table.
      overlap = candidates.empty();
      break;
    }
    const uint32_t w = read_word(finder, a);
    uint32_t t;
    uint8_t m;
    if (via_bx) {
      t = w & ~1u;
      m = w & 1;
      // Bit 0 selects Thumb, so 0x08001235 gives Thumb code at 0x08001234, whereas 0x08001236
      // would be a misaligned ARM target and ends the table.
      if (t == 0 || (m == 0 && (w & 2) != 0)) break;
    } else {
      // Without BX the instruction set cannot change, so entries inherit the site's.
      m = thumb;
      t = thumb == 1 ? (w & ~1u) : (w & ~3u);
      if (t == 0) break;
    }
    if (!register_points_into_image(finder, t)) break;
    if (in_data_range(finder, t)) break;
    if (!translate_address(finder, t, nullptr)) break;
    if (!target_decodes(finder, t, m, depth)) break;
    candidates.push_back({t, m, "", 0, 0, 0});
  }
  const size_t n = candidates.size();
  // A bounded table must be complete: bound 5 with 4 good entries is rejected. An unbounded one
  // needs at least two.
  const char* verdict =
      (bound != 0 && n == bound) || (bound == 0 && n >= 2) ? "EMIT" : overlap ? "overlap" : "reject";
  if (jt_report_enabled()) {
    std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", base, site,
                 via_bx ? "BX" : "MOVpc", bound != 0 ? "yes" : "no", bound, n, verdict);
  }
  if (verdict[0] != 'E') return;
  add_data_range(finder, base, base + 4 * static_cast<uint32_t>(n), "auto jump_table");
  for (size_t i = 0; i < n; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "autojt_%08X_%02u", base, static_cast<unsigned>(i));
    candidates[i].name = name;
    finder.discovered.push_back(std::move(candidates[i]));
  }
  finder.jump_tables.push_back({base, 4, static_cast<uint32_t>(n), site, thumb, static_cast<uint8_t>(via_bx ? 1 : 0),
                                static_cast<uint8_t>(bound != 0 ? 1 : 0)});
}

}  // namespace armv4t
