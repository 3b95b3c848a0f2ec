// The offline code generator's command line.
//
//   ashgrove_gen --rom GAME.gba --out-dir DIR --name P
//                [--symbols P.sym] [--seeds FILE.toml.frag]... [--entry ADDR[:thumb]]...
//                [--bios BIOS.bin [--bios-seeds FILE]...] [--shards N | --shard-bytes N]
//                [--table NAME] [--install-symbols 1] [--install-code-ranges 1]
//                [--functions LIST] [--alu-immediate ADDR]... [--hook-every-function 1]
//                [--straight-runs 0|1]
//
// Without --functions the finder searches the cartridge from the seeds
// (the cartridge entry 0x08000000 in ARM state, [[extra_func]] blocks of a
// proposal fragment, whose addr may name a symbol of the symbol list, and
// --entry addresses) and the BIOS
// from its seeds (its eight vectors when none is given). A symbol list
// (`nm -n` output) names addresses in --functions lists and gives the IWRAM
// copy (__iwram_start, __iwram_end, __iwram_lma) that runs from RAM.
//
// With --functions LIST the functions are taken as listed, one per line
// ('#' starts a comment): arm|thumb START END [image=ADDR] [hook], where
// the numbers are hexadecimal (0x...) or symbol names with an optional
// +OFFSET, and `hook` gives the function the mod-hook check at its entry.
//
// --hook-every-function 1 gives every game function that the finder finds
// the mod-hook check at its entry: a search has no list that could mark the
// hooked ones, and hooks (the game layer's, a mod's) may sit at any entry.
//
// --straight-runs 0 writes the functions in their plain form, without the
// programs' fast copies of straight runs (for comparing the two).
//
// --alu-immediate names a Thumb ALU instruction of the cartridge (a number
// or a symbol with an optional +OFFSET) whose immediate the generated code
// reads through the runtime's override hook.
//
// --shard-bytes N writes the functions in shards of about N bytes of text
// each, as many as the code needs, and lists the sources written in
// DIR/P_sources.txt (one file name a line; the build reads it); shards of
// an earlier run beyond the new count are removed.
//
// Writes DIR/P_functions.cpp (or P_functions_NN.cpp for N shards),
// DIR/P_table.cpp (dispatch tables, symbol rows NAME_symbols, static code
// ranges NAME_code_ranges) and DIR/P_functions.txt (the function list:
// mode, entry, end, name). Files are rewritten only when their text
// changes. Exit status 1 with one line on standard error on any input error.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <filesystem>
#include <vector>

#include "armv4t/generator.h"

namespace {

constexpr uint32_t kRomBase = 0x08000000;
constexpr uint64_t kRomMax = 32u << 20;
constexpr uint64_t kBiosSize = 0x4000;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "ashgrove_gen: %s\n", message.c_str());
  std::exit(1);
}

bool read_file(const std::string& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

void write_if_changed(const std::string& path, const std::string& text) {
  std::string old;
  if (read_file(path, old) && old == text) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path);
}

bool is_identifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

std::map<std::string, uint32_t> read_symbols(const std::string& path) {
  std::map<std::string, uint32_t> out;
  std::string text;
  if (!read_file(path, text)) fail("cannot read the symbol list " + path);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string value, type, name;
    if (f >> value >> type >> name) out[name] = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
  }
  return out;
}

uint32_t resolve(const std::string& text, const std::map<std::string, uint32_t>& symbols, int line) {
  std::string base = text;
  uint32_t offset = 0;
  if (const size_t plus = text.find('+'); plus != std::string::npos) {
    base = text.substr(0, plus);
    offset = static_cast<uint32_t>(std::strtoul(text.c_str() + plus + 1, nullptr, 0));
  }
  if (base.rfind("0x", 0) == 0) return static_cast<uint32_t>(std::strtoul(base.c_str(), nullptr, 16)) + offset;
  const auto it = symbols.find(base);
  if (it == symbols.end()) fail("line " + std::to_string(line) + ": unknown symbol " + base);
  return it->second + offset;
}

// The listed functions of a --functions file, each instruction after the first a label.
armv4t::GeneratorFindings read_function_list(const std::string& path, const std::map<std::string, uint32_t>& symbols,
                                             armv4t::FunctionKeySet& hooked) {
  std::string list;
  if (!read_file(path, list)) fail("cannot read " + path);
  armv4t::GeneratorFindings found;
  std::istringstream lines(list);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream f(line);
    std::string mode, start, end, extra;
    if (!(f >> mode)) continue;
    if (!(f >> start >> end) || (mode != "arm" && mode != "thumb"))
      fail("line " + std::to_string(number) + ": expected arm|thumb START END");
    armv4t::FoundFunction fn;
    fn.thumb = mode == "thumb" ? 1 : 0;
    fn.pc = resolve(start, symbols, number) & ~1u;
    fn.end = resolve(end, symbols, number) & ~1u;
    while (f >> extra) {
      if (extra == "hook") hooked.insert(armv4t::function_key(fn.pc, fn.thumb == 1));
      else if (extra.rfind("image=", 0) == 0) fn.image_address = resolve(extra.substr(6), symbols, number) & ~1u;
      else fail("line " + std::to_string(number) + ": unknown field " + extra);
    }
    const uint32_t step = fn.thumb ? 2 : 4;
    if (fn.end <= fn.pc || (fn.pc % step) != 0 || (fn.end % step) != 0)
      fail("line " + std::to_string(number) + ": bad range");
    for (uint32_t a = fn.pc + step; a < fn.end; a += step) fn.reentry_labels.push_back(a);
    char name[32];
    std::snprintf(name, sizeof name, "%cfunc_%08X", fn.thumb ? 't' : 'a', fn.pc);
    fn.name = name;
    found.functions.push_back(fn);
  }
  std::sort(found.functions.begin(), found.functions.end());
  return found;
}

void read_seed_files(const std::vector<std::string>& paths, std::vector<armv4t::FunctionSeed>& seeds,
                     const std::map<std::string, uint32_t>& symbols) {
  for (const std::string& path : paths) {
    std::string text, error;
    if (!read_file(path, text)) fail("cannot read the seed list " + path);
    if (!armv4t::parse_seed_fragment(text, seeds, error, &symbols)) fail(path + ": " + error);
  }
}

armv4t::FunctionSeed parse_entry(const std::string& text) {
  armv4t::FunctionSeed seed;
  std::string number = text;
  if (const size_t colon = text.find(':'); colon != std::string::npos) {
    number = text.substr(0, colon);
    const std::string mode = text.substr(colon + 1);
    if (mode != "thumb" && mode != "arm") fail("--entry " + text + ": mode must be thumb or arm");
    seed.thumb = mode == "thumb" ? 1 : 0;
  }
  char* end = nullptr;
  const unsigned long long v = std::strtoull(number.c_str(), &end, 0);
  if (number.empty() || *end != '\0' || v > 0xFFFFFFFFull) fail("--entry " + text + ": not an address");
  if (v & 1) seed.thumb = 1;
  seed.pc = static_cast<uint32_t>(v) & ~1u;
  return seed;
}

// Refuses a seed whose code does not lie in the image (aliases included).
void check_seeds(const armv4t::GeneratorImage& image, const char* what) {
  armv4t::FunctionFinder probe;
  armv4t::function_finder_init(probe, image.bytes, image.size, image.base);
  for (const armv4t::CodeAlias& a : image.aliases) armv4t::add_alias(probe, a.guest_start, a.image_start, a.size, a.name);
  for (const armv4t::FunctionSeed& s : image.seeds) {
    if (!armv4t::image_holds(probe, s.pc, s.thumb == 1 ? 2 : 4)) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s seed 0x%08X (%s) lies outside the image", what, s.pc,
                    s.thumb == 1 ? "thumb" : "arm");
      fail(buf);
    }
  }
}

// Shards of an earlier run that this one did not write: P_functions_NN.cpp.
void remove_stale_shards(const std::string& dir, const std::string& name, const std::vector<std::string>& written) {
  const std::string prefix = name + "_functions_";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() <= prefix.size() + 4 || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - 4, 4, ".cpp") != 0)
      continue;
    const std::string digits = file.substr(prefix.size(), file.size() - prefix.size() - 4);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (std::find(written.begin(), written.end(), file) == written.end()) std::filesystem::remove(entry.path(), ec);
  }
}

void print_progress(size_t done, size_t total) {
  if (done == total || done % 2048 == 0) {
    std::fprintf(stderr, "\rashgrove_gen: writing functions %zu/%zu", done, total);
    if (done == total) std::fputc('\n', stderr);
  }
}

std::string listing(const armv4t::GeneratorFindings& found, const char* image) {
  std::string out;
  for (const armv4t::FoundFunction& f : found.functions) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %s 0x%08X 0x%08X %s\n", image, f.thumb == 1 ? "thumb" : "arm", f.pc, f.end,
                  f.name.c_str());
    out += buf;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rom_path, symbols_path, functions_path, out_dir, name, bios_path;
  std::vector<std::string> seed_files, bios_seed_files;
  std::vector<armv4t::FunctionSeed> entries;
  std::vector<std::string> alu_immediates;
  bool hook_every_function = false;
  armv4t::GeneratorOptions options;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (i + 1 >= argc) fail("option " + key + " needs a value");
    const std::string value = argv[i + 1];
    if (key == "--rom") rom_path = value;
    else if (key == "--symbols") symbols_path = value;
    else if (key == "--functions") functions_path = value;
    else if (key == "--out-dir") out_dir = value;
    else if (key == "--name") name = value;
    else if (key == "--table") options.table = value;
    else if (key == "--install-symbols") options.install_symbols = value == "1";
    else if (key == "--install-code-ranges") options.install_code_ranges = value == "1";
    else if (key == "--seeds") seed_files.push_back(value);
    else if (key == "--entry") entries.push_back(parse_entry(value));
    else if (key == "--bios") bios_path = value;
    else if (key == "--bios-seeds") bios_seed_files.push_back(value);
    else if (key == "--alu-immediate") alu_immediates.push_back(value);
    else if (key == "--hook-every-function") hook_every_function = value == "1";
    else if (key == "--straight-runs") options.straight_runs = value == "1";
    else if (key == "--shard-bytes") {
      const long long n = std::strtoll(value.c_str(), nullptr, 10);
      if (n < 4096 || n > (1ll << 30)) fail("--shard-bytes must be 4096..1073741824");
      options.shard_bytes = static_cast<size_t>(n);
    }
    else if (key == "--shards") {
      const long n = std::strtol(value.c_str(), nullptr, 10);
      if (n < 1 || n > 4096) fail("--shards must be 1..4096");
      options.shards = static_cast<unsigned>(n);
    } else fail("unknown option " + key);
  }
  if (rom_path.empty() || out_dir.empty() || name.empty())
    fail("usage: --rom GAME.gba --out-dir DIR --name P [--symbols P.sym] [--seeds FILE] [--entry ADDR[:thumb]] "
         "[--bios BIOS.bin] [--shards N] [--table NAME] [--functions LIST]");
  if (!is_identifier(options.table)) fail("--table must be an identifier");
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) fail("--name must be a plain file name");
  options.name = name;

  const auto started = std::chrono::steady_clock::now();
  std::string rom;
  if (!read_file(rom_path, rom)) fail("cannot read the cartridge image " + rom_path);
  if (rom.empty() || rom.size() > kRomMax) fail("cartridge image " + rom_path + " is empty or larger than 32 MiB");
  const std::map<std::string, uint32_t> symbols =
      symbols_path.empty() ? std::map<std::string, uint32_t>{} : read_symbols(symbols_path);

  for (const std::string& a : alu_immediates) options.alu_immediates.insert(resolve(a, symbols, 0) & ~1u);

  armv4t::GeneratorImage game;
  game.bytes = reinterpret_cast<const uint8_t*>(rom.data());
  game.size = rom.size();
  game.base = kRomBase;
  const auto is = symbols.find("__iwram_start"), ie = symbols.find("__iwram_end"), il = symbols.find("__iwram_lma");
  if (is != symbols.end() && ie != symbols.end() && il != symbols.end() && ie->second > is->second)
    game.aliases.push_back({is->second, il->second, ie->second - is->second, "iwram"});

  armv4t::GeneratorFindings game_found;
  if (!functions_path.empty()) {
    game_found = read_function_list(functions_path, symbols, options.mod_hooks);
  } else {
    read_seed_files(seed_files, game.seeds, symbols);
    for (const armv4t::FunctionSeed& e : entries) game.seeds.push_back(e);
    // The cartridge entry always starts the search.
    bool has_entry = false;
    for (const armv4t::FunctionSeed& s : game.seeds) has_entry |= s.pc == kRomBase && s.thumb == 0;
    if (!has_entry) game.seeds.insert(game.seeds.begin(), {kRomBase, 0, "", 0, 0, 0});
    check_seeds(game, "cartridge");
    std::fprintf(stderr, "ashgrove_gen: searching %s (%zu bytes) from %zu seed(s)\n", rom_path.c_str(), rom.size(),
                 game.seeds.size());
    game_found = armv4t::find_image_functions(game);
    if (hook_every_function)
      for (const armv4t::FoundFunction& f : game_found.functions) {
        options.mod_hooks.insert(armv4t::function_key(f.pc, f.thumb == 1));
        for (uint32_t pc : f.inline_entries) options.mod_hooks.insert(armv4t::function_key(pc, f.thumb == 1));
      }
  }

  std::string bios_bytes;
  armv4t::GeneratorImage bios;
  armv4t::GeneratorFindings bios_found;
  const bool with_bios = !bios_path.empty();
  if (with_bios) {
    if (!read_file(bios_path, bios_bytes)) fail("cannot read the BIOS image " + bios_path);
    if (bios_bytes.size() != kBiosSize) fail("BIOS image " + bios_path + " is not 16384 bytes");
    bios.bytes = reinterpret_cast<const uint8_t*>(bios_bytes.data());
    bios.size = bios_bytes.size();
    bios.base = 0;
    read_seed_files(bios_seed_files, bios.seeds, symbols);
    if (bios.seeds.empty())
      for (uint32_t v = 0; v < 0x20; v += 4) bios.seeds.push_back({v, 0, "", 0, 0, 0});
    check_seeds(bios, "BIOS");
    std::fprintf(stderr, "ashgrove_gen: searching %s from %zu seed(s)\n", bios_path.c_str(), bios.seeds.size());
    bios_found = armv4t::find_image_functions(bios);
  }

  armv4t::GeneratorStats stats;
  std::vector<std::string> written;
  armv4t::generate_sources(game, game_found, with_bios ? &bios : nullptr, with_bios ? &bios_found : nullptr, options,
                           stats, print_progress, [&](armv4t::GeneratedFile&& f) {
                             write_if_changed(out_dir + "/" + f.name, f.text);
                             written.push_back(f.name);
                           });
  write_if_changed(out_dir + "/" + name + "_functions.txt",
                   listing(game_found, "game") + (with_bios ? listing(bios_found, "bios") : std::string()));
  if (options.shard_bytes) {
    std::string manifest;
    for (const std::string& f : written) manifest += f + "\n";
    write_if_changed(out_dir + "/" + name + "_sources.txt", manifest);
    remove_stale_shards(out_dir, name, written);
  }

  for (const armv4t::GeneratorFindings* found : {&game_found, &bios_found}) {
    for (const armv4t::FinderIssue& issue : found->issues) {
      std::fprintf(stderr, "ashgrove_gen: issue: %s target 0x%08X from %s (0x%08X) in %s [0x%08X, 0x%08X)\n",
                   issue.kind.c_str(), issue.target, issue.function_name.c_str(), issue.function_pc,
                   issue.range_name.c_str(), issue.range_start, issue.range_end);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr,
               "ashgrove_gen: %s: %zu functions, %zu dispatch entries, %zu instructions, %zu jump tables, %zu issues, "
               "%zu shard(s), %.1f MB of source, %.2f s\n",
               name.c_str(), stats.functions, stats.entries, stats.instructions, stats.jump_tables, stats.issues,
               stats.shards, static_cast<double>(stats.bytes) / 1e6, seconds);
  return 0;
}
