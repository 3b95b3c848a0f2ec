// The function finder's per-function result, as the code generator reads it,
// and the key that every entry-point set and map uses.
#ifndef ASHGROVE_ARMV4T_FOUND_FUNCTION_H
#define ASHGROVE_ARMV4T_FOUND_FUNCTION_H

#include <cstdint>
#include <string>
#include <vector>

namespace armv4t {

// pc * 2 + 1 for a Thumb entry, pc * 2 for an ARM entry.
inline uint64_t function_key(uint32_t pc, bool thumb) {
  return static_cast<uint64_t>(pc) * 2u + (thumb ? 1u : 0u);
}

struct FoundFunction {
  uint32_t pc = 0;             // entry address
  uint32_t image_address = 0;  // where the entry's bytes lie in the image; 0 means `pc`
  uint8_t thumb = 0;           // 1 Thumb, 0 ARM
  std::string name;
  uint32_t end = 0;            // first address after the function (exclusive)
  uint32_t scan_end = 0;       // the end as the scan stored it
  std::vector<uint32_t> targets;
  uint8_t ends_in_indirect = 0;
  // Addresses inside the function that need their own entry; each gets a
  // resume case, in this order.
  std::vector<uint32_t> reentry_labels;
  // Return addresses of calls inside the function that the finder found as
  // entries of their own and folded in, so that a call's return goes on in
  // place: each is also a re-entry label and keeps an entry's hooks.
  std::vector<uint32_t> inline_entries;
  uint8_t removed = 0;
};

inline bool operator<(const FoundFunction& a, const FoundFunction& b) {
  return a.pc != b.pc ? a.pc < b.pc : a.thumb < b.thumb;
}

}  // namespace armv4t

#endif
