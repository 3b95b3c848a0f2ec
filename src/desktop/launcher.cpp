#include "desktop/launcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "desktop/cheevos.h"
#include "desktop/crash_report.h"
#include "desktop/desktop_overlay.h"
#include "desktop/display_settings.h"
#include "desktop/game_regions.h"
#include "desktop/key_handler.h"
#include "desktop/launcher_state.h"
#include "desktop/notice.h"
#include "desktop/setup_screen.h"
#include "desktop/setup_status.h"
#include "host/host_globals.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "runtime/env.h"
#include "runtime/save_flush_step.h"
#include "tools/code_mods.h"
#include "zan/menu/menu_host.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"

LauncherCalls& launcher_calls() {
  static LauncherCalls calls{
      .choose_region = choose_region,
      .video_reaches_a_screen = platform::video_reaches_a_screen,
      .run_setup_screen = run_setup_screen,
      .apply_patch_file = apply_patch_file,
      .show_message_box = platform::show_message_box,
      .region_program_path = region_program_path,
  };
  return calls;
}

namespace {

namespace fs = std::filesystem;

// The ten console buttons A, B, Select, Start, Right, Left, Up, Down, R, L:
// X, Z, right Shift, Return, the arrows, E, Q.
constexpr int32_t kDefaultButtons[10] = {27, 29, 229, 40, 79, 80, 82, 81, 8, 20};
constexpr int32_t kRewindKey = 53;       // the grave-accent key
constexpr int32_t kFastForwardKey = 31;  // 2

bool env_set(const char* name) { return env_text(name) != nullptr; }

std::string env_string(const char* name) {
  const char* v = env_text(name);
  return v ? v : "";
}


void install_front_end() {
  g_host_frame_overlay = desktop_overlay;
  g_host_key_hook = desktop_key_hook;
  g_host_text_hook = desktop_type_text;
  write_default_keymap();
  static const MenuHostHooks hooks = desktop_menu_host_hooks();
  zan::menu_set_host_hooks(hooks);
  zan::cheevos_set_popup_sink(queue_popup);
  g_save_flush_failed_hook = save_flush_failed_notice;
}

void set_environment_defaults() {
  setenv("QUILLON_SELFHEAL_RECOMPILE", "0", 0);
  const char* video = env_text("SDL_VIDEODRIVER");
  if ((!video || std::strcmp(video, "dummy") != 0) && !env_set("QUILLON_PRESENT_DUMP"))
    setenv("QUILLON_PRESENT_SKIP_LATE", "1", 0);
}

void load_settings(const std::string& folder) {
  uint32_t width = 0, height = 0;
  platform::desktop_display_size(&width, &height);
  zan::settings_load(folder.c_str(), 240, width, height);
}

// The installed mod's path when it applies to the cartridge; otherwise the
// mod is moved to mod_refused/ and the player told why.
std::string tested_mod(const std::string& files_folder, const std::string& rom_path) {
  std::vector<std::string> not_files;
  const std::string mod = installed_mod_path(files_folder, &not_files);
  for (const std::string& entry : not_files)
    std::fprintf(stderr, "desktop: %s is %s; it is not played as a mod\n", entry.c_str(), platform::kNotRegularFile);
  if (mod.empty()) return {};
  std::vector<uint8_t> rom, patched;
  std::string summary, error;
  if (read_whole_file(rom_path, rom) && !rom.empty()) {
    if (launcher_calls().apply_patch_file(mod, rom, patched, &summary, &error)) {
      std::fprintf(stderr, "desktop: mod %s: %s\n", mod.c_str(), summary.c_str());
      return mod;
    }
  } else {
    error = "the ROM could not be read";
  }
  const std::string name = fs::path(mod).filename().string();
  platform::make_private_folders(files_folder + "/mod_refused");
  platform::move_path(mod, files_folder + "/mod_refused/" + name, nullptr);
  std::fprintf(stderr, "desktop: mod %s refused: %s\n", name.c_str(), error.c_str());
  launcher_calls().show_message_box("Mod",
                             "The mod " + name + " can't be played: " + error +
                                 ".\n\nThe original game starts instead. Choose another mod in Options > Mod.",
                             platform::MessageBoxIcon::warning);
  return {};
}

// What the player's own arguments ask of the run, read as the runner reads
// them: each option takes its value with it, the last one given counts.
struct PlayerRunOptions {
  std::string rom_sha1;
  std::string bios;  // the last --bios value, empty when none was given
  bool no_bios = false;
  bool config_given = false;  // --config or a lone path: its digests are unknown here
};

PlayerRunOptions read_player_options(const std::vector<std::string>& rest) {
  PlayerRunOptions options;
  for (size_t i = 0; i < rest.size(); ++i) {
    const RunOptionInfo* option = find_run_option(rest[i].c_str());
    if (!option) {
      if (!rest[i].empty() && rest[i][0] != '-') options.config_given = true;
      continue;
    }
    if (rest[i] == "--no-bios") options.no_bios = true;
    if (option->value != RunOptionValue::path && option->value != RunOptionValue::text) continue;
    if (i + 1 >= rest.size()) break;
    const std::string& value = rest[++i];
    if (rest[i - 1] == "--rom-sha1") options.rom_sha1 = value;
    if (rest[i - 1] == "--bios") options.bios = value;
    if (rest[i - 1] == "--config") options.config_given = true;
  }
  return options;
}

// The game's save belongs to the game: another cartridge given with --rom
// (a test cartridge, a patched copy) keeps the runner's own save beside its
// image, so it can never load or overwrite the game's; a --save-path of the
// player's own stands as given. Read before the working folder changes, so
// a relative --rom is found; *note is the line to log when the game's save
// is not used for a cartridge.
std::vector<std::string> save_path_arguments(const std::vector<std::string>& rest, const std::string& files_folder,
                                             std::string* note) {
  std::string rom;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--save" || rest[i] == "--save-path") return {};
    if (rest[i] == "--rom" && i + 1 < rest.size()) rom = rest[i + 1];
  }
  const bool rom_given = std::find(rest.begin(), rest.end(), "--rom") != rest.end();
  if (rom_given && !file_has_sha1(rom, expected_rom_sha1(own_release()))) {
    // The note is for a run that takes the image. The runner refuses, and
    // names, one that is no regular file (missing, a folder) and one whose
    // digest the run does not expect: the one given with --rom-sha1, unless
    // a configuration file may give another.
    const PlayerRunOptions options = read_player_options(rest);
    std::error_code ec;
    if (fs::is_regular_file(rom, ec) && (options.config_given || file_has_sha1(rom, options.rom_sha1.c_str())))
      *note = "desktop: " + rom + " is not the game's cartridge; it keeps its own save beside it\n";
    return {};
  }
  return {"--save-path", files_folder + "/vardun.sav"};
}

// The save file this run will use, as the runner will choose it: ours, the
// player's --save-path, or the --rom image's own beside it.
std::string run_save_path(const std::vector<std::string>& rest, const std::vector<std::string>& save_args) {
  if (save_args.size() == 2) return save_args[1];
  std::string given, rom;
  for (size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i] == "--save" || rest[i] == "--save-path") given = rest[i + 1];
    if (rest[i] == "--rom") rom = rest[i + 1];
  }
  if (!given.empty() || rom.empty()) return given;
  return fs::path(rom).replace_extension(".sav").string();
}

// One run per data folder: a second one would share the save and the states
// and move the running game's log aside. False (after telling the player)
// when another run holds the folder; a folder that cannot be locked at all
// (read-only, no locks) does not stop the game.
bool lock_data_folder(const std::string& folder) {
  int holder = 0;
  if (platform::lock_for_run(folder + "/running.lock", &holder) != platform::RunLock::HeldElsewhere) return true;
  const std::string running =
      holder > 0 ? "the game is already running (process " + std::to_string(holder) + ")" : "the game is already running";
  // Before the run log exists: standard error is still the terminal's.
  std::fprintf(stderr, "desktop: %s\n", running.c_str());
  std::fflush(stderr);
  std::string text = running;
  text[0] = 'T';
  launcher_calls().show_message_box(kGameRegions[own_release()].title, text + ".", platform::MessageBoxIcon::error);
  return false;
}

// What our writers keep in each of our folders, by the name a temporary
// ("<name>.tmp") is made for.
bool ends_with_digits_after(const std::string& name, const std::string& mark) {
  const size_t at = name.rfind(mark);
  return at != std::string::npos && at + mark.size() < name.size() &&
         name.find_first_not_of("0123456789", at + mark.size()) == std::string::npos;
}
bool kept_in_files_folder(const std::string& name) {
  return name.ends_with(".sav") || name.ends_with(".state") || ends_with_digits_after(name, ".state") ||
         name.ends_with(".cfg") || name == "no_bios" || name == "debug_server.token" ||
         (name.starts_with("fast_load_memo") && name.ends_with(".bin")) || name == "menu_hold_state.tmp";
}
bool kept_in_states_folder(const std::string& name) {
  const size_t digits = name.find_first_not_of("0123456789");
  const bool numbered = digits != 0 && digits != std::string::npos && name[digits] == '.';
  return name == "next" || name.ends_with(".state") || ends_with_digits_after(name, ".state") ||
         (numbered && (name.ends_with(".png") || name.ends_with(".txt")));
}
bool kept_in_logs_folder(const std::string& name) {
  return name == "hang_dump.log" || name == "hang_trace.csv" || name == "hang_fp_tail.csv" ||
         name == "fast_load_trace.csv" || name == "_present_cadence.csv" ||
         (name.starts_with("recomp_coverage_") && name.ends_with(".json")) ||
         (name.starts_with("recomp_master_misses_") && name.ends_with(".toml.frag"));
}
bool kept_in_debug_folder(const std::string& name) { return name.ends_with(".state"); }
bool kept_in_badges_folder(const std::string& name) { return name.ends_with(".png"); }

// A write that was killed half-way leaves its temporary ("<name>.tmp")
// behind, and anyone who could write to our folders may have put a link, a
// named pipe or a folder at such a name. Under the folder's lock no other
// run can be writing one, so our temporaries are removed whatever they are,
// never following a link: in the data and game-files folders, the states
// folders, logs, logs/debug (and the folders a debug client made in it) and
// badges, and the save's. Nothing that is not a temporary of ours is
// touched. The result is the lines to log.
std::string remove_stale_temporaries(const std::string& data_folder, const std::string& files_folder,
                                     const std::string& save_path) {
  using Kept = bool (*)(const std::string&);
  struct Folder {
    fs::path path;
    Kept kept;
    bool with_subfolders;
  };
  std::vector<Folder> folders{{data_folder, kept_in_files_folder, false},
                              {data_folder + "/logs", kept_in_logs_folder, false},
                              {data_folder + "/logs/debug", kept_in_debug_folder, true},
                              {data_folder + "/badges", kept_in_badges_folder, false}};
  if (files_folder != data_folder) folders.push_back({files_folder, kept_in_files_folder, false});
  std::error_code ec;
  for (fs::directory_iterator it(files_folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("states") && it->is_directory(ec))
      folders.push_back({it->path(), kept_in_states_folder, false});
  const auto ours = [](const fs::path& entry, Kept kept) {
    const std::string name = entry.filename().string();
    return name.size() > 4 && name.ends_with(".tmp") && kept(name.substr(0, name.size() - 4));
  };
  std::vector<fs::path> stale;
  if (!save_path.empty()) stale.emplace_back(save_path + ".tmp");
  for (const Folder& folder : folders) {
    if (folder.with_subfolders) {
      // Links to folders are not followed: only what lies in ours.
      for (fs::recursive_directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec))
        if (ours(it->path(), folder.kept)) stale.push_back(it->path());
    } else {
      for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec))
        if (ours(it->path(), folder.kept)) stale.push_back(it->path());
    }
  }
  std::sort(stale.begin(), stale.end());
  stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
  std::string lines;
  for (const fs::path& file : stale) {
    // remove() takes a link itself and a folder only when it is empty.
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    if (fs::remove(file, ec))
      lines += "desktop: removed " + file.string() + ", left by a write that did not finish\n";
    else
      lines += "desktop: could not remove " + file.string() + ": " + ec.message() + "\n";
  }
  return lines;
}

// The player's paths are taken from the folder the program started in, not
// from the logs folder the run works in: every path value of a run option
// and the configuration path are made absolute before the folder changes.
void make_paths_absolute(std::vector<std::string>& args) {
  auto absolute = [](std::string& path) {
    std::error_code ec;
    if (path.empty() || fs::path(path).is_absolute()) return;
    const fs::path full = fs::absolute(path, ec);
    if (!ec) path = full.string();
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const RunOptionInfo* option = find_run_option(args[i].c_str());
    if (!option) {
      if (!args[i].empty() && args[i][0] != '-') absolute(args[i]);
    } else if (option->value == RunOptionValue::path || option->value == RunOptionValue::text) {
      if (i + 1 < args.size() && option->value == RunOptionValue::path) absolute(args[i + 1]);
      ++i;
    }
  }
}

// Hand-over or the end: the play flag is false either way.
void hand_over(int release) {
  const std::string program = launcher_calls().region_program_path(release);
  if (!program.empty() && !env_set("ZAN_HANDED_OVER")) {
    std::fprintf(stderr, "desktop: %s is played by %s\n", kGameRegions[release].title, program.c_str());
    set_handover_program(program);
  } else {
    std::fprintf(stderr, "desktop: no program here for the game to start\n");
  }
}

}  // namespace

void write_default_keymap() {
  g_host_keymap[0] = kRewindKey;
  g_host_keymap[1] = kFastForwardKey;
  for (int i = 0; i < 10; ++i) g_host_keymap[4 + i] = kDefaultButtons[i];
}

std::vector<std::string> args_to_strings(char** first, char** last) {
  std::vector<std::string> list;
  for (char** at = first; at != last; ++at) list.emplace_back(*at);
  return list;
}

std::vector<std::string> desktop_prepare(int argc, char** argv, bool& play) {
  install_front_end();
  play = true;

  std::string given_folder;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc) {
      given_folder = argv[++i];
      continue;
    }
    rest.emplace_back(argv[i]);
  }
  std::string folder = given_folder;
  if (folder.empty()) folder = env_string("ZAN_DATA_DIR");
  if (folder.empty()) folder = zan::default_data_folder();
  const std::string program = argc > 0 ? argv[0] : "AshgroveRecomp";

  std::vector<std::string> result{program};
  if (folder.empty()) {
    bool no_bios = false;
    for (const std::string& a : rest) no_bios = no_bios || a == "--no-bios";
    zan::settings_set_bios_in_use(!no_bios);
    result.insert(result.end(), rest.begin(), rest.end());
    // Without a data folder the game layer's settings keep their defaults.
    load_settings("");
    return result;
  }

  set_player_mode(true);
  std::error_code ec;
  platform::make_private_folders(folder);
  const fs::path absolute = fs::absolute(folder, ec);
  if (!ec) folder = absolute.lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  set_launcher_data_folder(folder);

  const int own = own_release();
  const int other = 1 - own;
  const std::string files = region_files_folder(folder, own);
  const std::string rom_path = files + "/vardun.gba";
  const std::string bios_path = folder + "/gba_bios.bin";
  std::fprintf(stderr, "desktop: player mode, files in %s\n", folder.c_str());

  bool setup_requested = false;
  for (auto it = rest.begin(); it != rest.end(); ++it)
    if (*it == "--setup") {
      rest.erase(it);
      setup_requested = true;
      break;
    }
  bool rom_given = false;
  for (const std::string& a : rest) rom_given = rom_given || a == "--rom";

  display_config_load(folder + "/display.cfg");
  const DisplayConfig& display = display_config();
  if (display.mode == 0 || display.mode == 1) {
    std::erase_if(rest, [](const std::string& a) { return a.rfind("--fullscreen", 0) == 0; });
    if (display.mode == 1) rest.emplace_back("--fullscreen");
  }
  if (display.window_width > 0 && display.window_height > 0)
    g_window_size_request = static_cast<uint32_t>(display.window_width) << 16 | static_cast<uint32_t>(display.window_height);

  if (!rom_given) {
    int installed = launcher_calls().choose_region(folder);
    if (installed < 0 || setup_requested) {
      // The runner would refuse a bad option only once the game starts,
      // after the setup screen's Play: the same check now, before it opens.
      // (A second --setup is the launcher's, handed on as it stands.)
      std::vector<std::string> copies{program};
      std::copy_if(rest.begin(), rest.end(), std::back_inserter(copies),
                   [](const std::string& a) { return a != "--setup"; });
      std::vector<char*> check_argv;
      for (std::string& a : copies) check_argv.push_back(a.data());
      check_argv.push_back(nullptr);
      RunConfig unused;
      if (std::string error; !parse_args(static_cast<int>(copies.size()), check_argv.data(), unused, &error)) {
        std::fprintf(stderr, "[quillon:runtime] %s\n", error.c_str());
        play = false;
        return result;
      }
      // An invisible setup window would wait for ever.
      if (std::string why; !launcher_calls().video_reaches_a_screen(&why)) {
        std::fprintf(stderr, "no display: %s; the setup screen needs one (start the game from a desktop session)\n",
                     why.c_str());
        play = false;
        return result;
      }
      if (!launcher_calls().run_setup_screen(folder)) {
        std::fprintf(stderr, "desktop: the setup screen was closed without Play\n");
        play = false;
        return result;
      }
      installed = launcher_calls().choose_region(folder);
      if (installed < 0) {
        std::fprintf(stderr, "desktop: no program here for the game to start\n");
        play = false;
        return result;
      }
    }
    if (installed == other) {
      hand_over(other);
      play = false;
      return result;
    }
  }

  if (!lock_data_folder(folder)) {
    play = false;
    return result;
  }
  make_paths_absolute(rest);
  // Both read paths as given, so before the working folder changes; their
  // lines go into the run log.
  std::string notes;
  const std::vector<std::string> save_args = save_path_arguments(rest, files, &notes);
  notes += remove_stale_temporaries(folder, files, run_save_path(rest, save_args));

  const std::string logs = folder + "/logs";
  platform::make_private_folders(logs);
  fs::current_path(logs, ec);
  open_run_log(logs, true);
  std::fputs(notes.c_str(), stderr);
  set_environment_defaults();
  g_host_pad_overrides_keyboard = 1;

  if (!rom_given) {
    result.emplace_back("--rom");
    result.push_back(rom_path);
  }
  const bool marker = fs::exists(folder + "/no_bios", ec);
  const bool bios = !marker && file_has_sha1(bios_path, expected_bios_sha1());
  if (bios) {
    result.emplace_back("--bios");
    result.push_back(bios_path);
  } else {
    result.emplace_back("--no-bios");
    // It comes before the player's arguments, so a --bios among them names a
    // BIOS that the run does not use: say so, and why.
    const PlayerRunOptions options = read_player_options(rest);
    if (!options.bios.empty() && !options.no_bios)
      std::fprintf(stderr, "desktop: --bios %s is not used: %s\n", options.bios.c_str(),
                   marker ? "the data folder's no_bios marker asks for the built-in replacement"
                          : "no GBA BIOS is installed in the data folder, so the run uses the built-in replacement "
                            "(the setup screen installs one)");
  }
  zan::settings_set_bios_in_use(bios);
  if (!rom_given) {
    const std::string mod = tested_mod(files, rom_path);
    if (!mod.empty()) {
      result.emplace_back("--rom-patch");
      result.push_back(mod);
    }
  }
  result.insert(result.end(), save_args.begin(), save_args.end());
  result.emplace_back("--window");
  result.emplace_back("--skip-bios-intro");
  result.insert(result.end(), rest.begin(), rest.end());

  load_settings(folder);
  return result;
}

void relaunch_self(const std::string& program, const std::vector<std::string>& args) {
  std::string path = program;
  std::vector<std::string> list = args;
  if (path.empty()) {
    path = platform::own_program_path();
    if (path.empty() && !list.empty()) path = list[0];
  } else if (!list.empty()) {
    list[0] = path;
  }
  std::fprintf(stderr, "desktop: starting again (%s)\n", path.c_str());
  std::fflush(stderr);
  const int saved = give_terminal_back_for_a_new_program();
  platform::replace_process(path, list);
  take_terminal_again(saved);
  std::fprintf(stderr, "desktop: could not start again\n");
}
