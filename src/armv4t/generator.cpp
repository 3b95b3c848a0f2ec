// The offline code generator: finder run, shard split, function text,
// dispatch tables, symbol rows and static code ranges.
#include "armv4t/generator.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <unordered_set>

#include "console/sha1.h"

namespace armv4t {

GeneratorFindings find_image_functions(const GeneratorImage& image) {
  FunctionFinder finder;
  function_finder_init(finder, image.bytes, image.size, image.base);
  for (const CodeAlias& a : image.aliases) add_alias(finder, a.guest_start, a.image_start, a.size, a.name);
  for (const DataRange& r : image.data_ranges) add_data_range(finder, r.start, r.end, r.name);
  for (const FunctionSeed& s : image.seeds) add_seed(finder, s);
  finder.label_every_instruction = 1;
  finder.inline_call_returns = 1;
  // Every entry comes from a seed or descends from one, so the limit only
  // bounds guesses that descend from nothing.
  find_functions(finder, 1u << 22);
  GeneratorFindings out;
  out.functions = std::move(finder.functions);
  out.jump_tables = std::move(finder.jump_tables);
  out.issues = std::move(finder.issues);
  function_finder_free(finder);
  return out;
}

namespace {

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A quoted TOML string value without escapes, or a bare value.
std::string value_text(const std::string& raw) {
  std::string v = trim(raw);
  if (v.size() >= 2 && v.front() == '"') {
    const size_t close = v.find('"', 1);
    return close == std::string::npos ? v.substr(1) : v.substr(1, close - 1);
  }
  if (const size_t hash = v.find('#'); hash != std::string::npos) v = trim(v.substr(0, hash));
  return v;
}

}  // namespace

bool parse_seed_fragment(const std::string& text, std::vector<FunctionSeed>& seeds, std::string& error,
                         const std::map<std::string, uint32_t>* symbols) {
  std::istringstream lines(text);
  std::string line;
  bool in_func = false, have_addr = false;
  int block_line = 0;
  FunctionSeed current;
  auto finish = [&]() {
    if (!in_func) return true;
    if (!have_addr) {
      error = "line " + std::to_string(block_line) + ": [[extra_func]] without addr";
      return false;
    }
    seeds.push_back(current);
    return true;
  };
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      if (!finish()) return false;
      in_func = t == "[[extra_func]]";
      have_addr = false;
      current = FunctionSeed{};
      block_line = number;
      continue;
    }
    if (!in_func) continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      error = "line " + std::to_string(number) + ": expected key = value";
      return false;
    }
    const std::string key = trim(t.substr(0, eq));
    const std::string value = value_text(t.substr(eq + 1));
    if (key == "addr") {
      char* end = nullptr;
      unsigned long long v = std::strtoull(value.c_str(), &end, 0);
      if (symbols && (value.empty() || *end != '\0')) {
        if (const auto it = symbols->find(value); it != symbols->end()) {
          v = it->second;
          end = nullptr;
        }
      }
      if (end && (value.empty() || *end != '\0' || v > 0xFFFFFFFFull)) {
        error = "line " + std::to_string(number) + ": bad addr " + value;
        return false;
      }
      current.pc = static_cast<uint32_t>(v) & ~1u;
      if (v & 1) current.thumb = 1;
      have_addr = true;
    } else if (key == "mode") {
      if (value != "thumb" && value != "arm") {
        error = "line " + std::to_string(number) + ": mode must be \"thumb\" or \"arm\"";
        return false;
      }
      current.thumb = value == "thumb" ? 1 : 0;
    } else if (key == "name") {
      if (!is_identifier(value)) {
        error = "line " + std::to_string(number) + ": name must be an identifier";
        return false;
      }
      current.name = value;
    }
  }
  return finish();
}

std::string native_function_name(const FoundFunction& fn, bool bios) { return (bios ? "gf_bios_" : "gf_") + fn.name; }

namespace {

struct Unit {
  const GeneratorImage* image;
  const FoundFunction* fn;
  bool bios;
  std::string name;
  size_t instructions;
};

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// Every gf_ identifier a text names.
void collect_names(const std::string& text, std::set<std::string>& names) {
  for (size_t at = text.find("gf_"); at != std::string::npos; at = text.find("gf_", at + 3)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
    size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    names.insert(text.substr(at, end - at));
  }
}

const char kHead[] = "/* Generated by ashgrove_gen; do not edit. */\n";

void append_prototypes(std::string& out, const std::set<std::string>& names) {
  out += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
  for (const std::string& n : names) out += "void " + n + "(void);\n";
  out += "#ifdef __cplusplus\n}\n#endif\n";
}

struct Row {
  uint32_t pc;
  uint8_t thumb, reentry;
  const std::string* fn;
};

void append_table(std::string& out, const std::string& symbol, std::vector<Row>& rows) {
  // Sorted by pc; at one pc the function entries come before the labels.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.pc != b.pc ? a.pc < b.pc : a.reentry < b.reentry;
  });
  if (rows.empty()) {
    out += "extern \"C\" const DispatchEntry " + symbol + "[1] = {{0u, 0, 0, 0, nullptr}};\n";
  } else {
    out += "extern \"C\" const DispatchEntry " + symbol + "[] = {\n";
    for (const Row& r : rows) appendf(out, "    {0x%08Xu, %u, %u, 0, %s},\n", r.pc, r.thumb, r.reentry, r.fn->c_str());
    out += "};\n";
  }
  appendf(out, "extern \"C\" const uint32_t %s_count = %zuu;\n\n", symbol.c_str(), rows.size());
}

}  // namespace

std::vector<GeneratedFile> generate_sources(const GeneratorImage& game, const GeneratorFindings& game_found,
                                            const GeneratorImage* bios, const GeneratorFindings* bios_found,
                                            const GeneratorOptions& options, GeneratorStats& stats,
                                            void (*progress)(size_t done, size_t total),
                                            const std::function<void(GeneratedFile&&)>& sink) {
  stats = GeneratorStats{};
  std::vector<Unit> units;
  FunctionNameMap game_names, bios_names;
  std::unordered_set<std::string> used;
  auto add_units = [&](const GeneratorImage& image, const GeneratorFindings& found, bool is_bios,
                       FunctionNameMap& names) {
    for (const FoundFunction& f : found.functions) {
      const uint32_t step = f.thumb == 1 ? 2 : 4;
      if (f.end <= f.pc) {
        // Nothing to run: its only text would dispatch to itself forever.
        ++stats.skipped_empty;
        continue;
      }
      std::string name = native_function_name(f, is_bios);
      if (!used.insert(name).second) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s_%cfunc_%08X", is_bios ? "gf_bios" : "gf", f.thumb == 1 ? 't' : 'a', f.pc);
        name = buf;
        if (!used.insert(name).second) name += f.thumb == 1 ? "_t" : "_a", used.insert(name);
      }
      names[function_key(f.pc, f.thumb == 1)] = name;
      units.push_back({&image, &f, is_bios, name, (f.end - f.pc) / step});
    }
  };
  add_units(game, game_found, false, game_names);
  if (bios && bios_found) add_units(*bios, *bios_found, true, bios_names);

  // Shards: with a size given, a shard ends once its text reaches it, so
  // the count follows from the code; otherwise the functions are split into
  // the given number by instructions (the last takes what is left).
  const bool by_size = options.shard_bytes != 0;
  const unsigned shards = by_size ? 0u : std::max(1u, options.shards);
  size_t total_instructions = 0;
  for (const Unit& u : units) total_instructions += u.instructions;
  const size_t per_shard = by_size ? 0 : (total_instructions + shards - 1) / shards + 1;

  std::vector<GeneratedFile> files;
  const auto hand_over = [&](GeneratedFile&& f) {
    stats.bytes += f.text.size();
    if (sink) sink(std::move(f));
    else files.push_back(std::move(f));
  };
  size_t next = 0;
  for (unsigned s = 0; by_size ? (next < units.size() || s == 0) : s < shards; ++s) {
    std::string body;
    std::set<std::string> referenced;
    size_t in_shard = 0;
    const bool last = !by_size && s + 1 == shards;
    while (next < units.size() &&
           (by_size ? body.size() < options.shard_bytes : (last || in_shard < per_shard))) {
      const Unit& u = units[next++];
      const FunctionNameMap& names = u.bios ? bios_names : game_names;
      const FunctionKeySet* hooks = u.bios ? nullptr : &options.mod_hooks;
      const PcSet* immediates = u.bios || options.alu_immediates.empty() ? nullptr : &options.alu_immediates;
      std::string text =
          emit_function(*u.fn, u.image->bytes, u.image->size, u.image->base, &names, immediates, hooks,
                        options.straight_runs);
      collect_names(text, referenced);
      referenced.insert(u.name);
      body += "\nvoid " + u.name + "(void) {\n";
      body += text;
      body += "}\n";
      in_shard += u.instructions;
      stats.instructions += u.instructions;
      ++stats.functions;
      if (progress) progress(stats.functions, units.size());
    }
    std::string text = kHead;
    // The tick and the yield check run around every instruction: take their
    // inline fast paths, which fall back to the full routines when needed;
    // the entry observer is called through its filter.
    text += "#define GENERATED_ABI_FAST_PATHS 1\n#define GENERATED_ABI_ENTRY_FILTER 1\n"
            "#include \"runtime/generated_abi.h\"\n\n";
    append_prototypes(text, referenced);
    text += "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
    text += body;
    text += "\n#ifdef __cplusplus\n}\n#endif\n";
    char file[256];
    if (!by_size && shards == 1) std::snprintf(file, sizeof file, "%s_functions.cpp", options.name.c_str());
    else std::snprintf(file, sizeof file, "%s_functions_%02u.cpp", options.name.c_str(), s);
    ++stats.shards;
    hand_over({file, std::move(text)});
  }

  // Dispatch tables: the entry of each function, then a label per further instruction.
  std::vector<Row> game_rows, bios_rows;
  std::set<std::string> all_names;
  for (const Unit& u : units) {
    std::vector<Row>& rows = u.bios ? bios_rows : game_rows;
    rows.push_back({u.fn->pc, u.fn->thumb, 0, &u.name});
    for (uint32_t label : u.fn->reentry_labels) rows.push_back({label, u.fn->thumb, 1, &u.name});
    all_names.insert(u.name);
  }
  stats.entries = game_rows.size() + bios_rows.size();
  stats.jump_tables = game_found.jump_tables.size() + (bios_found ? bios_found->jump_tables.size() : 0);
  stats.issues = game_found.issues.size() + (bios_found ? bios_found->issues.size() : 0);

  std::string table = kHead;
  table += "#include \"runtime/dispatch.h\"\n#include \"runtime/dispatch_order.h\"\n#include \"runtime/symbols.h\"\n\n";
  append_prototypes(table, all_names);
  table += "\n";
  append_table(table, options.table, game_rows);
  // The functions hold this image's branch targets and constants, so the
  // runtime dispatches them only for the image whose digest is recorded here.
  appendf(table, "extern \"C\" const char %s_sha1[] = \"%s\";\n\n", options.table.c_str(),
          sha1_hex(sha1(game.bytes, static_cast<size_t>(game.size))).c_str());
  const bool with_bios = bios && bios_found;
  if (with_bios) {
    append_table(table, options.bios_table, bios_rows);
    // The BIOS code reads its constants from the image at run time, so the
    // runtime uses it only with the image whose digest is recorded here.
    appendf(table, "extern \"C\" const char %s_sha1[] = \"%s\";\n\n", options.bios_table.c_str(),
            sha1_hex(sha1(bios->bytes, static_cast<size_t>(bios->size))).c_str());
  }

  // Symbol rows of the game functions, sorted by pc.
  std::vector<const Unit*> game_units;
  for (const Unit& u : units)
    if (!u.bios) game_units.push_back(&u);
  table += "extern \"C\" const SymbolEntry " + options.table + "_symbols[] = {\n";
  for (const Unit* u : game_units) appendf(table, "    {0x%08Xu, 0u, \"%s\"},\n", u->fn->pc, u->name.c_str());
  if (game_units.empty()) table += "    {0u, 0u, nullptr},\n";
  table += "};\n";
  appendf(table, "extern \"C\" const uint32_t %s_symbol_count = %zuu;\n\n", options.table.c_str(), game_units.size());

  // Static code ranges: the cartridge bytes the functions cover, merged.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const Unit* u : game_units) {
    uint32_t start = u->fn->image_address ? u->fn->image_address : u->fn->pc;
    const uint32_t length = u->fn->end - u->fn->pc;
    if (start >= 0x08000000u && start < 0x0E000000u) spans.push_back({start, start + length});
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& sp : spans) {
    if (!merged.empty() && sp.first <= merged.back().second) merged.back().second = std::max(merged.back().second, sp.second);
    else merged.push_back(sp);
  }
  table += "extern \"C\" const StaticCodeRange " + options.table + "_code_ranges[] = {\n";
  for (const auto& m : merged) appendf(table, "    {0x%08Xu, 0x%Xu},\n", m.first, m.second - m.first);
  if (merged.empty()) table += "    {0u, 0u},\n";
  table += "};\n";
  appendf(table, "extern \"C\" const uint32_t %s_code_range_count = %zuu;\n\n", options.table.c_str(), merged.size());

  table += "namespace {\n";
  if (options.install_symbols)
    table += "const int s_symbols_installed = (symbol_table_set_code(" + options.table + "_symbols, " +
             options.table + "_symbol_count), 0);\n";
  if (options.install_code_ranges)
    table += "const int s_code_ranges_installed = (static_code_ranges_set(" + options.table + "_code_ranges, " +
             options.table + "_code_range_count), 0);\n";
  table += "#ifndef NDEBUG\n// Dispatch's binary search relies on this order.\n";
  table += "const int s_order_checked = (dispatch_table_check_order(" + options.table + ", " + options.table +
           "_count, \"" + options.table + "\"), 0);\n";
  if (with_bios)
    table += "const int s_bios_order_checked = (dispatch_table_check_order(" + options.bios_table + ", " +
             options.bios_table + "_count, \"" + options.bios_table + "\"), 0);\n";
  table += "#endif\n}  // namespace\n";
  hand_over({options.name + "_table.cpp", std::move(table)});
  return files;
}

}  // namespace armv4t
