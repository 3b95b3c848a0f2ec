// What follows every load of guest state, the run's save-state context, and
// the debug server's save and load callbacks with their refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/clock.h"
#include "runtime/core_thread.h"
#include "runtime/guest_state.h"
#include "runtime/insn_trace.h"
#include "runtime/interrupt.h"
#include "runtime/runner.h"
#include "support/runtime_console.h"
#include "support/temp_folder.h"
#include "tools/debug_server.h"
#include "tools/mod_state.h"
#include "tools/snapshot.h"

namespace {

// A run whose console is published, as the runner leaves it after start-up.
struct PublishedRun {
  quillon::RunState run;
  PublishedRun() {
    test_support::reset_runtime_state();
    run.bus = std::make_unique<gba::GbaBus>();
    run.ppu = std::make_unique<gba::Ppu>();
    run.ppu->reset();
    run.ppu->init();
    run.bus->io.bus = run.bus.get();
    run.bus->io.ppu = run.ppu.get();
    set_current_bus(run.bus.get());
    set_current_ppu(run.ppu.get());
    runtime_sched_reset();
    g_rom_sha1 = "0123456789012345678901234567890123456789";
  }
  ~PublishedRun() {
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    g_rom_sha1 = nullptr;
  }
};

TEST(GuestState, RunContextNamesTheRunsCounters) {
  PublishedRun p;
  const SnapshotContext ctx = quillon::run_snapshot_context(p.run);
  EXPECT_EQ(ctx.bus, p.run.bus.get());
  EXPECT_EQ(ctx.ppu, p.run.ppu.get());
  EXPECT_EQ(ctx.rom_sha1, g_rom_sha1);
  EXPECT_EQ(ctx.steps, &p.run.loop.steps);
  EXPECT_EQ(ctx.cycles, &p.run.loop.halted_cycles);
  EXPECT_EQ(ctx.ppu_frames, &p.run.loop.frame_after_step);
  EXPECT_EQ(ctx.mods, mod_state_registry());
}

TEST(GuestState, AfterLoadStartsTheClockTraceAndScheduleAgain) {
  PublishedRun p;
  g_runtime_clock = 123456;
  runtime_pending_set(99);
  p.run.ppu->frame = 77;
  p.run.loop.frame_after_step = 5;
  runtime_set_insn_trace(1);
  runtime_insn_fp();
  runtime_set_insn_trace(0);
  ASSERT_EQ(insn_trace_count(), 1u);
  const uint64_t epoch = g_guest_state_epoch;

  quillon::after_guest_state_load(p.run);
  EXPECT_EQ(g_runtime_clock, 0u);
  EXPECT_EQ(runtime_pending_cycles(), 0u);
  EXPECT_EQ(g_runtime_deadline, static_cast<int64_t>(runtime_next_event(*p.run.bus, *p.run.ppu)));
  EXPECT_EQ(p.run.loop.frame_after_step, 77u);
  EXPECT_EQ(insn_trace_count(), 0u);
  EXPECT_EQ(g_guest_state_epoch, epoch + 1);
}

TEST(GuestState, DebugSaveAndLoad) {
  PublishedRun p;
  TempFolder folder;
  quillon::CoreControl control;  // parked, as the core thread leaves it
  const std::string path = folder.file("s.state");
  g_cpu.cpsr = 0x1F;
  g_cpu.R[3] = 0x33;
  p.run.loop.steps = 10;
  runtime_pending_set(40);
  std::string error;
  ASSERT_TRUE(quillon::core_save_state(p.run, control, path, error)) << error;
  // The hardware was brought up to date first.
  EXPECT_EQ(runtime_pending_cycles(), 0u);

  g_cpu.R[3] = 0;
  p.run.loop.steps = 20;
  g_runtime_clock = 5000;
  const uint64_t epoch = g_guest_state_epoch;
  ASSERT_TRUE(quillon::core_load_state(p.run, control, path, error)) << error;
  EXPECT_EQ(g_cpu.R[3], 0x33u);
  EXPECT_EQ(p.run.loop.steps, 10u);
  EXPECT_EQ(g_runtime_clock, 0u);
  EXPECT_EQ(g_guest_state_epoch, epoch + 1);

  // A failed load is not followed by the after-load steps.
  g_runtime_clock = 5000;
  EXPECT_FALSE(quillon::core_load_state(p.run, control, folder.file("none"), error));
  EXPECT_EQ(error, "snapshot: cannot open for read: " + folder.file("none"));
  EXPECT_EQ(g_runtime_clock, 5000u);
  EXPECT_EQ(g_guest_state_epoch, epoch + 1);
}

TEST(GuestState, DebugSaveRefusals) {
  PublishedRun p;
  TempFolder folder;
  quillon::CoreControl control;
  const std::string path = folder.file("s.state");
  std::string error;
  struct Case {
    uint32_t cpsr;
    uint32_t irq_depth;
  };
  for (const Case c : {Case{0x60000012u, 1}, Case{0x1F, 1}, Case{0x13, 0}}) {
    g_cpu.cpsr = c.cpsr;
    g_runtime_irq_depth = c.irq_depth;
    EXPECT_FALSE(quillon::core_save_state(p.run, control, path, error));
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "guest is inside an exception handler (cpsr=0x%08X irq_depth=%u); the snapshot would not reload "
                  "-- retry at a later boundary",
                  c.cpsr, c.irq_depth);
    EXPECT_EQ(error, expected);
  }
  g_runtime_irq_depth = 0;
  EXPECT_FALSE(std::filesystem::exists(path));

  // A core that does not park within its time refuses both.
  control.parked = 0;
  control.state = quillon::kCoreRunning;
  g_cpu.cpsr = 0x1F;
  EXPECT_FALSE(quillon::core_save_state(p.run, control, path, error));
  EXPECT_EQ(error, kCoreNotParked);
  EXPECT_FALSE(quillon::core_load_state(p.run, control, path, error));
  EXPECT_EQ(error, kCoreNotParked);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
