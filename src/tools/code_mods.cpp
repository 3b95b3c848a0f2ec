/*
 * Applies a ROM patch and decides whether the compiled game can still run the result. A patch that
 * touches code is accepted only when find_code_mod finds a compiled-in mod made for this build and
 * for exactly these code changes. code_mod_activate then repeats the match on the bytes it is
 * given, records which ones differ, and passes on the stock entries that must no longer run.
 * rom_bytes_patched answers later questions from that record.
 */
#include "tools/code_mods.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/files.h"
#include "tools/rom_patch.h"

// Null until the first activation. Afterwards it points into g_active_patch_name_text, so a
// pointer kept by a reader may dangle after the next activation.
const char* g_active_patch_name = nullptr;
// One byte per ROM offset, nonzero where the two images differ or where just one of them reaches.
std::vector<uint8_t> g_patch_changed_bytes;

namespace {

std::string g_active_patch_name_text;

// Rounding down finds the instruction that holds the byte: 0x08000103 is looked up as Thumb
// 0x08000102 here and as ARM 0x08000100 below.
bool has_thumb_entry(uint32_t address) { return runtime_has_static_entry(address & ~1u, 1) != 0; }
bool has_arm_entry(uint32_t address) { return runtime_has_static_entry(address & ~3u, 0) != 0; }

// A byte cut off by a shorter patched image counts as changed. The index must lie inside the base.
bool offset_changed(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched, size_t i) {
  return i >= patched.size() || base[i] != patched[i];
}

size_t count_changed_bytes(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched) {
  const size_t shorter = std::min(base.size(), patched.size());
  // The difference in length counts as changed: images of 100 and 110 bytes with 3 differing bytes
  // give 13.
  size_t changed = std::max(base.size(), patched.size()) - shorter;
  for (size_t i = 0; i < shorter; ++i) changed += base[i] != patched[i];
  return changed;
}

// Opened without blocking and read only when it is a regular file no larger
// than any patch; otherwise *reason says why.
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string* reason) {
  return platform::read_regular_file(path, {"patch", kPatchLargestFile}, &out, reason);
}

}  // namespace

// Returns 0 when no code is touched. Bytes added past the end of the base are not looked at, since
// no stock code was compiled from them.
uint32_t first_code_change(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched) {
  for (size_t i = 0; i < base.size(); ++i) {
    if (!offset_changed(base, patched, i)) continue;
    const uint32_t address = kRomBase + static_cast<uint32_t>(i);
    if (has_thumb_entry(address) || has_arm_entry(address) || static_code_ranges_contains(address)) return address;
  }
  return 0;
}

std::vector<ChangedCodeByte> changed_code_bytes(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched,
                                                uint32_t* ram_code_address) {
  std::vector<ChangedCodeByte> list;
  uint32_t ram_code = 0;
  for (size_t i = 0; i < base.size(); ++i) {
    if (!offset_changed(base, patched, i)) continue;
    const uint32_t address = kRomBase + static_cast<uint32_t>(i);
    if (static_code_ranges_contains(address)) {
      // Code that is copied to RAM is reported through its first address and kept out of the list;
      // find_code_mod turns down a mod when there is any.
      if (ram_code == 0) ram_code = address;
      continue;
    }
    if (has_thumb_entry(address) || has_arm_entry(address))
      list.push_back({address, i < patched.size() ? patched[i] : uint8_t{0}});
  }
  if (ram_code_address) *ram_code_address = ram_code;
  return list;
}

// Returns the first mod that passes all the tests. Each failing mod overwrites *error, so the
// caller sees the reason of the last one, and with no mods compiled in the text stays untouched.
const DispatchTable* find_code_mod(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched,
                                   std::string* error) {
  uint32_t mod_count = 0;
  const DispatchTable* const* mods = code_mod_list(&mod_count);
  if (mod_count == 0) return nullptr;
  auto reason = [&](const char* format, auto... args) {
    char text[320];
    std::snprintf(text, sizeof text, format, args...);
    if (error) *error = text;
  };
  if (g_runtime_force_interp_hook && g_runtime_force_interp_hook != code_mod_force_interp) {
    if (error) *error = "this game has its own force-interp hook, which a code mod needs";
    return nullptr;
  }
  uint32_t ram_code = 0;
  const std::vector<ChangedCodeByte> changes = changed_code_bytes(base, patched, &ram_code);
  uint32_t build_count = 0;
  const uint64_t build_hash = dispatch_table_hash(&build_count);

  for (uint32_t m = 0; m < mod_count; ++m) {
    const DispatchTable* mod = mods[m];
    // A mod belongs to one dispatch table, so both the entry count and the hash must agree before
    // its other data means anything.
    if (mod->game_entry_count != build_count || mod->game_table_hash != build_hash) {
      reason("%s was made against another build of the game's code (dispatch table %u entries, %016llX; this build "
             "%u, %016llX): make it again (tools/build_code_mods)",
             mod->name, mod->game_entry_count, static_cast<unsigned long long>(mod->game_table_hash), build_count,
             static_cast<unsigned long long>(build_hash));
      continue;
    }
    if (ram_code != 0) {
      reason("%s: the patch changes code copied to RAM (0x%08X)", mod->name, ram_code);
      continue;
    }
    bool known_match = true;
    for (uint32_t k = 0; k < mod->known_count; ++k) {
      const ChangedCodeByte& known = mod->known_bytes[k];
      const uint32_t offset = known.address - kRomBase;
      // The first comparison catches an address below the ROM, for which the subtraction above
      // would have wrapped.
      if (known.address < kRomBase || offset >= patched.size() || patched[offset] != known.byte) {
        reason("%s: its code differs at 0x%08X", mod->name, known.address);
        known_match = false;
        break;
      }
    }
    if (!known_match) continue;
    // Equal counts also let the loop below index both lists with k.
    if (changes.size() != mod->changed_count) {
      reason("%s: %zu changed code bytes, the mod knows %u", mod->name, changes.size(), mod->changed_count);
      continue;
    }
    bool same = true;
    for (size_t k = 0; k < changes.size(); ++k) {
      const ChangedCodeByte& theirs = mod->changed_bytes[k];
      // Compared position by position. The scan yields ascending addresses, so the mod's list must
      // be in that order too.
      if (changes[k].address != theirs.address || changes[k].byte != theirs.byte) {
        reason("%s: a code change it does not know at 0x%08X", mod->name, changes[k].address);
        same = false;
        break;
      }
    }
    if (same) return mod;
  }
  return nullptr;
}

bool apply_patch_file(const std::string& path, const std::vector<uint8_t>& base, std::vector<uint8_t>& patched,
                      std::string* summary, std::string* error) {
  std::vector<uint8_t> patch;
  std::string reason;
  if (!read_file(path, patch, &reason)) {
    if (error) *error = "cannot read the patch " + path + (platform::is_refusal(reason) ? ": " + reason : "");
    return false;
  }
  std::string format;
  if (!apply_patch(patch, base, patched, &format, error)) return false;

  const DispatchTable* mod = nullptr;
  // A patch that changes data alone needs no mod and skips the match.
  if (const uint32_t first = first_code_change(base, patched); first != 0) {
    std::string mod_error;
    mod = find_code_mod(base, patched, &mod_error);
    if (!mod) {
      if (error) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "the patch changes the game's code (first at 0x%08X); this build runs the original code "
                      "compiled, so only patches that change data (text, tables, graphics) can be played%s%s",
                      first, mod_error.empty() ? "" : ". Compiled-in mod not matched: ", mod_error.c_str());
        *error = text;
      }
      return false;
    }
  }
  if (summary) {
    char text[256];
    const size_t changed = count_changed_bytes(base, patched);
    if (mod)
      std::snprintf(text, sizeof text, "%s patch, %zu bytes changed, code changes compiled in (%s)", format.c_str(),
                    changed, mod->name);
    else
      std::snprintf(text, sizeof text, "%s patch, %zu bytes changed, no code touched", format.c_str(), changed);
    *summary = text;
  }
  return true;
}

void code_mod_activate(const std::string& name, const std::vector<uint8_t>& base,
                       const std::vector<uint8_t>& patched) {
  // The text is stored first because the public pointer refers to it.
  g_active_patch_name_text = name;
  g_active_patch_name = g_active_patch_name_text.c_str();

  const size_t longer = std::max(base.size(), patched.size());
  g_patch_changed_bytes.assign(longer, 0);
  for (size_t i = 0; i < longer; ++i)
    g_patch_changed_bytes[i] = i >= base.size() || i >= patched.size() || base[i] != patched[i];

  // Done before the early returns below, so that a data-only or unmatched patch does not go on
  // with a mod from an earlier activation.
  code_mod_switch_in(nullptr, nullptr, 0);
  if (first_code_change(base, patched) == 0) return;

  std::string error;
  const DispatchTable* mod = find_code_mod(base, patched, &error);
  if (!mod) {
    std::fprintf(stderr,
                 "[quillon:code-mod] the patch changes code and no compiled-in mod matches it (%s); nothing switched "
                 "in\n",
                 error.c_str());
    return;
  }

  // Stock code that the patch made stale: the mod's own list, then every
  // entry sitting on a changed code byte, in either instruction set.
  const std::vector<ChangedCodeByte> changes = changed_code_bytes(base, patched, nullptr);
  std::vector<uint32_t> stale(mod->extra_stale_pcs, mod->extra_stale_pcs + mod->extra_stale_count);
  for (const ChangedCodeByte& change : changes) {
    // Bit 0 marks a Thumb entry: a change at 0x08000102 adds 0x08000103 for Thumb and 0x08000100
    // for ARM.
    if (has_thumb_entry(change.address)) stale.push_back((change.address & ~1u) | 1u);
    if (has_arm_entry(change.address)) stale.push_back(change.address & ~3u);
  }
  // unique drops just neighbouring duplicates, so the list must be sorted first. Two changed bytes
  // in one instruction produce the same entry twice.
  std::sort(stale.begin(), stale.end());
  stale.erase(std::unique(stale.begin(), stale.end()), stale.end());

  if (!code_mod_switch_in(mod, stale.data(), static_cast<uint32_t>(stale.size()))) return;
  uint32_t routines = 0;
  // Entries with a nonzero reentry are left out of the routine count.
  for (uint32_t i = 0; i < mod->count; ++i) routines += mod->entries[i].reentry == 0;
  std::printf(
      "[quillon:code-mod] %s switched in: %u routines (%u entries) compiled from the patched code; %zu stock "
      "instructions and entries stale (%zu changed code bytes)\n",
      mod->name, routines, mod->count, stale.size(), changes.size());
  std::fflush(stdout);
}

bool rom_bytes_patched(uint32_t address, uint32_t count) {
  if (!g_active_patch_name || g_patch_changed_bytes.empty() || count == 0) return false;
  // Keeps the offset within 32 MB, so the cartridge's mirrors agree: 0x08000010 and 0x0A000010
  // both give 0x10.
  const uint32_t start = address & 0x1FFFFFFu;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = uint64_t{start} + i;
    // Bytes beyond both images count as unpatched.
    if (offset >= g_patch_changed_bytes.size()) break;
    if (g_patch_changed_bytes[offset]) return true;
  }
  return false;
}
