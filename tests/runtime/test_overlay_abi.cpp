// The overlay table and the loader: the table's layout and contents, and
// libraries built here with the system compiler that fail each check.
#include "runtime/overlay.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/clock.h"
#include "runtime/generated_abi.h"
#include "runtime/yield.h"
#include "support/self_heal_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Compiled overlays reach the table by fixed offsets, so a slot that moves breaks libraries that
// were already built. 47 * 8 = 376 holds with 8-byte pointers.
static_assert(sizeof(GbaOverlayCallbacks) == 376, "47 slots of 8 bytes");
// The version and its reserved half share slot 0, so the pointers begin at slot 1.
static_assert(offsetof(GbaOverlayCallbacks, cpu) == 8);
static_assert(offsetof(GbaOverlayCallbacks, stop_pc) == 4 * 8);
static_assert(offsetof(GbaOverlayCallbacks, bus_read_u32) == 5 * 8);
static_assert(offsetof(GbaOverlayCallbacks, arm_cond_passes) == 11 * 8);
static_assert(offsetof(GbaOverlayCallbacks, runtime_dispatch) == 22 * 8);
static_assert(offsetof(GbaOverlayCallbacks, runtime_should_yield) == 28 * 8);
static_assert(offsetof(GbaOverlayCallbacks, runtime_unimplemented_op) == 43 * 8);
static_assert(offsetof(GbaOverlayCallbacks, entry_hook) == 44 * 8);
static_assert(offsetof(GbaOverlayCallbacks, gba_mod_function_entry) == 46 * 8);

TEST(OverlayCallbacks, EverySlotIsFilledAndPointsAtTheLiveValues) {
  GbaOverlayCallbacks t;
  // The nonzero fill means abi_reserved can read 0 below only if the fill routine writes it.
  std::memset(&t, 0xAB, sizeof t);
  fill_overlay_callbacks(t);
  EXPECT_EQ(t.abi, 4u);
  EXPECT_EQ(t.abi_reserved, 0u);
  EXPECT_EQ(t.cpu, &g_cpu);
  EXPECT_EQ(t.insn_trace, &g_runtime_insn_trace);
  EXPECT_EQ(t.clock, &g_runtime_clock);
  EXPECT_EQ(t.stop_pc, &g_runtime_stop_pc);
  EXPECT_EQ(t.entry_hook, &g_runtime_fn_entry_hook);
  // The table is viewed as a plain array of pointers; the loop starts at 1 because slot 0 holds
  // numbers.
  const auto* slots = reinterpret_cast<const void* const*>(&t);
  for (int i = 1; i < 47; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;

  // Writing the global after the table was filled and reading it back through the table shows that
  // the slot refers to the live registers, not to a snapshot.
  g_cpu.R[3] = 0x12345678u;
  g_cpu.cpsr = 0x6000001Fu;  // Z and C
  EXPECT_EQ(t.cpu->R[3], 0x12345678u);
  EXPECT_EQ(t.arm_cond_passes(0), 1);   // EQ
  EXPECT_EQ(t.arm_cond_passes(2), 1);   // CS
  EXPECT_EQ(t.arm_cond_passes(4), 0);   // MI
  // The top bit is set and the value is not zero, so N becomes 1 and Z becomes 0. C is left alone,
  // which turns the flag nibble from 6 into A.
  t.arm_set_nz(0x80000000u);
  EXPECT_EQ(g_cpu.cpsr & 0xF0000000u, 0xA0000000u);  // N set, Z clear, C kept
  g_cpu = GbaCpuState{};
}

// One library source; each flag leaves out or changes one export.
std::string library_source(uint32_t pc, int abi, bool with_abi, bool with_init, bool with_fn,
                           const std::string& unload_mark) {
  std::string s = "#include <stdio.h>\n#include <stdint.h>\n";
  // The destructor runs when the library is unloaded and leaves a file behind, which lets a test
  // see the unloading from outside. It can also run at process exit, when the folder may be gone,
  // hence the check on f.
  s += "__attribute__((destructor)) static void gone(void) { FILE* f = fopen(\"" + unload_mark +
       "\", \"w\"); if (f) fclose(f); }\n";
  s += "static const void* kept;\n";
  if (with_abi) s += "uint32_t overlay_abi(void) { return " + std::to_string(abi) + "u; }\n";
  if (with_init) s += "void overlay_init(const void* cb) { kept = cb; }\n";
  char name[32];
  // The export's name is the PC in eight uppercase hex digits, so 0x0800ABC0 becomes
  // func_0800ABC0.
  std::snprintf(name, sizeof name, "func_%08X", pc);
  if (with_fn) s += std::string("void ") + name + "(void) { *(int*)kept = 99; }\n";
  return s;
}

struct BuiltLibrary {
  std::string path;
  std::string unload_mark;
};

BuiltLibrary build_library(const TempFolder& dir, const std::string& name, const std::string& source_text,
                           const std::string& unload_mark) {
  const std::string src = dir.write_text(name + ".c", source_text);
  const std::string so = dir.file(name + ".so");
  std::string output;
  // A fatal assertion cannot be used in a function that returns a value, so a failed build is
  // recorded with the compiler's output and the caller carries on.
  EXPECT_EQ(test_support::run_tool({"cc", "-shared", "-fPIC", "-o", so, src}, &output), 0) << output;
  return {so, unload_mark};
}

TEST(LoadOverlay, LibrariesThatFailACheck) {
  if (!test_support::tool_available("cc")) GTEST_SKIP() << "no system C compiler";
  TempFolder dir;
  const uint32_t pc = 0x08001234u;
  struct Case {
    const char* name;
    int abi;
    bool with_abi, with_init, with_fn;
    std::string error;  // "%s" = the library's path
    bool deleted;
  };
  // A library without the version export counts as version 0. Only the two version failures delete
  // the file; one that lacks its init or function export stays on disk.
  const Case cases[] = {
      {"abi3", 3, true, true, true,
       "ABI mismatch in %s (dll=3 runtime=4) \xE2\x80\x94 rejecting + deleting stale cache entry", true},
      {"noabi", 4, false, true, true,
       "ABI mismatch in %s (dll=0 runtime=4) \xE2\x80\x94 rejecting + deleting stale cache entry", true},
      {"noinit", 4, true, false, true, "no overlay_init in %s", false},
      {"nofunc", 4, true, true, false, "no func_08001234 export in %s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mark = dir.file(std::string(c.name) + ".unloaded");
    const BuiltLibrary lib =
        build_library(dir, c.name, library_source(pc, c.abi, c.with_abi, c.with_init, c.with_fn, mark), mark);
    // Recognisable non-null values, so that a failed load which wrote to its outputs would be
    // noticed.
    OverlayModule module = reinterpret_cast<OverlayModule>(1);
    OverlayFunction fn = reinterpret_cast<OverlayFunction>(1);
    std::string error;
    EXPECT_FALSE(load_overlay(lib.path, pc, &g_overlay_callbacks, &module, &fn, &error));
    std::string expected = c.error;
    expected.replace(expected.find("%s"), 2, lib.path);
    EXPECT_EQ(error, expected);
    EXPECT_TRUE(fs::exists(mark)) << "the library is unloaded again";
    EXPECT_EQ(fs::exists(lib.path), !c.deleted);
    EXPECT_EQ(module, reinterpret_cast<OverlayModule>(1)) << "outputs untouched";
  }
}

TEST(LoadOverlay, AGoodLibraryGetsTheTableAndStaysLoaded) {
  if (!test_support::tool_available("cc")) GTEST_SKIP() << "no system C compiler";
  TempFolder dir;
  const uint32_t pc = 0x0800ABC0u;
  const std::string mark = dir.file("good.unloaded");
  const BuiltLibrary lib = build_library(dir, "good", library_source(pc, 4, true, true, true, mark), mark);
  int target = 0;  // the function writes through the table pointer it kept
  OverlayModule module = nullptr;
  OverlayFunction fn = nullptr;
  std::string error = "untouched";
  // The address of a plain int stands in for the table. Seeing 99 in it after the call shows that
  // overlay_init received the pointer unchanged.
  ASSERT_TRUE(load_overlay(lib.path, pc, reinterpret_cast<const GbaOverlayCallbacks*>(&target), &module, &fn,
                           &error));
  EXPECT_EQ(error, "untouched");
  ASSERT_NE(fn, nullptr);
  EXPECT_NE(module, nullptr);
  fn();
  EXPECT_EQ(target, 99);
  // The mark is absent because nothing has unloaded the library; its code must stay mapped for as
  // long as fn may be called.
  EXPECT_FALSE(fs::exists(mark));
}

TEST(LoadOverlay, FilesThatAreNoLibrary) {
  TempFolder dir;
  const std::string garbage = dir.write_text("garbage.so", "this is not a shared library\n");
  const std::string empty = dir.write_text("empty.so", "");
  for (const std::string& path : {garbage, empty, dir.file("missing.so")}) {
    SCOPED_TRACE(path);
    OverlayLoadFailure failure = OverlayLoadFailure::None;
    std::string error;
    EXPECT_FALSE(load_overlay(path, 0x08000000u, &g_overlay_callbacks, nullptr, nullptr, &error, &failure));
    EXPECT_EQ(failure, OverlayLoadFailure::Open);
    // Only the start is compared, since the rest is the system loader's own wording.
    EXPECT_EQ(error.rfind("dlopen(" + path + ") failed: ", 0), 0u) << error;
  }
  EXPECT_TRUE(fs::exists(garbage)) << "the loader deletes only a wrong version";
}

}  // namespace
