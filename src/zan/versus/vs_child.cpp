/*
 * Builds the command line and environment for a second copy of the game and starts it.
 * vs_start_child passes this program's own path to vs_start_child_program, which checks what it
 * needs, makes sure there is a token, copies the player's cartridge and BIOS options, adds the
 * link settings and spawns the process. The token is written back into the caller's launch record,
 * and the process id is recorded only after a successful start.
 */
#include "zan/versus/vs_child.h"

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "platform/random.h"
#include "runtime/env.h"
#include "zan/versus/vs_spawn.h"
#include "zan/versus/vs_state.h"

namespace zan {

std::string program_path() { return platform::own_program_path(); }

std::string vs_new_token() {
  unsigned char bytes[16];
  if (!platform::random_bytes(bytes, sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 becomes "a7".
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

namespace {

// Read at every start: a start is rare, and the player's game may start
// several children in one run.
bool copy_window() {
  const char* v = env_text("ZAN_VS_COPY_WINDOW");
  return v && v[0] == '1';
}

// Splits the variable at spaces, and runs of spaces add nothing: "A=1  B=2" gives two additions. A
// value therefore cannot contain a space itself.
void append_child_env(std::vector<std::string>& additions) {
  const char* v = env_text("ZAN_VS_CHILD_ENV");
  if (!v) return;
  const std::string text = v;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) additions.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool vs_start_child_program(const std::string& program, VsChildLaunch& launch) {
  const std::string rom = vs_program_option("--rom");
  if (program.empty()) {
    std::fprintf(stderr, "vs-cpu: no %s to start %s with\n", "program path", launch.label);
    return false;
  }
  if (rom.empty()) {
    std::fprintf(stderr, "vs-cpu: no %s to start %s with\n", "ROM", launch.label);
    return false;
  }
  // A token set by the caller is kept. A drawn one stays in launch even if the spawn fails later,
  // so a retry with the same record uses it again.
  if (launch.token.empty()) launch.token = vs_new_token();
  if (launch.token.empty()) {
    std::fprintf(stderr, "vs-cpu: no random link token for %s\n", launch.label);
    return false;
  }

  std::vector<std::string> args = {program, "--rom", rom};
  // Without the player's digest the child, which has no release digest
  // compiled in, would refuse the cartridge.
  const std::string digest = vs_program_option_raw("--rom-sha1");
  if (!digest.empty()) {
    args.push_back("--rom-sha1");
    args.push_back(digest);
  }
  // A BIOS file takes precedence over --no-bios. With neither given, the child gets no BIOS option
  // at all.
  const std::string bios = vs_program_option("--bios");
  if (!bios.empty()) {
    args.push_back("--bios");
    args.push_back(bios);
  } else if (vs_program_flag("--no-bios")) {
    args.push_back("--no-bios");
  }
  const std::string patch = vs_program_option("--rom-patch");
  if (!patch.empty()) {
    args.push_back("--rom-patch");
    args.push_back(patch);
  }
  args.insert(args.end(), {"--save-path", launch.save_path, "--load-state", launch.load_state});
  if (copy_window())
    args.insert(args.end(), {"--window", "--scale", "1"});
  else
    args.insert(args.end(), {"--no-window", "--frames", "2000000000"});

  std::vector<std::string> additions = {"QUILLON_LINK=" + launch.link, "QUILLON_LINK_TOKEN=" + launch.token};
  // The mirror copy checks the first record of its channel against it.
  if (g_vs_network) additions.push_back("ZAN_VS_MIRROR_TOKEN=" + launch.token);
  additions.insert(additions.end(), {"QUILLON_SELFHEAL_RECOMPILE=0", "QUILLON_UNSEEN=1", "SDL_VIDEODRIVER=dummy",
                                     "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy"});
  // The child's watch compares this id with its own getppid() and ends the child once the parent
  // has changed.
  additions.push_back("ZAN_VS_PARENT_PID=" + std::to_string(platform::own_process_id()));
  additions.insert(additions.end(), launch.env.begin(), launch.env.end());
  append_child_env(additions);

  // The log name follows the kind of match, and the file goes into the session folder, so that
  // folder must be set before the start.
  const std::string log = g_vs_session_dir + (g_vs_network ? "/other_player.log" : "/opponent.log");
  const int pid = vs_spawn_process(args, additions, log);
  if (pid < 0) {
    std::fprintf(stderr, "vs-cpu: could not start %s\n", launch.label);
    return false;
  }
  // Reached only with a valid id, so a failed start leaves the recorded one untouched.
  vs_child_set_pid(pid);
  std::fprintf(stderr, "vs-cpu: %s started (pid %ld, link %s, log %s)\n", launch.label, static_cast<long>(pid),
               launch.link.c_str(), log.c_str());
  std::fflush(stderr);
  return true;
}

bool vs_start_child(VsChildLaunch& launch) { return vs_start_child_program(program_path(), launch); }

}  // namespace zan
