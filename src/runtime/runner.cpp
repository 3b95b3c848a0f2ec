// Start-up of a run: configuration, images, patch, console, save file, CPU
// reset, callbacks; then the loop (run_loop.cpp) and the end (run_end.cpp).
#include "runtime/runner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/cartridge_devices.h"
#include "console/image_resolution.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/save_type.h"
#include "console/sha1.h"
#include "host/host_globals.h"
#include "host/host_input.h"
#include "host/window_controls.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "runtime/audio_output.h"
#include "runtime/bios.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/core_thread.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/force_interp.h"
#include "runtime/game_code.h"
#include "runtime/game_config.h"
#include "runtime/generated_abi.h"
#include "runtime/guest_state.h"
#include "runtime/host_step.h"
#include "runtime/solar_override.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/rewind.h"
#include "runtime/runner_seams.h"
#include "runtime/scripted_input.h"
#include "runtime/trace.h"
#include "runtime/yield.h"
#include "tools/code_mods.h"
#include "tools/m4a_probe.h"
#include "tools/ws_probe.h"

// The digest of the cartridge image as run, for the whole process.
const char* g_rom_sha1 = nullptr;

namespace quillon {
namespace {

// Both bounds are in bytes and inclusive: 192 passes, 191 does not. load_images applies them to a
// named file, to the bytes the resolver returned and to a patch's result, since each may have a
// different size.
constexpr uint64_t kMinRomSize = 192;
constexpr uint64_t kMaxRomSize = 0x4000000;

// Only the first character counts: "1", "yes" and even "off" mean on, while null, an empty text,
// "0" and "01" mean off.
bool on_unless_leading_zero(const char* v) { return v && *v && *v != '0'; }

// The resolver's texts span lines; a start-up failure is one line.
std::string one_line(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') {
      // A line break becomes one space, unless the text is still empty or already ends in a space:
      // "a", two breaks and "b" give "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

// The text is static because g_rom_sha1 points into it and must outlive the RunState. A new
// assignment may move its buffer, so the pointer has to be taken again after each one.
std::string& rom_sha1_text() {
  static std::string text;
  return text;
}

// Every slot the game layer may have filled in an earlier run.
void clear_shared_hooks() {
  ppu_hooks_run_start();
  g_runtime_fn_entry_hook = nullptr;
  g_runtime_alu_imm_hook = nullptr;
  g_runtime_mem_read_hook = nullptr;
}

// Shared by fail_after_publish and by the early returns of run_game, which end before or without a
// console. run_end clears the same two hooks itself.
void clear_exit_hooks() {
  g_runtime_ram_code_hook = nullptr;
  runtime_set_force_interp_hook(nullptr);
}

// Every way out after the console was published goes through here.
int fail_after_publish(RunState& run) {
  // The callbacks hold pointers into the console that is about to go.
  runtime_set_vblank_callback({});
  runtime_set_stall_present({});
  runtime_set_frame_callback({});
  runtime_set_host_pump({});
  // The window goes on the thread that made it.
  host_window_close(run.window);
  run.pacer.reset();
  // A failure in set_up_save comes before the console is published. The flag is then false and the
  // global pointers, which this run has not set, are left alone.
  if (run.console_published) {
    runtime_detach_bus();
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
  }
  clear_exit_hooks();
  // The value is the exit status, so callers return it directly.
  return 1;
}

// "<stem>-<first 8 of digest><ext>" beside the unpatched save.
std::string patched_save_path(const std::string& save_path, const std::string& rom_path, const std::string& sha1) {
  // Keeps a patched game from writing over the plain game's save. With no save path, ROM
  // "games/a.gba" and a digest starting 0123abcd, the result is "games/a-0123abcd.sav". A save
  // path given by the user keeps its own folder and extension.
  std::filesystem::path base = save_path.empty() ? std::filesystem::path(rom_path).replace_extension(".sav")
                                                 : std::filesystem::path(save_path);
  const std::string name = base.stem().string() + "-" + sha1.substr(0, 8) + base.extension().string();
  return base.replace_filename(name).string();
}

// Puts the registers in their start state: everything from a fresh GbaCpuState, then the stack
// pointers and the status word. 0xD3 is supervisor mode (0x13) with IRQ and FIQ masked and the
// Thumb bit clear. The live R13 and r13_bank[3] start with the same value. A direct boot or a
// loaded state may change all this later in build_console.
void reset_cpu() {
  g_cpu = GbaCpuState{};
  g_cpu.R[13] = 0x03007FE0;
  g_cpu.cpsr = 0xD3;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[3] = 0x03007FE0;
}

// Used for messages only. Both flash sizes share the default label; set_up_save has already
// returned for types without a save memory.
const char* memory_name(SaveType type) {
  switch (type) {
    case kSaveSram: return "SRAM";
    case kSaveEeprom: return "EEPROM";
    default: return "flash";
  }
}

// Steps 20: decide, configure and load the save memory.
bool set_up_save(RunState& run) {
  RunConfig& c = run.config;
  gba::GbaBus& bus = *run.bus;
  SaveConfig decided;
  std::string error;
  // The type detected in the ROM header, the configured type and size and the environment's text
  // all go in, and one decision comes out. A refusal ends the start-up before any save memory is
  // configured.
  if (!decide_save_type(run.header.save_type, c.save_type_set != 0, c.save_type, c.save_size,
                        env_text("QUILLON_SAVE_TYPE"), &decided, &error)) {
    std::fprintf(stderr, "[quillon:runtime] %s\n", error.c_str());
    return false;
  }
  // Printed even in a quiet run, but only when something other than the ROM's own signature
  // decided the type.
  if (decided.source != kSaveSourceRomSignature) {
    std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                save_source_name(decided.source), save_type_name(decided.type), static_cast<size_t>(decided.size),
                save_type_name(run.header.save_type), run.header.save_signature.c_str(),
                static_cast<unsigned>(run.header.save_signature_offset));
    std::fflush(stdout);
  }
  // The decision is written back so that later readers agree on it: the switch below takes its
  // size from the config, and run_end hands the same config to the final flush.
  run.header.save_type = decided.type;
  c.save_size = decided.size;
  c.save_type = decided.type;
  BackupMemory& save = bus.backup;
  uint64_t memory_size = 0;
  switch (decided.type) {
    case kSaveSram:
      // A size of 0 means the type's default: 32 KiB for SRAM, 8 KiB for EEPROM, 64 or 128 KiB for
      // flash. memory_size is read back from the configured memory because c.save_size may still
      // be 0.
      save.configure_sram(c.save_size ? c.save_size : 0x8000);
      memory_size = save.sram_size;
      break;
    case kSaveEeprom:
      save.configure_eeprom(c.save_size ? c.save_size : 0x2000);
      memory_size = save.eeprom_size;
      break;
    case kSaveFlash64K:
    case kSaveFlash128K:
      save.configure_flash(c.save_size ? c.save_size : (decided.type == kSaveFlash128K ? 0x20000 : 0x10000));
      memory_size = save.flash_size;
      break;
    // No save memory is a valid outcome: the start-up goes on without choosing a path or reading a
    // file.
    default: return true;
  }
  // Only an unpatched run can still have an empty path here, since load_images names the save of a
  // patched one. ROM "x/a.gba" gives "x/a.sav".
  if (c.save_path.empty()) c.save_path = std::filesystem::path(c.rom_path).replace_extension(".sav").string();
  std::error_code ec;
  // A missing file is no error; the memory just keeps its configured state. With the error code
  // overload, a lookup that fails also returns false and is treated as missing.
  if (!std::filesystem::exists(c.save_path, ec)) return true;
  // Sized before it is read, so a wrong path to a huge file is never read.
  uint64_t on_disk = 0;
  if (!file_size(c.save_path, &on_disk)) {
    std::fprintf(stderr, "[quillon:runtime] could not stat %s\n", c.save_path.c_str());
    return false;
  }
  const char* name = memory_name(decided.type);
  // Only a larger file is refused here. A shorter one goes on to the load call, which may still
  // reject it.
  if (on_disk > memory_size) {
    std::fprintf(stderr, "[quillon:runtime] save file too large: %s (%zu bytes, %s is %zu bytes)\n",
                 c.save_path.c_str(), static_cast<size_t>(on_disk), name, static_cast<size_t>(memory_size));
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!read_whole_file(c.save_path, bytes, error)) {
    std::fprintf(stderr, "[quillon:runtime] %s\n", error.c_str());
    return false;
  }
  // Tested again on the bytes really read, because the file can change between the size query and
  // the read.
  if (bytes.size() > memory_size) {
    std::fprintf(stderr, "[quillon:runtime] save file too large: %s (%zu bytes, %s is %zu bytes)\n",
                 c.save_path.c_str(), bytes.size(), name, static_cast<size_t>(memory_size));
    return false;
  }
  bool loaded = false;
  switch (decided.type) {
    case kSaveSram: loaded = save.load_sram(bytes.data(), bytes.size()); break;
    case kSaveEeprom: loaded = save.load_eeprom(bytes.data(), bytes.size()); break;
    default: loaded = save.load_flash(bytes.data(), bytes.size()); break;
  }
  if (!loaded) {
    std::fprintf(stderr, "[quillon:runtime] failed to load %s save %s\n", name, c.save_path.c_str());
    return false;
  }
  if (!c.quiet) {
    std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", c.save_path.c_str(), bytes.size(),
                static_cast<size_t>(memory_size));
    std::fflush(stdout);
  }
  return true;
}

// The key-binding files' folder: the launcher's data folder, else the
// program's own folder, else the working folder.
// The data folder, else the program file's own folder (so a program found
// through PATH still finds its files), else the current one.
std::string binding_folder() {
  if (g_data_dir && *g_data_dir) return g_data_dir;
  const std::string parent = std::filesystem::path(platform::own_program_path()).parent_path().string();
  // A program path without a folder part has an empty parent, which becomes the current folder.
  return parent.empty() ? "." : parent;
}

std::string coverage_file_name(const std::string& title) {
  // The variable's text is used whole as the path. Otherwise only the title's letters and digits
  // are kept, so no space or separator reaches the file name: "AB-C 12" gives
  // "recomp_coverage_ABC12.json", and a title with none of them gives "unknown". The cast matters
  // because std::isalnum is undefined for negative char values.
  if (const char* v = env_text("QUILLON_COVERAGE_JSON")) return v;
  std::string kept;
  for (char ch : title)
    if (std::isalnum(static_cast<unsigned char>(ch))) kept += ch;
  return "recomp_coverage_" + (kept.empty() ? std::string("unknown") : kept) + ".json";
}

// Steps 1 to 13: configuration, images, patch, header.
bool load_images(RunState& run, int argc, char** argv) {
  RunConfig& c = run.config;
  const RunOptions& options = *run.options;
  std::string error;

  // The order sets the precedence: the options seed the config, the file is loaded over them and
  // the command line is parsed last. The config path is scanned from the arguments beforehand,
  // because the file must be known before the full parse.
  seed_run_config(c, options);
  scan_config_path(argc, argv, c);
  // A failed load ends the start-up only when the file exists. Without a config file the run goes
  // on with the seeded values and the arguments.
  if (!load_game_config(c, &error)) {
    std::error_code ec;
    if (std::filesystem::exists(c.config_path, ec)) {
      std::fprintf(stderr, "[quillon:runtime] %s\n", error.c_str());
      return false;
    }
  }
  if (!parse_args(argc, argv, c, &error)) {
    std::fprintf(stderr, "[quillon:runtime] %s\n", error.c_str());
    return false;
  }
  // A calibration that is zero, negative, infinite or not a number counts as 1.0. This function
  // uses it only for the log line, where a user value of 2.00 and a calibration of 1.50 give 3.00;
  // the config's sensitivity is not changed.
  const float calibration =
      std::isfinite(options.gyro_calibration) && options.gyro_calibration > 0 ? options.gyro_calibration : 1.0f;
  if (options.log_gyro && calibration != 1.0f) {
    std::fprintf(stderr, "gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n", c.gyro_sensitivity,
                 calibration, c.gyro_sensitivity * calibration);
  }
  g_ppu_affine_filter_on = c.affine_filter;
  // Must come before the BIOS lookup, which no_bios skips altogether.
  apply_no_bios_override(c, env_text("QUILLON_NO_BIOS"));

  if (!c.no_bios) {
    const ImageRequest request = bios_image_request(c.bios_sha1.c_str(), c.bios_crc32);
    ImageFile found = resolve_images(c.bios_path, request, run.program_path);
    if (!found.ok) {
      std::fprintf(stderr, "[quillon:runtime] BIOS resolution failed: %s\n", one_line(found.error).c_str());
      return false;
    }
    c.bios_path = found.path;
  }
  // Without an expected digest nothing could be compared further down, so the run is refused
  // before a ROM is looked for.
  if (c.rom_sha1.empty()) {
    std::fprintf(stderr,
                 "[quillon:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set "
                 "[rom].sha1)\n");
    if ((!options.rom_sha1 || !*options.rom_sha1) && options.no_digest_hint && *options.no_digest_hint)
      std::fprintf(stderr, "[quillon:runtime] %s\n", options.no_digest_hint);
    return false;
  }
  // A named file of an impossible size is refused before anything reads it.
  uint64_t named_size = 0;
  std::error_code ec;
  // An empty path, or one that is not a regular file, passes this test and is left to the
  // resolver.
  if (!c.rom_path.empty() && std::filesystem::is_regular_file(c.rom_path, ec) && file_size(c.rom_path, &named_size) &&
      (named_size < kMinRomSize || named_size > kMaxRomSize)) {
    std::fprintf(stderr, "[quillon:runtime] invalid ROM size: %zu bytes\n", static_cast<size_t>(named_size));
    return false;
  }
  const ImageRequest rom_request = rom_image_request(c.short_name.c_str(), c.rom_sha1.c_str(), c.rom_crc32);
  ImageFile rom_file = resolve_images(c.rom_path, rom_request, run.program_path);
  if (!rom_file.ok) {
    std::fprintf(stderr, "[quillon:runtime] ROM resolution failed: %s\n", one_line(rom_file.error).c_str());
    return false;
  }
  c.rom_path = rom_file.path;
  derive_run_mode(c, true);

  if (!c.no_bios) {
    run.bios = std::make_unique<BiosImage>();
    if (!load_bios_image(*run.bios, c.bios_path, c.bios_sha1, &error)) {
      std::fprintf(stderr, "[quillon:runtime] %s\n", error.c_str());
      return false;
    }
  }
  // The resolver read and checked the file it chose; its bytes are the image.
  run.rom = std::move(rom_file.data);
  // Needed although a named file was measured above: the resolver may have taken its bytes from
  // elsewhere.
  if (run.rom.size() < kMinRomSize || run.rom.size() > kMaxRomSize) {
    std::fprintf(stderr, "[quillon:runtime] invalid ROM size: %zu bytes\n", run.rom.size());
    return false;
  }
  // Both digests are compared in lower case, so a config may spell its own in capitals. At this
  // point the digest is still that of the unpatched image.
  std::string digest = sha1_hex(sha1(run.rom.data(), run.rom.size()));
  if (to_lower_copy(digest) != to_lower_copy(c.rom_sha1)) {
    std::fprintf(stderr, "[quillon:runtime] ROM SHA-1 mismatch: got %s expected %s\n", digest.c_str(),
                 c.rom_sha1.c_str());
    return false;
  }
  // Generated code runs only over the image it was made from, judged before
  // the patch; the patch check below then sees no code of another image.
  run.game_code = game_code_select(digest);

  if (!c.rom_patch_path.empty()) {
    std::vector<uint8_t> patched;
    std::string summary;
    // The result goes into a separate buffer, because the next steps need the original and the
    // patched image side by side.
    if (!apply_patch_file(c.rom_patch_path, run.rom, patched, &summary, &error)) {
      std::fprintf(stderr, "[quillon:runtime] ROM patch refused: %s\n", error.c_str());
      return false;
    }
    if (patched.size() < kMinRomSize || patched.size() > kMaxRomSize) {
      std::fprintf(stderr, "[quillon:runtime] ROM patch refused: the result is %zu bytes\n", patched.size());
      return false;
    }
    const std::string name = std::filesystem::path(c.rom_patch_path).filename().string();
    // Has to run before the move below, after which run.rom no longer holds the original bytes.
    code_mod_activate(name, run.rom, patched);
    run.rom = std::move(patched);
    // From here the digest names the patched image. The save name, g_rom_sha1 and the identity
    // given to the miss log and the self-heal cache all follow it.
    digest = sha1_hex(sha1(run.rom.data(), run.rom.size()));
    c.save_path = patched_save_path(c.save_path, c.rom_path, digest);
    std::printf("rom_patched %s: %s; sha1=%s\n", g_active_patch_name ? g_active_patch_name : "", summary.c_str(),
                digest.c_str());
    std::fflush(stdout);
  }
  // The static text is assigned first and the pointer taken second, since the assignment may
  // replace the buffer.
  rom_sha1_text() = digest;
  g_rom_sha1 = rom_sha1_text().c_str();

  // Parsed after the patch, so the title, entry address and detected save type are those of the
  // image that will run.
  run.header = parse_rom_header(run.rom.data(), run.rom.size());
  if (!run.header.ok) {
    std::fprintf(stderr, "[quillon:runtime] invalid ROM header: %s\n", run.header.error.c_str());
    return false;
  }
  if (!c.quiet) {
    if (c.no_bios) {
      std::printf("bios_loaded none (no-BIOS mode, experimental)\n");
    } else {
      std::printf("bios_loaded sha1=%s size=%zu\n", run.bios->sha1.c_str(), static_cast<size_t>(BiosImage::kSize));
    }
    std::printf("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                digest.c_str(), run.rom.size(), run.header.title.c_str(), run.header.game_code.c_str(),
                run.header.entry_address, save_type_name(run.header.save_type), run.header.save_signature.c_str());
    std::fflush(stdout);
  }
  return true;
}

// Steps 14 to 38 up to the loop; false ends the start-up with status 1.
bool build_console(RunState& run) {
  RunConfig& c = run.config;
  const RunOptions& options = *run.options;

  // The bus and the PPU are wired together by plain pointers while run owns both. bus.rom points
  // into run.rom's storage, so that vector must not be resized or replaced while the console
  // lives.
  run.bus = std::make_unique<gba::GbaBus>();
  run.ppu = std::make_unique<gba::Ppu>();
  gba::GbaBus& bus = *run.bus;
  gba::Ppu& ppu = *run.ppu;
  ppu.reset();
  bus.bios = c.no_bios ? nullptr : run.bios.get();
  bus.rom = run.rom.data();
  bus.rom_size = run.rom.size();
  bus.io.bus = &bus;
  bus.io.ppu = &ppu;

  // Each variable replaces its setting only when it is set, and can then turn it off as well as
  // on.
  if (const char* v = env_text("QUILLON_BIOS_HLE")) c.bios_hle = on_unless_leading_zero(v);
  if (const char* v = env_text("QUILLON_BIOS_HLE_KEEP_INTRO")) c.bios_hle_keep_intro = on_unless_leading_zero(v);
  if (const char* v = env_text("QUILLON_SKIP_BIOS_INTRO")) c.skip_bios_intro = on_unless_leading_zero(v);
  int mode;
  // No-BIOS mode overrides the settings and variables above: with no image, HLE has to be on and
  // there is no intro to keep. skip_intro further down depends on this too.
  if (c.no_bios) {
    c.bios_hle = 1;
    c.bios_hle_keep_intro = 0;
    mode = 2;
  } else {
    mode = c.bios_hle ? 1 : 0;
  }
  set_bios_mode(mode);
  // Recompiled BIOS code only with the image it was generated from.
  bios_code_select(bus.bios);
  if (!c.quiet) std::printf("bios_backend=%s\n", bios_mode_name(bios_mode()));

  g_runtime_force_interp_all = on_unless_leading_zero(env_text("QUILLON_FORCE_INTERP")) ? 1 : 0;
  // A build without generated code has nothing to dispatch to, and no
  // interpreter bridge yet to run missed code: interpret everything.
  if (!g_runtime_force_interp_all && run.game_code == GameCodeFit::kNoCode && g_bios_dispatch_table_count == 0) {
    if (!c.quiet) std::printf("force-interp: no generated code in this build\n");
    g_runtime_force_interp_all = 1;
  }
  // Another image's code was unlinked (game_code_select said so): this one
  // runs as in a build without generated code.
  if (run.game_code == GameCodeFit::kOtherImage) g_runtime_force_interp_all = 1;
  // Tested after the cases above, so strict mode refuses the run whichever of them chose the
  // interpreter. The flag is global and is put back to 0 before the failure is returned.
  const bool strict = on_unless_leading_zero(env_text("QUILLON_STRICT_STATIC"));
  if (strict && g_runtime_force_interp_all) {
    std::fprintf(stderr, "force_interp=REJECTED strict static mode requires the generated native backend\n");
    g_runtime_force_interp_all = 0;
    return false;
  }
  g_runtime_interp_step = force_interp_step;
  if (!c.quiet) {
    std::printf("force_interp=%s\n", g_runtime_force_interp_all && !strict ? "ENABLED" : "DISABLED");
    if (g_runtime_force_interp_all) std::printf("force-interp: main-thread instructions interpreted (recomp backend disabled)\n");
  }

  run.view = decide_view_size(c, options, ppu, run.margins_announced);

  bus.mapper.configure(run.rom.data(), run.rom.size());
  // The sensor reads the host's override while one is chosen, else the
  // options' level.
  g_solar_override = -1;
  gba::configure_cartridge_devices(bus, run.rom.data(), run.rom.size(),
                                   options.solar_sensor || gba::solar_requested_by_environment(),
                                   [] { return solar_level_source(); });
  // Reads the enabled state that configure_cartridge_devices has just set, so it must follow that
  // call. A cartridge without the sensor gets no provider, even if the options name one.
  g_solar_provider = bus.solar.is_enabled ? options.solar_level : nullptr;
  const std::vector<Mp2kCandidate> drivers = m4a_probe(run.rom.data(), run.rom.size());
  bus.apu.configure(drivers.data(), drivers.size(), run.rom.data(), run.rom.size(), bus.ewram,
                    gba::GbaBus::kEwramSize, bus.iwram, gba::GbaBus::kIwramSize, c.audio_shadow != 0);
  if (!c.quiet && bus.mapper.enabled) {
    std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n", run.rom.size(),
                static_cast<size_t>(8192), static_cast<size_t>(512));
  }

  // Comes before the console is published, so a bad save file ends the run without any global
  // pointing at this bus.
  if (!set_up_save(run)) return false;

  set_current_bus(&bus);
  set_current_ppu(&ppu);
  runtime_attach_bus(&bus);
  // Tells fail_after_publish that the three attachments above must be undone. A failure after this
  // line that skipped that function would leave globals pointing at freed objects.
  run.console_published = true;
  runtime_arm_reset();
  reset_cpu();
  dispatch_miss_clear();

  // The real intro runs only when no setting skips it. HLE with the intro kept, no skip request
  // and a BIOS present still starts in the BIOS.
  const bool skip_intro = (c.bios_hle && !c.bios_hle_keep_intro) || c.skip_bios_intro || c.no_bios;
  // 0x08000000 is where the cartridge ROM starts in the guest's address space. With a state to
  // load the direct boot is left out, because the snapshot supplies the CPU state.
  if (skip_intro && c.load_state_path.empty()) bios_reset_direct_boot(0x08000000);
  if (!c.quiet && c.load_state_path.empty()) {
    const char* how = !skip_intro ? "LLE (real intro)"
                      : c.no_bios ? "no BIOS (intro skipped)"
                      : c.bios_hle ? "HLE (intro skipped)"
                                   : "intro skipped (LLE SWIs)";
    std::printf("bios_boot=%s\n", how);
  }
  std::fflush(stdout);

  dispatch_miss_set_identity(run.header.title.c_str(), run.header.game_code.c_str(), g_rom_sha1);
  // Once this has run, every failing way out must call self_heal_shutdown before it returns, as
  // the failures below and in run_console do.
  self_heal_init("recomp_cache", g_rom_sha1, c.no_bios ? nullptr : run.bios.get());
  ws_probe_arm();
  // Arming has to come before the present-in-place decision below, which asks whether the sidecar
  // is armed.
  if (on_unless_leading_zero(env_text("QUILLON_WS_WIP"))) ws_sidecar_arm();

  memory_watch_setup(run.memory_watch, bus);
  frame_state_log_setup(run.frame_state_log);

  const bool unseen = [] {
    const char* v = env_text("QUILLON_UNSEEN");
    return v && std::string(v) == "1";
  }();
  // A debug-server run has no window: the core thread drives the guest.
  const bool windowed = c.window && c.tcp_port <= 0;
  if (windowed) {
    const char* title = options.title && *options.title ? options.title : "quillon";
    if (!host_window_open(run.window, c.scale, run.view.view.width, run.view.view.height, title,
                          c.screen.empty() ? nullptr : c.screen.c_str(), c.linear_filter, c.sharp_filter,
                          run.view.resize_driven ? 1 : 0, options.resizable_window)) {
      self_heal_shutdown();
      return false;
    }
    host_window_load_bindings(run.window, binding_folder().c_str(), options.assist_tools,
                              options.fast_forward_multiplier);
    if (c.fullscreen) host_window_set_fullscreen(run.window, c.fullscreen);
    host_window_set_volume(run.window, c.volume);
    host_window_set_fps_title(run.window, options.show_fps);
    apply_resize_driven_view(run);
  }
  // Sized only if nothing has filled it yet. Three bytes per pixel make 240 by 160 come to 115200
  // bytes.
  if (run.picture.empty()) run.picture.assign(static_cast<size_t>(run.view.view.width) * run.view.view.height * 3, 0);
  if (windowed) {
    run.pacer.emplace(kConsoleFrameRate);
    // An unseen run keeps its window but has no pacer, so code that uses run.pacer must test it
    // first, as pause_loop does.
    if (unseen) run.pacer.reset();
    // The sound unit feeds the audio output between presents too.
    install_audio_output_hook(run);
  }

  frame_dump_setup(run.frame_dump);
  rewind_setup(run);
  const char* ff_skip = env_text("QUILLON_FF_RENDER_SKIP");
  // Skipping is on by default; only a value that starts with 0 turns it off.
  run.loop.ff_render_skip = !(ff_skip && ff_skip[0] == '0');
  // Held within 2 to 10: a stored 1 becomes 2 and a 50 becomes 10.
  run.loop.ff_multiplier = std::clamp(host_window_ff_multiplier(run.window), 2, 10);
  // std::atoi gives 0 for text that is not a number, which leaves skipping off, as does 1. The
  // PPU's period is set only in a run without a window that is not unseen: 4 composes one frame in
  // four.
  const int render_skip = env_text("QUILLON_RENDER_SKIP") ? std::atoi(env_text("QUILLON_RENDER_SKIP")) : 0;
  run.loop.render_skip = render_skip;
  if (unseen) {
    std::fprintf(stderr, "[quillon:runtime] unseen: no frame composed or presented, no pacing (QUILLON_UNSEEN)\n");
  } else if (!c.window && render_skip > 1) {
    std::fprintf(stderr, "[quillon:runtime] composing 1 frame in %u (QUILLON_RENDER_SKIP)\n",
                 static_cast<unsigned>(render_skip));
    ppu.skip_period = static_cast<uint32_t>(render_skip);
  }

  if (windowed) {
    // The pump keeps a pointer into run, so it must be removed before the window closes; run_end
    // and fail_after_publish both do it in that order.
    HostWindowHandle* window = &run.window;
    runtime_set_host_pump([window] { host_window_pump(*window); });
  }
  if (options.on_frame) {
    RunState* r = &run;
    runtime_set_frame_callback([r] { call_frame_hook(*r); });
    // Called once right away, so the game layer knows the view and its margins before the first
    // guest step.
    call_frame_hook(run);
  }

  // Text that is not a number gives 0, which miss_summary_check takes as no periodic summary.
  if (const char* v = env_text("QUILLON_MISS_FLUSH_FRAMES")) run.miss_flush_frames = std::strtoull(v, nullptr, 10);
  run.coverage_path = coverage_file_name(run.header.title);

  const char* in_place = env_text("QUILLON_PRESENT_IN_PLACE");
  // An armed sidecar rules this mode out because run_main_loop does the sidecar's frame work
  // between steps, and in this mode the guest can stay in one step over many frames.
  const bool in_place_refused = (in_place && in_place[0] == '0') || ws_sidecar_armed();
  if (c.window && c.tcp_port <= 0 && !in_place_refused) {
    std::fprintf(stderr,
                 "[quillon:runtime] present-in-place ON (frame-boundary resume misses eliminated structurally; "
                 "QUILLON_PRESENT_IN_PLACE=0 to disable)\n");
    run.window_in_place = true;
    RunState* r = &run;
    runtime_set_stall_present([r] { present_stall(*r); });
    // A true result from present_frame is passed on as it is. Only otherwise is a waiting
    // view-size request looked at.
    runtime_set_vblank_callback([r] {
      if (present_frame(*r)) return true;
      unwind_for_view_size_request();
      return false;
    });
  }

  // A step count of 0 or less gives a limit of 0, with which run_main_loop returns at once. Any
  // limit given here also stops interpreted steps from being batched, so that each iteration stays
  // one step.
  if (c.steps_set) run.loop.iteration_limit = c.steps > 0 ? static_cast<uint64_t>(c.steps) : 0;

  if (!c.load_state_path.empty()) {
    std::string error;
    // Loaded after the devices, save memory and view are set up, so the snapshot meets a complete
    // console.
    if (!snapshot_load_file(c.load_state_path.c_str(), run_snapshot_context(run), &error)) {
      std::fprintf(stderr, "[quillon:runtime] --load-state \"%s\" failed: %s\n", c.load_state_path.c_str(),
                   error.c_str());
      self_heal_shutdown();
      return false;
    }
    after_guest_state_load(run);
    std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", c.load_state_path.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(ppu.frame));
    std::fflush(stdout);
  }
  // Taken after a possible state load, so frame limits count from the loaded frame: 60 frames from
  // a state at frame 1000 end at 1060.
  run.loop.start_frame = ppu.frame;
  run.loop.last_presented_frame = ppu.frame;
  run.rewind.next_capture_frame = ppu.frame;

  const bool demo_input = env_text("QUILLON_DEMO_INPUT") != nullptr;
  // Only a run without a window or debug server, and with a frame limit, qualifies. The limit is
  // what makes headless_vblank return true in the end.
  if (!c.window && c.frames >= 0 && c.tcp_port <= 0 && !demo_input && !in_place_refused) {
    std::fprintf(stderr,
                 "[quillon:runtime] headless present-in-place ON (unwind at final frame only; "
                 "QUILLON_PRESENT_IN_PLACE=0 to disable)\n");
    run.headless_in_place = true;
    RunState* r = &run;
    // The guest may not return to the main loop between frames, so this callback does that loop's
    // work for each frame: scripted input, dumps, miss summary and the frame limit.
    runtime_set_vblank_callback([r] { return headless_vblank(*r); });
  }
  return true;
}

// Everything from the console on: start-up, the loop and the end.
int run_console(RunState& run) {
  // Both set-up stages leave through fail_after_publish, whether or not the console was published
  // yet.
  if (!build_console(run)) return fail_after_publish(run);
  if (!scripted_input_setup(run)) {
    self_heal_shutdown();
    return fail_after_publish(run);
  }
  // The debug server takes over the rest of the run and its exit status; neither the main loop nor
  // run_end is entered from here.
  if (run.config.tcp_port > 0) return run_debug_server_mode(run);
  // One host step before the guest starts, since the main loop otherwise makes one only when its
  // count reaches 512 or while paused.
  if (run.config.window) host_step(run);
  run_main_loop(run);
  return run_end(run);
}

}  // namespace

// Builds the record afresh from the PPU's present view at each call. The record lives on this
// stack and its io pointer leads to the live registers, not a copy, so a hook must not keep either
// and expect the values to stay.
void call_frame_hook(RunState& run) {
  const FrameHookFn hook = run.options->on_frame;
  if (!hook) return;
  const gba::Ppu& ppu = *run.ppu;
  FrameInfo info{};
  info.frame = ppu.frame;
  info.left = static_cast<int32_t>(ppu.margin_left);
  info.right = static_cast<int32_t>(ppu.margin_right);
  info.top = static_cast<int32_t>(ppu.margin_top);
  info.bottom = static_cast<int32_t>(ppu.margin_bottom);
  info.width = ppu.view_width();
  info.height = ppu.view_height();
  info.io = run.bus->io.regs;
  info.io_size = 1024;
  hook(&info);
}

// Owns the whole run: RunState lives in this frame, and the callbacks installed during start-up
// point into it. The options are only borrowed, so they must stay valid until this returns. The
// result is the program's exit status.
int run_game(int argc, char** argv, const RunOptions& options) {
  RunState run;
  run.options = &options;
  // An empty argument list or a null first argument gives an empty path, which the image resolver
  // then receives.
  run.program_path = argc > 0 && argv[0] ? argv[0] : "";
  clear_shared_hooks();

  // No console or window exists yet at this point, so the exit hooks are all there is to clear.
  if (!load_images(run, argc, argv)) {
    clear_exit_hooks();
    return 1;
  }
  // Every guest call in progress is a native frame: the guest gets a stack
  // deep enough for the call-return stack's whole range. The console, the
  // window and the loop all live on that thread, since the window's renderer
  // (and its GL context) belongs to the thread that made it.
  int result = 1;
  std::string stack_error;
  // result is written on the guest's stack through a reference and read here afterwards, so this
  // call must not return while the guest still runs. False means run_console was not started and
  // result is still 1.
  if (!platform::run_with_stack(platform::kGuestStackBytes, [&] { result = run_console(run); }, &stack_error)) {
    std::fprintf(stderr, "[quillon:runtime] cannot start the guest thread: %s\n", stack_error.c_str());
    clear_exit_hooks();
    return 1;
  }
  return result;
}

}  // namespace quillon
