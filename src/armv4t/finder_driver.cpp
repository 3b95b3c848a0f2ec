// The finder driver: a depth-first worklist over the seeds and everything the
// scans find, then the post-processing that turns raw scans into the final
// function list (exclusions, order, clipping, label folding).
#include <algorithm>
#include <cstdio>

#include "armv4t/decoder.h"
#include "armv4t/finder.h"

namespace armv4t {

namespace {

// The brake: a worklist this long means discovery does not converge.
constexpr size_t kWorklistBrake = 2000000;

// One pending scan. Entries with from_seed set are scanned even when the function cap is reached;
// the others then need a key that an owner seed also has.
struct WorkEntry {
  FunctionSeed seed;
  uint8_t from_seed = 0;
};

// Widened to 64 bits first, so doubling keeps the top address bit. ARM code at 0x08000100 gives
// 0x10000200 and Thumb code there gives 0x10000201, so one address can be queued once per mode.
uint64_t key_of(const FunctionSeed& s) { return static_cast<uint64_t>(s.pc) * 2 + s.thumb; }

// Signed distance from run address to image address: 0 for code that runs in place, 0x05001000 for
// code at 0x03000000 stored at 0x08001000. Functions are compared by address below only when this
// distance matches, because otherwise their bytes are not neighbours.
int64_t image_offset(const FoundFunction& f) {
  return static_cast<int64_t>(f.image_address) - static_cast<int64_t>(f.pc);
}

void sort_unique(std::vector<uint32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Whether `at` in f's scanned code is the return address of a call right
// before it (an ARM BL, a Thumb BL pair) in cartridge code.
bool returns_from_call(const FunctionFinder& finder, const FoundFunction& f, uint32_t at) {
  // The call's four bytes must fit between f's entry and `at`, and scan_end must lie beyond `at`.
  // scan_end is used because end has already been clipped to the next entry by then.
  if (at < 0x08000000u || at >= 0x0E000000u || at - f.pc < 4u || f.scan_end <= at) return false;
  // Steps back four bytes to the call, maps it into the image and makes it an offset. Signed
  // arithmetic lets an address below the image show up as negative.
  const int64_t image = static_cast<int64_t>(at) - 4 + image_offset(f) - static_cast<int64_t>(finder.image_base);
  if (image < 0 || static_cast<uint64_t>(image) + 4u > finder.image_size) return false;
  const uint8_t* p = finder.image + image;
  if (f.thumb == 1) {
    return decode_thumb(static_cast<uint16_t>(p[0] | (p[1] << 8)), at - 4u).op == Op::BL_HI &&
           decode_thumb(static_cast<uint16_t>(p[2] | (p[3] << 8)), at - 2u).op == Op::BL_LO;
  }
  return decode_arm(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24), at - 4u).op == Op::BL;
}

// A name the scan made up (no symbol, no seed gave one).
bool has_made_up_name(const FoundFunction& f) {
  // This format must stay the same as the one in scan_function. If they drift apart, no scanned
  // entry counts as unnamed and call returns are no longer folded.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s_%08X", f.thumb == 1 ? "tfunc" : "afunc", f.pc);
  return f.name == buf;
}

}  // namespace

// max_functions is a soft cap: owner seeds and what is reached from them are scanned past it,
// while entries found by other means stop being scanned once it is reached.
void find_functions(FunctionFinder& finder, uint64_t max_functions) {
  std::unordered_set<uint64_t> owner_keys;
  for (const FunctionSeed& s : finder.seeds) owner_keys.insert(key_of(s));
  // Taken before the prologue finds are appended, so an index below owner_count identifies a seed
  // that was there at the start.
  const size_t owner_count = finder.seeds.size();
  for (FunctionSeed& s : prologue_scan(finder)) finder.seeds.push_back(std::move(s));

  for (const FunctionSeed& s : finder.seeds) {
    if (in_data_range(finder, s.pc)) record_issue(finder, s.pc, 0, s.name, "seed");
  }
  std::unordered_map<uint64_t, FunctionSeed> seed_map;
  // emplace keeps the first seed for a key. Owner seeds come first in the list, so their name and
  // image address win over a prologue find at the same place.
  for (const FunctionSeed& s : finder.seeds) seed_map.emplace(key_of(s), s);
  std::unordered_set<uint64_t> queued;
  for (const FunctionSeed& s : finder.seeds) queued.insert(key_of(s));
  // Entries something other than a call's return points at (seeds, other
  // modes' targets, pointers).
  std::unordered_set<uint64_t> referenced = queued;

  std::vector<WorkEntry> worklist;
  worklist.reserve(finder.seeds.size());
  for (size_t i = 0; i < finder.seeds.size(); ++i)
    worklist.push_back({finder.seeds[i], static_cast<uint8_t>(i < owner_count ? 1 : 0)});
  // Counts the from_seed entries not yet visited. The loop may stop at the cap only when this is
  // zero.
  size_t pending = owner_count;

  std::vector<WorkEntry> children;
  for (size_t pos = 0; pos < worklist.size(); ++pos) {
    if (finder.functions.size() >= max_functions && pending == 0) break;
    if (worklist.size() > kWorklistBrake) {
      std::fprintf(stderr,
                   "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \xE2\x80\x94 halting; discovery is not "
                   "converging\n",
                   worklist.size(), pos, finder.functions.size());
      std::fflush(stderr);
      break;
    }
    // A copy, because the insert at the end of the loop body can move the worklist's storage.
    const WorkEntry entry = worklist[pos];
    if (entry.from_seed && pending > 0) --pending;
    uint8_t child_flag = 1;
    const uint64_t key = key_of(entry.seed);
    const auto seed_it = seed_map.find(key);
    const bool in_seed_map = seed_it != seed_map.end();
    bool scan = false;
    if (in_seed_map && entry.from_seed) scan = true;
    else if (in_seed_map && owner_keys.count(key)) scan = true;
    else if (!in_seed_map && entry.from_seed) scan = true;
    else if (finder.functions.size() < max_functions) {
      scan = true;
      // Scanned only because there was room under the cap, so its children get no right to go past
      // it either.
      child_flag = 0;
    }
    if (!scan) continue;

    std::string name = entry.seed.name;
    uint32_t image_address = entry.seed.image_address;
    if (in_seed_map) {
      if (!seed_it->second.name.empty()) name = seed_it->second.name;
      if (image_address == 0) image_address = seed_it->second.image_address;
    }
    const size_t before = finder.functions.size();
    scan_function(finder, entry.seed.pc, entry.seed.thumb, name, image_address, entry.seed.heuristic);
    // scan_function reports nothing back. An unchanged count means the entry was already scanned,
    // could not be mapped or was rejected as a probe, so there are no children to queue.
    if (finder.functions.size() == before) continue;

    const FoundFunction& f = finder.functions.back();
    children.clear();
    auto queue = [&](const FunctionSeed& s) {
      if (queued.insert(key_of(s)).second) children.push_back({s, child_flag});
    };
    for (uint32_t t : f.targets) {
      uint32_t image = 0;
      if (f.image_address != f.pc) {
        // A target of relocated code is assumed to move with it: with pc 0x03000000 stored at
        // 0x08001000, target 0x03000040 maps to 0x08001040. If that falls outside the image, 0 is
        // passed and scan_function translates the address itself.
        const int64_t mapped = static_cast<int64_t>(t) + image_offset(f);
        if (mapped >= 0 && mapped <= 0xFFFFFFFFll && register_points_into_image(finder, static_cast<uint32_t>(mapped)))
          image = static_cast<uint32_t>(mapped);
      }
      queue({t, f.thumb, "", image, entry.seed.heuristic, 0});
    }
    // referenced is updated even when the key was queued before. An entry first met as a call's
    // return must still count as referenced if a pointer to it turns up later.
    for (const FunctionSeed& s : finder.discovered) queue(s), referenced.insert(key_of(s));
    for (const FunctionSeed& s : finder.literal_pointer_finds) queue(s), referenced.insert(key_of(s));
    for (const FunctionSeed& s : finder.pointer_table_finds) queue(s), referenced.insert(key_of(s));
    finder.discovered.clear();
    finder.literal_pointer_finds.clear();
    finder.pointer_table_finds.clear();
    pending += child_flag * children.size();
    // Inserting right behind the current position makes the walk depth-first and keeps siblings in
    // the order they were found.
    worklist.insert(worklist.begin() + static_cast<std::ptrdiff_t>(pos) + 1, children.begin(), children.end());
  }

  std::vector<FoundFunction>& fns = finder.functions;
  if (!finder.excluded.empty()) {
    std::erase_if(fns, [&](const FoundFunction& f) { return finder.excluded.count(f.pc) != 0; });
  }
  std::stable_sort(fns.begin(), fns.end());

  const bool any_label_only = !finder.label_only.empty();
  auto label_only = [&](const FoundFunction& f) { return any_label_only && is_label_only(finder, f.pc, f.thumb); };
  for (size_t i = 0; i < fns.size(); ++i) {
    if (label_only(fns[i])) continue;
    for (size_t j = i + 1; j < fns.size(); ++j) {
      if (fns[j].thumb != fns[i].thumb || image_offset(fns[j]) != image_offset(fns[i]) || label_only(fns[j])) continue;
      // Clips to the nearest later entry with the same mode and offset: 0x08000100 to 0x08000180
      // becomes 0x08000100 to 0x08000140 when an entry starts at 0x08000140. Label-only entries do
      // not cut, since they are folded into their holder below.
      if (fns[i].pc < fns[j].pc) fns[i].end = std::min(fns[i].end, fns[j].pc);
      break;
    }
  }

  // A call's return address is an entry of its own (the scan of it began
  // there), but a function whose scan went on past it keeps it: the return
  // goes on in place after the native call.
  if (finder.inline_call_returns) {
    // Branch and call targets beyond the call returns that scans listed.
    std::unordered_map<uint64_t, uint32_t> targeted;
    for (const FoundFunction& f : fns)
      for (uint32_t t : f.targets) ++targeted[function_key(t, f.thumb == 1)];
    // True when each listing of g is explained by a call returning there. Two scans that list it
    // as a return give 2 <= 2; one more branch to it gives 3 and keeps it separate. Excluded
    // functions are gone from targeted but still counted in call_return_targets, hence <= and not
    // equality.
    const auto only_a_return = [&](const FoundFunction& g) {
      const uint64_t key = function_key(g.pc, g.thumb == 1);
      const auto returns = finder.call_return_targets.find(key);
      return !referenced.count(key) && returns != finder.call_return_targets.end() &&
             targeted[key] <= returns->second;
    };
    for (size_t i = 0; i < fns.size(); ++i) {
      FoundFunction& f = fns[i];
      if (f.removed || label_only(f)) continue;
      for (size_t j = i + 1; j < fns.size(); ++j) {
        FoundFunction& g = fns[j];
        if (g.removed || g.thumb != f.thumb || image_offset(g) != image_offset(f) || label_only(g)) continue;
        // The first comparable neighbour that fails a test ends the chain. After a merge f.end
        // becomes g.end, so a function with several calls absorbs its pieces one after another.
        if (g.pc != f.end || !has_made_up_name(g) || !only_a_return(g) || !returns_from_call(finder, f, g.pc)) break;
        f.end = g.end;
        f.scan_end = std::max(f.scan_end, g.scan_end);
        f.reentry_labels.push_back(g.pc);
        f.reentry_labels.insert(f.reentry_labels.end(), g.reentry_labels.begin(), g.reentry_labels.end());
        f.inline_entries.push_back(g.pc);
        f.targets.insert(f.targets.end(), g.targets.begin(), g.targets.end());
        f.ends_in_indirect = g.ends_in_indirect;
        // Marked now and erased after the loops, so indices and the references f and g stay valid.
        g.removed = 1;
      }
      sort_unique(f.reentry_labels);
    }
    std::erase_if(fns, [](const FoundFunction& f) { return f.removed != 0; });
  }

  if (any_label_only) {
    for (size_t i = 0; i < fns.size(); ++i) {
      if (!label_only(fns[i])) continue;
      FoundFunction* holder = nullptr;
      for (size_t j = 0; j < fns.size(); ++j) {
        FoundFunction& h = fns[j];
        if (j == i || label_only(h) || h.thumb != fns[i].thumb || image_offset(h) != image_offset(fns[i])) continue;
        // Picks the closest enclosing function, the one with the highest start below the label.
        // With no holder the entry stays a function of its own.
        if (h.pc < fns[i].pc && fns[i].pc < h.end && (!holder || h.pc > holder->pc)) holder = &h;
      }
      if (holder) {
        holder->reentry_labels.push_back(fns[i].pc);
        fns[i].removed = 1;
      }
    }
    for (FoundFunction& f : fns) sort_unique(f.reentry_labels);
    std::erase_if(fns, [](const FoundFunction& f) { return f.removed != 0; });
  }

  if (finder.label_every_instruction) {
    for (FoundFunction& f : fns) {
      const uint32_t size = f.thumb == 1 ? 2 : 4;
      // The 64-bit counter cannot wrap near the top of the address space. A Thumb function from
      // 0x08000100 to 0x08000106 gets labels at 0x08000102 and 0x08000104; the entry itself is
      // skipped.
      for (uint64_t a = static_cast<uint64_t>(f.pc) + size; a < f.end; a += size)
        f.reentry_labels.push_back(static_cast<uint32_t>(a));
      sort_unique(f.reentry_labels);
    }
  }
}

}  // namespace armv4t
