// Build-time generator: turns the functions listed for a built guest program
// into native source files.
//
//   gen_functions --rom P.gba [--symbols P.sym] --functions P.functions
//                 --out-dir DIR --name P [--table NAME] [--install-symbols 1]
//
// The function list has one function per line, '#' starts a comment:
//   arm|thumb START END [image=ADDR] [hook]
// START, END and ADDR are hexadecimal numbers (0x...) or symbol names from
// the `nm -n` listing, optionally followed by +OFFSET; `hook` gives the
// function the mod-hook check at its entry. Every instruction of a
// function after its first is a re-entry label, as in the ahead-of-time
// build; calls and jumps to listed entries are made by name.
//
// Writes DIR/P_functions.cpp (the functions, compiled with the header for
// generated code) and DIR/P_table.cpp (the sorted dispatch table NAME with
// NAME_count; default g_rom_dispatch_table) with the symbol rows NAME_symbols
// (one per function, sorted by pc), which --install-symbols 1 installs as
// the code symbol table at program start. Files are rewritten only when
// their text changes. Exit status 1 with a message on any input error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/emitter.h"

namespace {

constexpr uint32_t kRomBase = 0x08000000;

struct Options {
  std::string rom, symbols, functions, out_dir, name, table = "g_rom_dispatch_table";
  bool install_symbols = false;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "gen_functions: %s\n", message.c_str());
  std::exit(1);
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

void write_if_changed(const std::string& path, const std::string& text) {
  std::string old;
  if (read_file(path, old) && old == text) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path);
}

std::map<std::string, uint32_t> read_symbols(const std::string& path) {
  std::map<std::string, uint32_t> out;
  std::string text;
  if (!read_file(path, text)) fail("cannot read " + path);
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

std::string function_name(const armv4t::FoundFunction& f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "gf_%cfunc_%08X", f.thumb ? 't' : 'a', f.pc);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--rom") opt.rom = value;
    else if (key == "--symbols") opt.symbols = value;
    else if (key == "--functions") opt.functions = value;
    else if (key == "--out-dir") opt.out_dir = value;
    else if (key == "--name") opt.name = value;
    else if (key == "--table") opt.table = value;
    else if (key == "--install-symbols") opt.install_symbols = value == "1";
    else fail("unknown option " + key);
  }
  if (opt.rom.empty() || opt.functions.empty() || opt.out_dir.empty() || opt.name.empty())
    fail("usage: --rom P.gba [--symbols P.sym] --functions LIST --out-dir DIR --name P [--table NAME]");

  std::string rom;
  if (!read_file(opt.rom, rom)) fail("cannot read " + opt.rom);
  const std::map<std::string, uint32_t> symbols =
      opt.symbols.empty() ? std::map<std::string, uint32_t>{} : read_symbols(opt.symbols);

  std::string list;
  if (!read_file(opt.functions, list)) fail("cannot read " + opt.functions);
  std::vector<armv4t::FoundFunction> functions;
  armv4t::FunctionKeySet hooked;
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
      if (extra == "hook") {
        hooked.insert(armv4t::function_key(fn.pc, fn.thumb == 1));
      } else if (extra.rfind("image=", 0) == 0) {
        fn.image_address = resolve(extra.substr(6), symbols, number) & ~1u;
      } else {
        fail("line " + std::to_string(number) + ": unknown field " + extra);
      }
    }
    const uint32_t step = fn.thumb ? 2 : 4;
    if (fn.end <= fn.pc || (fn.pc % step) != 0 || (fn.end % step) != 0)
      fail("line " + std::to_string(number) + ": bad range");
    for (uint32_t a = fn.pc + step; a < fn.end; a += step) fn.reentry_labels.push_back(a);
    fn.name = function_name(fn);
    functions.push_back(fn);
  }
  std::sort(functions.begin(), functions.end());

  armv4t::FunctionNameMap names;
  for (const armv4t::FoundFunction& f : functions) names[armv4t::function_key(f.pc, f.thumb == 1)] = f.name;

  std::string prototypes = "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
  for (const armv4t::FoundFunction& f : functions) prototypes += "void " + f.name + "(void);\n";
  prototypes += "#ifdef __cplusplus\n}\n#endif\n";

  std::string code = "/* Generated from " + opt.name + ".gba; do not edit. */\n";
  code += "#include \"runtime/generated_abi.h\"\n\n" + prototypes + "\n";
  code += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
  const auto* image = reinterpret_cast<const uint8_t*>(rom.data());
  for (const armv4t::FoundFunction& f : functions) {
    code += "\nvoid " + f.name + "(void) {\n";
    code += armv4t::emit_function(f, image, rom.size(), kRomBase, &names, nullptr, &hooked);
    code += "}\n";
  }
  code += "\n#ifdef __cplusplus\n}\n#endif\n";

  struct Row {
    uint32_t pc;
    uint8_t thumb, reentry;
    std::string fn;
  };
  std::vector<Row> rows;
  for (const armv4t::FoundFunction& f : functions) {
    rows.push_back({f.pc, f.thumb, 0, f.name});
    for (uint32_t label : f.reentry_labels) rows.push_back({label, f.thumb, 1, f.name});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.pc != b.pc ? a.pc < b.pc : a.reentry < b.reentry;
  });
  std::string table = "/* Generated from " + opt.name + ".gba; do not edit. */\n";
  table += "#include \"runtime/dispatch.h\"\n#include \"runtime/symbols.h\"\n\n" + prototypes + "\n";
  table += "extern \"C\" const DispatchEntry " + opt.table + "[] = {\n";
  for (const Row& r : rows) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "    {0x%08Xu, %u, %u, 0, %s},\n", r.pc, r.thumb, r.reentry, r.fn.c_str());
    table += buf;
  }
  table += "};\n";
  table += "extern \"C\" const uint32_t " + opt.table + "_count = " + std::to_string(rows.size()) + "u;\n\n";
  table += "extern \"C\" const SymbolEntry " + opt.table + "_symbols[] = {\n";
  for (const armv4t::FoundFunction& f : functions) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "    {0x%08Xu, 0u, \"%s\"},\n", f.pc, f.name.c_str());
    table += buf;
  }
  table += "};\n";
  table += "extern \"C\" const uint32_t " + opt.table + "_symbol_count = " + std::to_string(functions.size()) +
           "u;\n";
  if (opt.install_symbols) {
    table += "\nnamespace {\nconst int s_symbols_installed = (symbol_table_set_code(" + opt.table + "_symbols, " +
             std::to_string(functions.size()) + "u), 0);\n}\n";
  }

  write_if_changed(opt.out_dir + "/" + opt.name + "_functions.cpp", code);
  write_if_changed(opt.out_dir + "/" + opt.name + "_table.cpp", table);
  return 0;
}
