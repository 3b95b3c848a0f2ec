// The compile driver: library names, the cache, the compiler command and
// its failures, the include folders, and paths no shell could take.
#include "runtime/overlay_compile.h"
#include "runtime/overlay_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "console/crc32.h"
#include "support/self_heal_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::heal_program;
using test_support::ScopedEnv;

constexpr int kGcc = 0;
constexpr int kTcc = 1;

HealJob rom_job(const std::vector<uint8_t>& rom, uint32_t pc, int thumb) {
  HealJob job;
  job.pc = pc;
  job.thumb = static_cast<uint8_t>(thumb);
  job.image = rom.data();
  job.image_size = rom.size();
  job.base = 0x08000000u;
  return job;
}

std::vector<std::string> files_ending(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OverlayCompile : public ::testing::Test {
 protected:
  void SetUp() override {
    fill_overlay_callbacks(g_overlay_callbacks);
    if (!test_support::tool_available("tcc")) GTEST_SKIP() << "tcc not installed";
  }
  bool compile(const HealJob& job, int backend, bool allowed, HealedOverlay* out, std::string* error,
               const std::string& folder = "") {
    return compile_overlay(job, folder.empty() ? dir.path() : folder, &g_overlay_callbacks, allowed, backend, out,
                           error);
  }
  TempFolder dir;
};

TEST_F(OverlayCompile, ArmAndThumbAtOnePcGetTwoNamesOfNineteenCharacters) {
  const auto& p = heal_program();
  const uint32_t pc = p.at("heal_arm_mix");
  HealedOverlay arm, thumb;
  std::string error;
  ASSERT_TRUE(compile(rom_job(p.rom, pc, 0), kTcc, true, &arm, &error)) << error;
  ASSERT_TRUE(compile(rom_job(p.rom, pc, 1), kTcc, true, &thumb, &error)) << error;
  EXPECT_EQ(arm.pc, pc);
  EXPECT_EQ(arm.thumb, 0);
  EXPECT_EQ(thumb.thumb, 1);
  EXPECT_EQ(arm.crc, crc32(p.rom.data() + (pc - 0x08000000u), arm.end - pc));
  const std::string a = overlay_base_name(pc, arm.crc, false), t = overlay_base_name(pc, thumb.crc, true);
  EXPECT_EQ(a.size(), 19u);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%08X_%08X_a", pc, arm.crc);
  EXPECT_EQ(a, expected);
  EXPECT_EQ(t.back(), 't');
  EXPECT_EQ(overlay_base_name(0x0800ABCDu, 0xDEADBEEFu, true), "0800ABCD_DEADBEEF_t");
  std::vector<std::string> both = {a + ".so", t + ".so"};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(files_ending(dir.path(), ".so"), both);
  // The source and the compiler log stay beside the library; no temporary is left.
  EXPECT_EQ(files_ending(dir.path(), ".c").size(), 2u);
  EXPECT_EQ(files_ending(dir.path(), ".log").size(), 2u);
  EXPECT_TRUE(files_ending(dir.path(), ".tmp").empty());
  EXPECT_NE(arm.fn, nullptr);
  EXPECT_NE(thumb.fn, nullptr);
  EXPECT_NE(arm.fn, thumb.fn);
}

TEST_F(OverlayCompile, ACachedLibraryIsLoadedWithoutTheCompiler) {
  const auto& p = heal_program();
  const HealJob job = rom_job(p.rom, p.at("heal_arm_mix"), 0);
  HealedOverlay first, again, load_only;
  std::string error;
  ASSERT_TRUE(compile(job, kTcc, true, &first, &error)) << error;
  ScopedEnv no_compiler("QUILLON_HEAL_CXX", "/bin/false");
  ASSERT_TRUE(compile(job, kGcc, true, &again, &error)) << error;
  EXPECT_EQ(again.crc, first.crc);
  EXPECT_EQ(again.fn, first.fn) << "the same library, loaded once";
  ASSERT_TRUE(compile(job, kGcc, false, &load_only, &error)) << error;
}

TEST_F(OverlayCompile, ChangedBytesGetANewNameAndTheOldFilesStay) {
  std::vector<uint8_t> rom = heal_program().rom;
  const uint32_t pc = heal_program().at("heal_arm_mix");
  HealedOverlay before, after;
  std::string error;
  ASSERT_TRUE(compile(rom_job(rom, pc, 0), kTcc, true, &before, &error)) << error;
  // add r0, r0, r3 -> sub r0, r0, r3 (the fifth instruction).
  uint8_t* word = rom.data() + (pc - 0x08000000u) + 16;
  ASSERT_EQ(word[2] & 0xF0, 0x80);  // ADD opcode bits 24-21 = 0100
  word[2] = static_cast<uint8_t>((word[2] & 0x0F) | 0x40);
  ASSERT_TRUE(compile(rom_job(rom, pc, 0), kTcc, true, &after, &error)) << error;
  EXPECT_NE(after.crc, before.crc);
  EXPECT_NE(after.fn, before.fn);
  EXPECT_EQ(files_ending(dir.path(), ".so").size(), 2u);
  // Load only, the old bytes find their old library, the new bytes theirs.
  HealedOverlay old_again;
  ASSERT_TRUE(compile(rom_job(heal_program().rom, pc, 0), kTcc, false, &old_again, &error)) << error;
  EXPECT_EQ(old_again.fn, before.fn);
}

TEST_F(OverlayCompile, CompilerFailuresAndLoadOnly) {
  const auto& p = heal_program();
  const uint32_t pc = p.at("heal_arm_sum");
  const HealJob job = rom_job(p.rom, pc, 0);
  HealedOverlay out;
  std::string error;
  EXPECT_FALSE(compile(job, kGcc, false, &out, &error));
  EXPECT_EQ(error, "no cached DLL (load-only)");

  uint32_t end = 0;
  write_heal_overlay_source(pc, 0, p.rom.data(), p.rom.size(), 0x08000000u, &end);
  const uint32_t crc = crc32(p.rom.data() + (pc - 0x08000000u), end - pc);
  const std::string base = (fs::path(dir.path()) / overlay_base_name(pc, crc, false)).string();
  struct Case {
    const char* compiler;
    int status;
  };
  for (const Case c : {Case{"/nonexistent/g++", -1}, Case{"/bin/false", 1}}) {
    SCOPED_TRACE(c.compiler);
    ScopedEnv cxx("QUILLON_HEAL_CXX", c.compiler);
    EXPECT_FALSE(compile(job, kGcc, true, &out, &error));
    EXPECT_EQ(error, "gcc exit " + std::to_string(c.status) + " compiling " + base + ".c \xE2\x80\x94 see " + base +
                         ".log");
    EXPECT_TRUE(fs::exists(base + ".c"));
    EXPECT_TRUE(fs::exists(base + ".log"));
    EXPECT_FALSE(fs::exists(base + ".so.tmp"));
    EXPECT_FALSE(fs::exists(base + ".so"));
  }
}

TEST_F(OverlayCompile, JobsWithNothingToCompile) {
  const auto& p = heal_program();
  HealedOverlay out;
  std::string error;
  HealJob empty;
  empty.pc = 0x08000000u;
  EXPECT_FALSE(compile(empty, kTcc, true, &out, &error));
  EXPECT_EQ(error, "no code image for the overlay function");
  for (const uint32_t pc : {0x07FFFFFEu, 0x08000000u + static_cast<uint32_t>(p.rom.size())}) {
    EXPECT_FALSE(compile(rom_job(p.rom, pc, 0), kTcc, true, &out, &error));
    EXPECT_EQ(error, "overlay PC is outside the supplied code image");
  }
  // The header's logo decodes as an undefined instruction: an empty function.
  EXPECT_FALSE(compile(rom_job(p.rom, 0x08000004u, 0), kTcc, true, &out, &error));
  EXPECT_EQ(error, "function finder found no entry at the miss PC");
  EXPECT_TRUE(files_ending(dir.path(), "").empty()) << "nothing written for a refused job";
}

TEST_F(OverlayCompile, ACorruptCachedLibraryIsBuiltAfreshWhenCompilingIsAllowed) {
  const auto& p = heal_program();
  const HealJob job = rom_job(p.rom, p.at("heal_thumb_fill"), 1);
  HealedOverlay out;
  std::string error;
  ASSERT_TRUE(compile(job, kTcc, true, &out, &error)) << error;
  // Another process's run cut the file short (a different folder, so the
  // loaded copy above is not reused).
  TempFolder other;
  const std::string name = overlay_base_name(out.pc, out.crc, true) + ".so";
  other.write_text(name, "\x7F" "ELF truncated");
  HealedOverlay fresh;
  EXPECT_FALSE(compile(job, kTcc, false, &fresh, &error, other.path()));
  EXPECT_EQ(error.rfind("dlopen(" + other.file(name) + ") failed: ", 0), 0u) << error;
  EXPECT_TRUE(fs::exists(other.file(name))) << "load only leaves the file";
  ASSERT_TRUE(compile(job, kTcc, true, &fresh, &error, other.path())) << error;
  EXPECT_NE(fresh.fn, nullptr);
  EXPECT_GT(fs::file_size(other.file(name)), 100u);
}

TEST_F(OverlayCompile, CachePathsWithShellCharactersAreJustPaths) {
  if (!test_support::tool_available("g++")) GTEST_SKIP() << "g++ not installed";
  const auto& p = heal_program();
  const std::string folder = dir.file("we\"ird $(touch pwned) ; `touch pwned2` 'x'");
  HealedOverlay out;
  std::string error;
  ScopedEnv cxx("QUILLON_HEAL_CXX", nullptr);
  ASSERT_TRUE(compile(rom_job(p.rom, p.at("heal_arm_mix"), 0), kGcc, true, &out, &error, folder)) << error;
  EXPECT_NE(out.fn, nullptr);
  EXPECT_EQ(files_ending(folder, ".so").size(), 1u);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  EXPECT_FALSE(fs::exists(dir.file("pwned")));
  // The log starts with the command line, for whoever reads it.
  const auto logs = files_ending(folder, ".log");
  ASSERT_EQ(logs.size(), 1u);
  std::ifstream log(fs::path(folder) / logs[0]);
  std::string first_line;
  std::getline(log, first_line);
  EXPECT_NE(first_line.find(" -O2 -std=gnu++17 -fno-exceptions -fno-rtti -shared -fPIC -I\""), std::string::npos)
      << first_line;
  EXPECT_NE(first_line.find(" -x c++ \""), std::string::npos) << first_line;
}

TEST(OverlayToolchain, IncludeFoldersAndNames) {
  const std::string program = program_folder();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(fs::canonical(program), fs::canonical(fs::path(ASHGROVE_BINARY_DIR) / "tests"));
  const std::string toolchain = (fs::path(program) / "overlay_toolchain" / "include").generic_string();
  {
    ScopedEnv backend("QUILLON_HEAL_BACKEND", "auto-no-gcc");
    EXPECT_EQ(heal_include_folders(), std::vector<std::string>{toolchain});
    EXPECT_EQ(heal_include_flags(), " -I\"" + toolchain + "\"");
  }
  {
    ScopedEnv backend("QUILLON_HEAL_BACKEND", "tcc");
    const std::string root = ASHGROVE_SOURCE_DIR;
    EXPECT_EQ(heal_include_folders(), (std::vector<std::string>{root + "/src/runtime", root + "/src/armv4t"}));
  }
  {
    ScopedEnv tcc("QUILLON_HEAL_TCC", "/opt/my tcc/tcc");
    EXPECT_EQ(find_tcc(), "/opt/my tcc/tcc");
  }
  {
    ScopedEnv tcc("QUILLON_HEAL_TCC", "");
    EXPECT_EQ(find_tcc(), "tcc");
  }
  EXPECT_EQ(heal_backend_name(0), "gcc");
  EXPECT_EQ(heal_backend_name(1), "tcc");
  EXPECT_EQ(heal_backend_name(7), "gcc");
  EXPECT_EQ(heal_cache_folder("/c/ABCD", 1), "/c/ABCD/tcc/linux-x64/abi4-ram3");
  EXPECT_EQ(heal_cache_folder("/c/ABCD", 0), "/c/ABCD/gcc/linux-x64/abi4-ram3");
}

TEST(OverlayToolchain, RunCompilerLogsAndReportsTheStatus) {
  TempFolder dir;
  const std::string log = dir.file("x.log");
  EXPECT_EQ(run_compiler({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, log), 3);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("out\n"), std::string::npos);
  EXPECT_NE(all.find("err\n"), std::string::npos);
  EXPECT_EQ(run_compiler({"/no/such/compiler"}, log), -1);
  EXPECT_EQ(run_compiler({"/bin/cat"}, log), 0) << "standard input is the null device";
}

}  // namespace
