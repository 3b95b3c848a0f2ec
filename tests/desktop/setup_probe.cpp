// A stand-in for one of the two release programs, as far as the setup goes:
// built once as the USA program and once as the Japanese one
// (SETUP_PROBE_RELEASE), copied by the tests under a program's name into a
// folder with or without the other program beside it, and run. It answers
// one question per run on standard output, one "key=value" line each.
//
//   setup_probe DATA USA_SHA1 JAPAN_SHA1 BIOS_SHA1 paths
//   setup_probe DATA USA_SHA1 JAPAN_SHA1 BIOS_SHA1 choose
//   setup_probe DATA USA_SHA1 JAPAN_SHA1 BIOS_SHA1 pick KIND PATH
//   setup_probe DATA USA_SHA1 JAPAN_SHA1 BIOS_SHA1 drop PATH
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/setup_install.h"
#include "desktop/setup_status.h"

int own_release() { return SETUP_PROBE_RELEASE; }

namespace {

// The state as the setup screen starts it: its own release first, then
// game.cfg's choice when there is one.
void start_state(SetupState& state, const std::string& data) {
  state.data_folder = data;
  state.region = own_release();
  const int chosen = choose_region(data);
  if (chosen >= 0) state.region = chosen;
  refresh_setup_status(state);
}

void print_state(const SetupState& state) {
  std::printf("message=%s\nregion=%d\npick_kind=%d\nprogram_count=%d\n", state.message.c_str(), state.region,
              state.pick_kind, state.program_count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: setup_probe DATA USA_SHA1 JAPAN_SHA1 BIOS_SHA1 COMMAND [ARGS]\n");
    return 2;
  }
  const std::string data = argv[1];
  set_setup_digests_for_testing(argv[2], argv[3], argv[4]);
  const std::string command = argv[5];
  if (command == "paths") {
    std::printf("own=%s\nusa=%s\njapan=%s\nrom_title=%s\n", own_program_path().c_str(),
                region_program_path(kRegionUsa).c_str(), region_program_path(kRegionJapan).c_str(),
                setup_dialog_title(kSetupRom).c_str());
    return 0;
  }
  if (command == "choose") {
    std::printf("region=%d\n", choose_region(data));
    return 0;
  }
  if (command == "pick" && argc == 8) {
    SetupState state;
    start_state(state, data);
    state.pick_kind = std::atoi(argv[6]);
    accept_setup_file(state, argv[7]);
    print_state(state);
    return 0;
  }
  if (command == "drop" && argc == 7) {
    SetupState state;
    start_state(state, data);
    const int kind = accept_dropped_file(state, argv[6]);
    std::printf("kind=%d\n", kind);
    print_state(state);
    return 0;
  }
  std::fprintf(stderr, "setup_probe: unknown command %s\n", command.c_str());
  return 2;
}
