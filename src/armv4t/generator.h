// The offline code generator: runs the function finder over a cartridge
// image (and optionally a BIOS image) from a list of entries, writes every
// function found as native source text in shards of bounded size, and the
// sorted dispatch tables, symbol rows and static code ranges that go with
// them. Knows nothing of the console; its output is text compiled with the
// header for generated code.
#ifndef ASHGROVE_ARMV4T_GENERATOR_H
#define ASHGROVE_ARMV4T_GENERATOR_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "armv4t/emitter.h"
#include "armv4t/finder.h"

namespace armv4t {

// One code image and how to search it.
struct GeneratorImage {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t base = 0;
  std::vector<FunctionSeed> seeds;
  std::vector<CodeAlias> aliases;  // code that runs elsewhere (IWRAM copies)
  std::vector<DataRange> data_ranges;
};

// What the search of one image found.
struct GeneratorFindings {
  std::vector<FoundFunction> functions;  // sorted, every instruction after the first a label
  std::vector<JumpTable> jump_tables;
  std::vector<FinderIssue> issues;
};

// Runs the finder over the image in the ahead-of-time form (every
// instruction a re-entry label).
GeneratorFindings find_image_functions(const GeneratorImage& image);

// Reads a proposal fragment ("[[extra_func]]" blocks with addr, mode and an
// optional name) into seeds. addr is a number, or with symbols given a
// quoted symbol name (an odd value means Thumb). False with a message in
// error on a malformed file.
bool parse_seed_fragment(const std::string& text, std::vector<FunctionSeed>& seeds, std::string& error,
                         const std::map<std::string, uint32_t>* symbols = nullptr);

struct GeneratorOptions {
  std::string name = "program";               // file name prefix
  std::string table = "g_rom_dispatch_table";  // game table symbol
  std::string bios_table = "g_bios_dispatch_table";
  unsigned shards = 1;                  // number of function source files (at least 1)
  // When not 0: function sources of about this many bytes each, as many as
  // the code needs (shards is then not used).
  size_t shard_bytes = 0;
  bool install_symbols = false;         // symbol rows installed as the code symbol table at start-up
  bool install_code_ranges = false;     // static code ranges installed at start-up
  FunctionKeySet mod_hooks;             // game functions that get the mod-hook check
  PcSet alu_immediates;                 // game Thumb ALU instructions whose immediate the runtime may replace
  bool straight_runs = true;            // fast copies of straight runs (emit_function)
};

struct GeneratedFile {
  std::string name;  // file name without folder
  std::string text;
};

struct GeneratorStats {
  size_t functions = 0;
  size_t entries = 0;       // dispatch entries of both tables
  size_t instructions = 0;  // instruction blocks emitted
  size_t jump_tables = 0;
  size_t issues = 0;
  size_t skipped_empty = 0;  // functions without an instruction (nothing to run)
  size_t shards = 0;         // function source files written
  size_t bytes = 0;          // text of every file written
};

// Writes the sources: <name>_functions_NN.cpp for NN from 0 (or
// <name>_functions.cpp when a fixed count of 1 is asked for) and
// <name>_table.cpp. game and bios are the images the functions were found
// in (bios may be null). progress, when set, is called once per function
// written. sink, when set, takes each file as soon as it is complete (the
// result is then empty), so that the text of a whole cartridge never sits
// in memory at once.
std::vector<GeneratedFile> generate_sources(const GeneratorImage& game, const GeneratorFindings& game_found,
                                            const GeneratorImage* bios, const GeneratorFindings* bios_found,
                                            const GeneratorOptions& options, GeneratorStats& stats,
                                            void (*progress)(size_t done, size_t total) = nullptr,
                                            const std::function<void(GeneratedFile&&)>& sink = {});

// Native name of a found function ("gf_" + its finder name; BIOS "gf_bios_").
std::string native_function_name(const FoundFunction& fn, bool bios);

}  // namespace armv4t

#endif
