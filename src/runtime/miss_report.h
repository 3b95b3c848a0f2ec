// Dispatch-miss records and the coverage reports built from them: one record
// per guest PC that reached the interpreter bridge, the handling done at the
// moment of a miss (RAM dumps, the strict-static refusal, notices, a trace),
// the console summary, the TOML proposal for a person to review and the JSON
// summary for tools. Also the stop for an instruction the code generator
// could not lower.
//
// Everything here runs on the guest thread; there are no locks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DispatchMissRecord {
  uint32_t pc = 0;            // bit 0 clear
  uint8_t thumb = 0;          // mode of the latest miss of this PC
  uint64_t bridged = 0;       // times dispatch_miss took this PC
  uint8_t toplevel_noted = 0; // the bridge's top-level notice was printed
  uint64_t insns = 0;         // instructions bridged in runs that started here
};

// A run of records (indices into the PC-ordered list) that may be the case
// targets of one computed jump.
struct JumpTableRegion {
  size_t first = 0;
  size_t end = 0;  // exclusive
  uint8_t flagged = 0;
};

constexpr uint32_t kJumpTableMaxGap = 128;
constexpr size_t kJumpTableMinRun = 3;
constexpr uint32_t kMissTraceDepth = 96;

extern "C" {
void dispatch_miss_clear(void);
// A null text sets an empty one.
void dispatch_miss_set_identity(const char* title, const char* code, const char* sha1);
size_t dispatch_miss_count(void);
uint64_t interpreted_insn_count(void);
bool dispatch_miss_any(void);
// Prints the summary to standard output; writes the proposal when there are
// misses and a path.
void write_coverage_summary(const char* path);
// The JSON summary plus a newline, replacing the file; false (with a message)
// when it cannot be written or the path is null.
bool coverage_summary_save(const char* path);
// Called by generated code and overlays for a form the generator could not lower.
void runtime_unimplemented_op(const char* what, uint32_t pc) __attribute__((noreturn));
}

// One line of JSON, no trailing newline.
std::string coverage_summary_json();

// The record map, ascending by PC.
const std::map<uint32_t, DispatchMissRecord>& dispatch_miss_records();
// Regions of records given in ascending PC order: a region grows while the
// next record has the mode of the region's first one and lies at most
// kJumpTableMaxGap bytes above the previous; kJumpTableMinRun or more flag it.
std::vector<JumpTableRegion> jump_table_regions(const std::vector<DispatchMissRecord>& records);

// For the interpreter bridge. The miss-time handling of a dispatch miss of
// pc (bit 0 clear) in the given mode, in order: RAM dumps, the strict-static
// refusal (does not return), recording with the first-miss notices and trace.
void dispatch_miss_note(uint32_t pc, int thumb);
// The bridge entered at pc with an empty call-return stack and will stop at
// lr: creates the record when missing and prints the notice once per record.
void dispatch_miss_note_toplevel(uint32_t pc, uint32_t lr);
// A bridged run that started at pc interpreted `steps` instructions.
void dispatch_miss_add_interpreted(uint32_t pc, uint64_t steps);
// The force-interpret step ran `steps` instructions (a build without
// generated code, QUILLON_FORCE_INTERP, a PC the force-interpret hook
// claims): they count among the interpreted ones, and the run is not static.
void force_interpreted_add(uint64_t steps);
