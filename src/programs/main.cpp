// Entry of both release programs: the launcher prepares the arguments, the
// release's constants fill the run options, and the runner plays the game.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/cheevos_platform.h"
#include "desktop/crash_report.h"
#include "desktop/game_regions.h"
#include "desktop/launcher.h"
#include "desktop/launcher_state.h"
#include "runtime/run_config.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"
#include "runtime/runner_seams.h"
#include "zan/versus/vs_state.h"

namespace {

#if defined(ASHGROVE_RELEASE_JP)
constexpr int kOwnRelease = kRegionJapan;
#else
constexpr int kOwnRelease = kRegionUsa;
#endif

// The usage text: what --help and -h print, and all they do.
void print_usage(const char* program) {
  const GameRegion& release = kGameRegions[kOwnRelease];
  std::printf("Usage: %s [options] [game.toml]\n\n", program);
  std::printf("Plays %s from your own cartridge image. Built from it, the program\n"
              "recognises it in the setup screen: %s\n"
              "README.md (\"Playing\") tells the keys and where every file goes.\n",
              release.title, release_build_command(kOwnRelease).c_str());
  std::fputs(options_usage_text(launcher_option_table()).c_str(), stdout);
  std::fputs(options_usage_text(run_option_table()).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int own_release() { return kOwnRelease; }

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) {
    print_usage(argc > 0 && argv[0] ? argv[0] : kGameRegions[kOwnRelease].program_name);
    return 0;
  }
  install_crash_handlers();
  // Before anything can start a child: no child may inherit the password.
  zan::cheevos_take_password_from_environment();
  const std::vector<std::string> process_args = args_to_strings(argv, argv + argc);
  if (zan::vsnet::is_mirror()) zan::vsnet::mirror_configure();
  const bool second_instance = zan::vs_is_opponent() || zan::vsnet::is_mirror();

  std::vector<std::string> run_args;
  if (second_instance) {
    run_args = process_args;
  } else {
    bool proceed = true;
    run_args = desktop_prepare(argc, argv, proceed);
    if (!proceed) {
      const std::string other = handover_program();
      if (!other.empty()) {
        std::vector<std::string> handover;
        for (const std::string& a : process_args)
          if (a != "--setup") handover.push_back(a);
        setenv("ZAN_HANDED_OVER", "1", 1);
        zan::cheevos_password_back_to_environment();
        relaunch_self(other, handover);
      }
      return 1;
    }
    zan::vs_set_program_args(run_args);
  }

  std::vector<char*> run_argv;
  for (std::string& a : run_args) run_argv.push_back(a.data());
  run_argv.push_back(nullptr);

  // The digest of the cartridge image this build was made for (configure
  // worked it out). A build made without it leaves it empty: the player then
  // gives one (--rom-sha1 or [rom] sha1 in game.toml), else the run refuses
  // to start and says how to build the program from the cartridge.
  const GameRegion& release = kGameRegions[kOwnRelease];
  const std::string build_hint = "this program was built without the game's cartridge; build it from yours: " +
                                 release_build_command(kOwnRelease);
  quillon::RunOptions options{};
  options.title = release.title;
  options.rom_sha1 = release.rom_sha1;
  options.no_digest_hint = build_hint.c_str();
  options.max_view_width = 240;
  options.resize_max_view_width = 240;
  options.assist_tools = 1;
  options.fast_forward_multiplier = 4;
  options.rewind_seconds = 20;
  options.rewind_interval = 15;
  options.gyro_calibration = 1.0f;
  options.show_fps = player_mode() ? 0 : 1;
  configure_run_options(options);

  const int result = quillon::run_game(static_cast<int>(run_args.size()), run_argv.data(), options);
  if (second_instance) return result;
  if (restart_requested()) {
    std::vector<std::string> again = process_args;
    if (restart_to_setup_requested()) again.push_back("--setup");
    zan::cheevos_password_back_to_environment();
    relaunch_self("", again);
  }
  return result;
}
