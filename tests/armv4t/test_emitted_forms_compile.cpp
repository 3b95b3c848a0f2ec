// Every Thumb halfword and a fixed-seed sample of ARM words, each lowered as
// a one-instruction function, must build against the header for generated
// code both as C and as C++, with no shift by the width of the type or more
// anywhere in the text. The functions go into a few large units that the
// system compilers check in parallel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/emitter.h"
#include "support/temp_folder.h"

namespace {

constexpr unsigned kUnits = 12;
constexpr uint32_t kArmSamples = 200000;

struct Unit {
  std::string text = "#include \"runtime/generated_abi.h\"\n\n";
  unsigned functions = 0;
};

void add_function(Unit& unit, const armv4t::DecodedInsn& d, const armv4t::PcSet& sites) {
  armv4t::EmitContext ctx;
  ctx.start = d.pc;
  ctx.end = d.pc + (d.thumb ? 2u : 4u);
  ctx.thumb = d.thumb ? 1 : 0;
  ctx.alu_immediate_pcs = &sites;
  unit.text += "void f" + std::to_string(unit.functions++) + (d.thumb ? "t" : "a") + "(void) {\n";
  unit.text += armv4t::emit_instruction(d, ctx, nullptr);
  unit.text += "}\n";
}

TEST(EmittedForms, EveryThumbHalfwordAndArmSampleCompiles) {
  std::vector<Unit> units(kUnits);
  // Every 16th instruction reads its ALU immediate through the override hook.
  armv4t::PcSet sites;
  for (uint32_t h = 0; h < 0x10000; h += 16) sites.insert(0x08000000u + 2u * h);
  for (uint32_t i = 0; i < kArmSamples; i += 16) sites.insert(0x09000000u + 4u * i);

  for (uint32_t h = 0; h < 0x10000; ++h)
    add_function(units[h % kUnits], armv4t::decode_thumb(static_cast<uint16_t>(h), 0x08000000u + 2u * h), sites);
  std::mt19937 rng(0x5EED);
  for (uint32_t i = 0; i < kArmSamples; ++i)
    add_function(units[i % kUnits], armv4t::decode_arm(rng(), 0x09000000u + 4u * i), sites);

  TempFolder dir;
  std::string script;
  const std::string include = "-I\"" + std::string(ASHGROVE_SOURCE_DIR) + "/src\"";
  for (unsigned u = 0; u < kUnits; ++u) {
    const std::string file = dir.write_text("unit" + std::to_string(u) + ".c", units[u].text);
    const std::string base = dir.file("unit" + std::to_string(u));
    script += "(gcc -std=c11 -fsyntax-only -Werror=shift-count-overflow -Werror=shift-count-negative "
              "-Werror=implicit-function-declaration " +
              include + " \"" + file + "\" > \"" + base + ".c.log\" 2>&1; echo $? > \"" + base + ".c.rc\") &\n";
    script += "(g++ -std=gnu++17 -x c++ -fsyntax-only -Werror=shift-count-overflow -Werror=shift-count-negative " +
              include + " \"" + file + "\" > \"" + base + ".cpp.log\" 2>&1; echo $? > \"" + base +
              ".cpp.rc\") &\n";
  }
  script += "wait\n";
  const std::string script_file = dir.write_text("check.sh", script);
  ASSERT_EQ(std::system(("sh \"" + script_file + "\"").c_str()), 0);

  for (unsigned u = 0; u < kUnits; ++u) {
    for (const char* language : {"c", "cpp"}) {
      const std::string base = "unit" + std::to_string(u) + "." + language;
      EXPECT_EQ(dir.read_text(base + ".rc"), "0\n") << base << ":\n" << dir.read_text(base + ".log").substr(0, 4000);
    }
  }
}

}  // namespace
