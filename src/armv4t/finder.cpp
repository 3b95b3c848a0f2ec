// Finder records, image access through aliases, code plausibility tests and
// the two guessing scans (prologues in aliased ranges, code-pointer tables).
#include "armv4t/finder.h"

#include <map>

#include "armv4t/decoder.h"

namespace armv4t {

void function_finder_init(FunctionFinder& finder, const uint8_t* image, uint64_t size, uint32_t base) {
  finder = FunctionFinder{};
  finder.image = image;
  finder.image_size = size;
  finder.image_base = base;
}

void add_seed(FunctionFinder& finder, const FunctionSeed& seed) {
  if (seed.label_only) finder.label_only.insert(function_key(seed.pc, seed.thumb == 1));
  finder.seeds.push_back(seed);
}

void add_data_range(FunctionFinder& finder, uint32_t start, uint32_t end, const std::string& name) {
  finder.data_ranges.push_back({start, end, name});
}

void add_alias(FunctionFinder& finder, uint32_t guest_start, uint32_t image_start, uint32_t size,
               const std::string& name) {
  finder.aliases.push_back({guest_start, image_start, size, name});
}

void set_external_name(FunctionFinder& finder, uint32_t pc, const std::string& name) {
  finder.excluded.insert(pc);
  finder.external_names[pc] = name;
}

void function_finder_free(FunctionFinder& finder) { finder = FunctionFinder{}; }

namespace {

// The translated address, whether or not the image holds it.
uint32_t translated(const FunctionFinder& finder, uint32_t a) {
  for (const CodeAlias& alias : finder.aliases) {
    if (a >= alias.guest_start && a - alias.guest_start < alias.size) return a - alias.guest_start + alias.image_start;
  }
  return a;
}

bool holds_at(const FunctionFinder& finder, uint32_t t, uint32_t n) {
  if (t < finder.image_base) return false;
  const uint64_t offset = t - finder.image_base;
  return offset < finder.image_size && offset + n <= finder.image_size;
}

}  // namespace

bool translate_address(const FunctionFinder& finder, uint32_t address, uint32_t* out) {
  const uint32_t t = translated(finder, address);
  if (t < finder.image_base || static_cast<uint64_t>(t - finder.image_base) >= finder.image_size) return false;
  if (out) *out = t;
  return true;
}

bool image_holds(const FunctionFinder& finder, uint32_t address, uint32_t bytes) {
  return holds_at(finder, translated(finder, address), bytes);
}

uint32_t read_word(const FunctionFinder& finder, uint32_t address) {
  const uint8_t* p = finder.image + (translated(finder, address) - finder.image_base);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t read_half(const FunctionFinder& finder, uint32_t address) {
  const uint8_t* p = finder.image + (translated(finder, address) - finder.image_base);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t word_or_zero(const FunctionFinder& finder, uint32_t address) {
  return image_holds_word(finder, address) ? read_word(finder, address) : 0;
}

const DataRange* data_range_at(const FunctionFinder& finder, uint32_t address) {
  for (const DataRange& range : finder.data_ranges) {
    if (range.start <= address && address < range.end) return &range;
  }
  return nullptr;
}

bool register_points_into_image(const FunctionFinder& finder, uint32_t value) {
  return value >= finder.image_base && static_cast<uint64_t>(value - finder.image_base) < finder.image_size;
}

bool looks_like_code(const FunctionFinder& finder, uint32_t address, uint8_t thumb, int depth) {
  const bool is_thumb = thumb == 1;
  const uint32_t size = is_thumb ? 2 : 4;
  if ((address & (size - 1)) != 0) return false;
  if (!image_holds(finder, address, size)) return false;
  if (in_data_range(finder, address)) return false;
  int decoded = 0;
  for (uint32_t a = address; decoded < depth; a += size) {
    if (!image_holds(finder, a, size)) return decoded > 0;
    const DecodedInsn insn = is_thumb ? decode_thumb(read_half(finder, a), a) : decode_arm(read_word(finder, a), a);
    if (insn.undefined) return false;
    ++decoded;
  }
  return true;
}

namespace {

bool is_push_lr(const DecodedInsn& insn) {
  return insn.op == Op::STM && !insn.block.load && insn.block.writeback && insn.block.rn == 13 && insn.block.pre &&
         !insn.block.up && (insn.block.list & (1u << 14)) != 0;
}

}  // namespace

bool arm_prologue_at(const FunctionFinder& finder, uint32_t address) {
  for (uint32_t w = address; w <= address + 4; w += 4) {
    if (!image_holds_word(finder, w)) return false;
    if (is_push_lr(decode_arm(read_word(finder, w), w))) return true;
  }
  return false;
}

bool is_thumb_push_lr(const FunctionFinder& finder, uint32_t address) {
  return image_holds_half(finder, address) && (read_half(finder, address) >> 8) == 0xB5;
}

std::vector<FunctionSeed> prologue_scan(const FunctionFinder& finder) {
  std::unordered_set<uint64_t> keys;
  for (const FunctionSeed& s : finder.seeds) keys.insert(function_key(s.pc, s.thumb == 1));
  std::vector<FunctionSeed> out;
  for (const CodeAlias& alias : finder.aliases) {
    bool has_arm = false, has_thumb = false;
    for (const FunctionSeed& s : finder.seeds) {
      if (s.pc >= alias.guest_start && s.pc - alias.guest_start < alias.size) (s.thumb == 1 ? has_thumb : has_arm) = true;
    }
    const uint64_t end = static_cast<uint64_t>(alias.guest_start) + alias.size;
    auto take = [&](uint32_t pc, uint8_t thumb) {
      if (!looks_like_code(finder, pc, thumb, 6)) return;
      if (!keys.insert(function_key(pc, thumb == 1)).second) return;
      out.push_back({pc, thumb, "", pc - alias.guest_start + alias.image_start, 1, 0});
    };
    if (has_arm) {
      for (uint64_t i = (alias.guest_start + 3ull) & ~3ull; i + 4 <= end; i += 4) {
        const uint32_t a = static_cast<uint32_t>(i);
        if (!image_holds_word(finder, a)) break;
        const DecodedInsn insn = decode_arm(read_word(finder, a), a);
        if (insn.op == Op::STM && !insn.block.load && insn.block.writeback && insn.block.rn == 13 && insn.block.pre &&
            !insn.block.up && insn.block.list != 0) {
          uint32_t candidate = a;
          if (a >= alias.guest_start + 4 && image_holds_word(finder, a - 4) && read_word(finder, a - 4) == 0xE1A0C00Du)
            candidate = a - 4;
          take(candidate, 0);
        }
      }
    }
    if (has_thumb) {
      for (uint64_t i = (alias.guest_start + 1ull) & ~1ull; i + 2 <= end; i += 2) {
        const uint32_t a = static_cast<uint32_t>(i);
        if (!image_holds_half(finder, a)) break;
        const uint16_t h = read_half(finder, a);
        const unsigned hi = h >> 8, lo = h & 0xFF;
        if (hi == 0xB5 || (hi == 0xB4 && lo != 0)) take(a, 1);
      }
    }
  }
  return out;
}

void scan_pointer_table(FunctionFinder& finder, uint32_t start) {
  if (finder.pointer_window_start >= finder.pointer_window_end) return;
  if ((start & 3) != 0 || !register_points_into_image(finder, start)) return;
  if (!finder.pointer_tables_seen.insert(start).second) return;
  struct Pair {
    uint32_t word, target;
  };
  std::vector<Pair> pairs;
  for (uint64_t a = start; a < static_cast<uint64_t>(start) + 4096; a += 4) {
    if (!image_holds_word(finder, static_cast<uint32_t>(a))) break;
    const uint32_t w = read_word(finder, static_cast<uint32_t>(a));
    if ((w & 1) == 0 && (w & 2) != 0) break;
    const uint32_t t = w & ~1u;
    if (t < finder.pointer_window_start || t >= finder.pointer_window_end) break;
    pairs.push_back({w, t});
  }
  if (pairs.size() < 2) return;
  std::map<uint32_t, uint32_t> distinct;  // target -> first word naming it
  for (const Pair& p : pairs) distinct.emplace(p.target, p.word);
  size_t thumb_code = 0, thumb_push = 0, arm_prologue = 0;
  for (const auto& [t, w] : distinct) {
    if ((w & 1) && looks_like_code(finder, t, 1, 6)) ++thumb_code;
    const bool push = image_holds_half(finder, t) && (read_half(finder, t) >> 8) == 0xB5 && looks_like_code(finder, t, 1, 6);
    if (push) ++thumb_push;
    if (!push && arm_prologue_at(finder, t) && looks_like_code(finder, t, 0, 6)) ++arm_prologue;
  }
  const size_t n = distinct.size();
  enum { kMixed, kThumb, kArm } reading;
  if (thumb_code >= 2 && 2 * thumb_code >= n) reading = kMixed;
  else if (thumb_push >= 2 && 2 * thumb_push >= n && arm_prologue == 0) reading = kThumb;
  else if (thumb_push == 0 && arm_prologue >= 2 && 2 * arm_prologue >= n) reading = kArm;
  else return;
  for (const Pair& p : pairs) {
    const uint8_t m = reading == kMixed ? (p.word & 1) : reading == kThumb ? 1 : 0;
    if (!looks_like_code(finder, p.target, m, 6)) continue;
    if (m == 0 && !arm_prologue_at(finder, p.target)) continue;
    if (!finder.pointer_table_keys.insert(static_cast<uint64_t>(p.target) * 2 + m).second) continue;
    finder.pointer_table_finds.push_back({p.target, m, "", 0, 1, 0});
  }
}

void record_issue(FunctionFinder& finder, uint32_t target, uint32_t function_pc, const std::string& function_name,
                  const std::string& kind) {
  if (finder.probe) {
    finder.probe_hit = 1;
    return;
  }
  FinderIssue issue{target, function_pc, function_name, kind, 0, 0, ""};
  if (const DataRange* range = data_range_at(finder, target)) {
    issue.range_start = range->start;
    issue.range_end = range->end;
    issue.range_name = range->name;
  }
  finder.issues.push_back(std::move(issue));
}

void add_target(FunctionFinder& finder, FoundFunction& function, uint8_t heuristic, uint32_t target, uint8_t thumb) {
  const uint32_t t = target & ~1u;
  if (t == 0) return;
  uint32_t translated_address = 0;
  if (!translate_address(finder, t, &translated_address)) return;
  if (!holds_at(finder, translated_address, thumb == 1 ? 2 : 4)) return;
  if (in_data_range(finder, t)) {
    record_issue(finder, t, function.pc, function.name, "branch");
    return;
  }
  if (thumb == function.thumb) {
    function.targets.push_back(t);
    return;
  }
  finder.discovered.push_back({t, thumb, "", 0, heuristic, 0});
}

bool is_label_only(const FunctionFinder& finder, uint32_t pc, uint8_t thumb) {
  return finder.label_only.count(function_key(pc, thumb == 1)) != 0;
}

}  // namespace armv4t
