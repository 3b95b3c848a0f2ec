// The function finder: walks guest code in a code image from seed entry
// points and finds whole functions with their branches, calls, jump tables
// and code pointers. One finder per search, used by one thread; it keeps no
// global state and reports only through its records (functions, jump
// tables, issues) and two diagnostic lines on standard error ("[jt]" when
// QUILLON_JT_REPORT is set, and the worklist brake).
#ifndef ASHGROVE_ARMV4T_FINDER_H
#define ASHGROVE_ARMV4T_FINDER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/found_function.h"

namespace armv4t {

// An entry point: an owner seed, an entry found while scanning, or a guess.
struct FunctionSeed {
  uint32_t pc = 0;  // without bit 0
  uint8_t thumb = 0;
  std::string name;            // empty: the scan makes one
  uint32_t image_address = 0;  // where the bytes lie when an alias covers pc; 0 when not given
  uint8_t heuristic = 0;       // guessed entry: scanned in probe mode
  uint8_t label_only = 0;      // owner seeds: becomes a label of the function holding it
};

struct JumpTable {
  uint32_t base = 0;
  uint32_t entry_size = 4;
  uint32_t count = 0;
  uint32_t site = 0;
  uint8_t thumb = 0;
  uint8_t via_bx = 0;
  uint8_t bounded = 0;
};

struct DataRange {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  std::string name;
};

struct CodeAlias {
  uint32_t guest_start = 0;
  uint32_t image_start = 0;
  uint32_t size = 0;
  std::string name;
};

struct FinderIssue {
  uint32_t target = 0;
  uint32_t function_pc = 0;  // 0 for a seed
  std::string function_name;
  std::string kind;  // "branch" or "seed"
  uint32_t range_start = 0;
  uint32_t range_end = 0;
  std::string range_name;
};

struct EntryBound {
  uint8_t reg = 0;
  uint32_t bound = 0;
};

struct FunctionFinder {
  const uint8_t* image = nullptr;  // not owned
  uint64_t image_size = 0;
  uint32_t image_base = 0;
  std::vector<FunctionSeed> seeds;
  std::vector<FoundFunction> functions;
  std::unordered_map<uint64_t, size_t> function_index;
  std::unordered_map<uint32_t, EntryBound> entry_bounds;
  std::unordered_set<uint64_t> label_only;
  std::vector<JumpTable> jump_tables;
  std::unordered_set<uint32_t> jump_table_bases;
  std::vector<DataRange> data_ranges;
  std::vector<CodeAlias> aliases;
  std::vector<FinderIssue> issues;
  std::unordered_set<uint32_t> excluded;
  std::unordered_map<uint32_t, std::string> external_names;
  std::vector<FunctionSeed> discovered;
  std::vector<FunctionSeed> literal_pointer_finds;
  std::vector<FunctionSeed> pointer_table_finds;
  std::unordered_set<uint32_t> pointer_tables_seen;
  std::unordered_set<uint64_t> pointer_table_keys;
  uint8_t scan_literal_pointers = 1;
  uint8_t label_every_instruction = 0;
  // Cartridge functions go on past their calls' return addresses instead of
  // ending where the scan of a return address began (see inline_entries).
  uint8_t inline_call_returns = 0;
  // How many times scans listed each key (function_key) as a call's return
  // address in their targets.
  std::unordered_map<uint64_t, uint32_t> call_return_targets;
  uint32_t pointer_window_start = 0;
  uint32_t pointer_window_end = 0;
  uint8_t probe = 0;
  uint8_t probe_hit = 0;
};

// Construction and inputs.
void function_finder_init(FunctionFinder& finder, const uint8_t* image, uint64_t size, uint32_t base);
void add_seed(FunctionFinder& finder, const FunctionSeed& seed);
void add_data_range(FunctionFinder& finder, uint32_t start, uint32_t end, const std::string& name);
void add_alias(FunctionFinder& finder, uint32_t guest_start, uint32_t image_start, uint32_t size,
               const std::string& name);
void set_external_name(FunctionFinder& finder, uint32_t pc, const std::string& name);
// The search: fills `functions` (sorted, clipped, labels folded).
void find_functions(FunctionFinder& finder, uint64_t max_functions);
void function_finder_free(FunctionFinder& finder);

// Image access through the aliases.
bool translate_address(const FunctionFinder& finder, uint32_t address, uint32_t* out);
bool image_holds(const FunctionFinder& finder, uint32_t address, uint32_t bytes);
inline bool image_holds_word(const FunctionFinder& f, uint32_t a) { return image_holds(f, a, 4); }
inline bool image_holds_half(const FunctionFinder& f, uint32_t a) { return image_holds(f, a, 2); }
uint32_t read_word(const FunctionFinder& finder, uint32_t address);
uint16_t read_half(const FunctionFinder& finder, uint32_t address);
uint32_t word_or_zero(const FunctionFinder& finder, uint32_t address);
const DataRange* data_range_at(const FunctionFinder& finder, uint32_t address);
inline bool in_data_range(const FunctionFinder& f, uint32_t a) { return data_range_at(f, a) != nullptr; }
// A known register value that lies in the image by its plain address.
bool register_points_into_image(const FunctionFinder& finder, uint32_t value);

// Code plausibility and the guessing scans.
bool looks_like_code(const FunctionFinder& finder, uint32_t address, uint8_t thumb, int depth);
bool arm_prologue_at(const FunctionFinder& finder, uint32_t address);
bool is_thumb_push_lr(const FunctionFinder& finder, uint32_t address);
std::vector<FunctionSeed> prologue_scan(const FunctionFinder& finder);
void scan_pointer_table(FunctionFinder& finder, uint32_t start);

// Recording during a scan.
void record_issue(FunctionFinder& finder, uint32_t target, uint32_t function_pc, const std::string& function_name,
                  const std::string& kind);
void add_target(FunctionFinder& finder, FoundFunction& function, uint8_t heuristic, uint32_t target, uint8_t thumb);
bool is_label_only(const FunctionFinder& finder, uint32_t pc, uint8_t thumb);

// Reads the table at base and, when it holds code addresses, turns its
// entries into discovered entries and the table into a data range. thumb is
// the mode of the function holding the site; bound 0 means unknown.
void recover_jump_table(FunctionFinder& finder, uint8_t thumb, uint32_t base, uint32_t entry_size, uint32_t site,
                        bool via_bx, uint32_t bound);

// Scans one function from pc (only the driver calls it).
void scan_function(FunctionFinder& finder, uint32_t pc, uint8_t thumb, const std::string& name,
                   uint32_t image_address, uint8_t probe);

}  // namespace armv4t

#endif
