// The launcher's run preparation over temporary data folders. The setup
// screen, the region choice, the patch test, the message box and the
// sibling program are doubles put in the launcher's calls; each case runs
// in a forked child because the launcher changes the working folder and
// sends the standard streams into the run log. Built twice: once as the USA
// program, once as the Japanese one (LAUNCHER_RELEASE 1).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "console/sha1.h"
#include "desktop/game_regions.h"
#include "desktop/launcher.h"
#include "desktop/launcher_state.h"
#include "desktop/notice.h"
#include "host/host_globals.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "runtime/env.h"
#include "runtime/save_flush_step.h"
#include "runtime/scoped_calls.h"
#include "support/temp_folder.h"

#ifndef LAUNCHER_RELEASE
#define LAUNCHER_RELEASE 0
#endif

// Sits outside the unnamed namespace below, so it has external linkage and code in other
// translation units can link to it.
int own_release() { return LAUNCHER_RELEASE; }

namespace {

namespace fs = std::filesystem;

constexpr int kOwn = LAUNCHER_RELEASE;
// Turns 0 into 1 and 1 into 0, so the same cases run in both builds with the two releases swapped.
constexpr int kOther = 1 - LAUNCHER_RELEASE;

// What the doubles answer, set by the case in the child.
std::vector<int> g_regions;  // choose_region's answers in turn (the last repeats)
// Counts on past the end of g_regions; choose_region_double clamps the index, not the counter.
size_t g_region_calls = 0;
bool g_setup_answer = true;
int g_setup_calls = 0;
bool g_patch_applies = true;
int g_patch_calls = 0;
std::string g_sibling;
// The last message box as caption|text|icon, empty when none was shown. A second box would replace
// the first.
std::string g_box;

bool run_setup_screen_double(const std::string&) {
  ++g_setup_calls;
  return g_setup_answer;
}
// With {-1, kOwn} the answers would be -1, kOwn, kOwn and so on: the index is the smaller of the
// call number and size - 1. The empty list is tested first because size() - 1 would wrap around to
// a huge index there.
int choose_region_double(const std::string&) {
  const int answer = g_regions.empty() ? -1 : g_regions[std::min(g_region_calls, g_regions.size() - 1)];
  ++g_region_calls;
  return answer;
}
// Hands the base bytes back unchanged in both outcomes, so a case controls only the verdict and
// its text. The summary and error strings turn up again word for word in the log lines and the
// message box that the cases expect.
bool apply_patch_file_double(const std::string&, const std::vector<uint8_t>& base, std::vector<uint8_t>& patched,
                             std::string* summary, std::string* error) {
  ++g_patch_calls;
  patched = base;
  if (g_patch_applies) {
    if (summary) *summary = "IPS, 3 records";
    return true;
  }
  if (error) *error = "the patch is for another ROM";
  return false;
}
// Shows nothing and reports success. Any icon other than warning is recorded as "error".
bool show_message_box_double(const std::string& caption, const std::string& text, platform::MessageBoxIcon icon) {
  g_box = caption + "|" + text + "|" + (icon == platform::MessageBoxIcon::warning ? "warning" : "error");
  return true;
}
// Gives the case's path whichever release is asked for, so a case that leaves sibling empty gets
// an empty path.
std::string region_program_path_double(int) { return g_sibling; }
// The setup screen's double needs no display.
bool video_reaches_a_screen_double(std::string*) { return true; }

// run_case puts this table into launcher_calls() inside the child only, so the test process itself
// keeps the launcher's real calls.
constexpr LauncherCalls kLauncherDoubles{
    .choose_region = choose_region_double,
    .video_reaches_a_screen = video_reaches_a_screen_double,
    .run_setup_screen = run_setup_screen_double,
    .apply_patch_file = apply_patch_file_double,
    .show_message_box = show_message_box_double,
    .region_program_path = region_program_path_double,
};

// A file that can't be opened reads as an empty string. run_case relies on that when the child
// wrote no result, and when no run log was opened.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Blank lines in the middle are kept, which matters for the child's report: an empty hand-over or
// an empty box still takes up its line, so the fixed positions hold. The newline at the very end
// adds no extra empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One start of the launcher: what run_case puts on disk, in the environment and in the doubles,
// followed by what must come out. The defaults describe a start that plays without opening the
// setup, so a case names only what differs.
struct Case {
  std::string name;
  std::vector<std::string> args;            // after argv[0]; "$D" is the data folder
  std::vector<std::string> env;             // NAME=value; "$D" as above
  std::vector<int> regions;                 // choose_region's answers
  bool setup_answer = true;
  std::string display_cfg;                  // display.cfg's text, empty for none
  bool mod = false;                         // a mod file is installed
  bool patch_applies = true;
  // Writes gba_bios.bin with the bytes whose digest the child registers as the BIOS's; without it
  // no BIOS file exists at all.
  bool good_bios = false;
  bool no_bios_marker = false;
  std::string sibling;                      // region_program_path's answer
  // Expected:
  bool play = true;
  std::vector<std::string> result;          // "$D", "$F" (the game-files folder) and "$M" (the mod) replaced
  // Compared exactly, so the default 0 also asserts that the setup screen stayed closed.
  int setup_calls = 0;
  std::string log_line;                     // a line that must be logged (either stream)
  std::string handover;
  std::string data_sub;                     // the data folder below the case's "data" folder
  std::string release_copy;                 // a file holding the release's image ("$D" replaced)
  std::string other_image;                  // a file holding another image ("$D" replaced)
  std::string absent_text;                  // a text that must not be logged
};

// What the parent reads back from the child's files. If the child ends before writing its report,
// these defaults remain; the empty result then fails the comparison, since each expected result
// starts with at least the program's path.
struct Outcome {
  bool play = false;
  std::vector<std::string> result;
  std::string handover;
  int setup_calls = 0;
  int patch_calls = 0;
  std::string box;
  // Width in the upper 16 bits, height in the lower 16.
  uint32_t window_request = 0;
  // The variable's value after the preparation, or "(unset)", so that a missing variable differs
  // from an empty one.
  std::string env_recompile;
  std::string cwd;
  std::string output;  // standard error before the run log, then the log
};

// The bytes the cases' own release image holds (the release's digest is
// set to theirs).
constexpr const char* kReleaseImage = "THE RELEASE";
constexpr const char* kAnotherImage = "ANOTHER";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one matches at each position
// and the loop would not end.
std::string replace_all(std::string s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

Outcome run_case(const Case& c, const std::string& root) {
  const std::string data = root + "/data";
  // The USA release keeps its game files in the data folder itself, the Japanese one in japan/
  // below it. display.cfg, the BIOS and the no_bios marker stay in the data folder for both.
  const std::string files = kOwn == 0 ? data : data + "/japan";
  fs::create_directories(files);
  if (!c.display_cfg.empty()) std::ofstream(data + "/display.cfg") << c.display_cfg;
  // The contents are arbitrary: the patch double copies the base bytes without judging them, and
  // patch_applies alone decides the outcome.
  if (c.mod) {
    fs::create_directories(files + "/mod");
    std::ofstream(files + "/mod/better.ips") << "PATCH";
    std::ofstream(files + "/vardun.gba") << "ROM";
  }
  if (c.good_bios) std::ofstream(data + "/gba_bios.bin") << "BIOS";
  if (!c.release_copy.empty()) std::ofstream(replace_all(c.release_copy, "$D", data)) << kReleaseImage;
  if (!c.other_image.empty()) std::ofstream(replace_all(c.other_image, "$D", data)) << kAnotherImage;
  // An empty file; the marker consists of its presence.
  if (c.no_bios_marker) std::ofstream(data + "/no_bios") << "";
  const std::string result_path = root + "/result.txt";
  const std::string err_path = root + "/err.txt";

  const pid_t pid = fork();
  if (pid == 0) {
    // Standard error goes to a file before anything else runs, so lines written before the run log
    // opens, or in a run that opens none, are caught too.
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    // The tester's own environment must not choose the data folder or preset a default. This has
    // to come before the case's variables are put in, or it would remove those again.
    for (const char* name : {"ZAN_DATA_DIR", "XDG_DATA_HOME", "HOME", "ZAN_HANDED_OVER", "QUILLON_SELFHEAL_RECOMPILE",
                             "QUILLON_PRESENT_SKIP_LATE", "QUILLON_PRESENT_DUMP", "DISPLAY", "WAYLAND_DISPLAY"})
      unsetenv(name);
    // putenv keeps the pointer it is given instead of copying the text, so each string needs
    // storage that outlives this loop. The strdup copies are left to the end of the child.
    for (const std::string& e : c.env) putenv(strdup(replace_all(e, "$D", data).c_str()));
    g_regions = c.regions;
    g_setup_answer = c.setup_answer;
    g_patch_applies = c.patch_applies;
    g_sibling = c.sibling;
    const std::vector<uint8_t> bios{'B', 'I', 'O', 'S'};
    // Static, so the character pointers handed to set_setup_digests_for_testing below stay valid
    // until the child exits.
    static std::string bios_digest = sha1_hex(sha1(bios.data(), bios.size()));
    static std::string release_digest =
        sha1_hex(sha1(reinterpret_cast<const uint8_t*>(kReleaseImage), std::strlen(kReleaseImage)));
    // Only the release under test gets a digest, that of kReleaseImage; the other one's slot is
    // null. This is what makes a file written through release_copy count as the game's cartridge
    // and one written through other_image as a different one.
    set_setup_digests_for_testing(kOwn == 0 ? release_digest.c_str() : nullptr,
                                  kOwn == 1 ? release_digest.c_str() : nullptr, bios_digest.c_str());
    std::vector<std::string> args{"/opt/game/AshgroveRecomp"};
    for (const std::string& a : c.args) args.push_back(replace_all(a, "$D", data));
    // The pointers lead into the strings of args, so args must be complete before this loop:
    // adding to it later could move the strings.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    bool play = false;
    const ScopedCalls doubles(launcher_calls(), kLauncherDoubles);
    const std::vector<std::string> result = desktop_prepare(static_cast<int>(argv.size()), argv.data(), play);
    // Written to a file of its own, as 1 or 0, since only FrontEndTakesTheRunnersFailedFlushes
    // looks at it.
    std::ofstream(root + "/flush_hook.txt") << (g_save_flush_failed_hook == &save_flush_failed_notice);
    std::ofstream out(result_path);
    const char* recompile = env_text("QUILLON_SELFHEAL_RECOMPILE");
    // Eight lines in a fixed order, then one line for each argument. The parent reads them by
    // position, so both sides must change together. Line breaks in the message box are written as
    // a backslash and an n, because a real one would push the arguments down.
    out << play << "\n" << handover_program() << "\n" << g_setup_calls << "\n" << g_patch_calls << "\n"
        << g_window_size_request << "\n" << (recompile ? recompile : "(unset)") << "\n"
        << fs::current_path().string() << "\n" << replace_all(g_box, "\n", "\\n") << "\n";
    for (const std::string& r : result) out << r << "\n";
    // _exit runs no destructors, so without this the buffered report could be lost.
    out.close();
    // Not exit(): the child holds copies of the test program's buffers and exit handlers, and
    // running those here could print output twice.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  std::vector<std::string> lines = lines_of(read_file(result_path));
  // A child that crashed or stopped early left a short report or none. The untouched Outcome is
  // returned instead of reading lines that aren't there.
  if (lines.size() < 8) return o;
  o.play = lines[0] == "1";
  o.handover = lines[1];
  o.setup_calls = std::stoi(lines[2]);
  o.patch_calls = std::stoi(lines[3]);
  o.window_request = static_cast<uint32_t>(std::stoul(lines[4]));
  o.env_recompile = lines[5];
  o.cwd = lines[6];
  o.box = lines[7];
  // Everything after the eight fixed lines is the argument list. The plain "played" result has 8
  // arguments, so its report has 16 lines.
  o.result.assign(lines.begin() + 8, lines.end());
  // The run log lies below the data folder the launcher chose, which data_sub places deeper when a
  // case reaches it through XDG_DATA_HOME. A start without a log adds nothing here.
  o.output = read_file(err_path) + read_file(data + c.data_sub + "/logs/last_run.log");
  return o;
}

// Here data is the folder the launcher should have chosen, data_sub included. For the Japanese
// build "$F/vardun.sav" becomes data + "/japan/vardun.sav"; for the USA build it is data +
// "/vardun.sav".
std::vector<std::string> expand(const std::vector<std::string>& list, const std::string& data) {
  const std::string files = kOwn == 0 ? data : data + "/japan";
  std::vector<std::string> out;
  for (std::string s : list) {
    s = replace_all(s, "$M", files + "/mod/better.ips");
    s = replace_all(s, "$F", files);
    out.push_back(replace_all(s, "$D", data));
  }
  return out;
}

// Must equal the argv[0] that run_case passes, since the launcher hands it back as the first entry
// of each result.
const std::string kProgram = "/opt/game/AshgroveRecomp";

// The table for PreparesTheRunsArguments. Results are compared as whole lists, so the order of the
// arguments is tested as well as their presence.
std::vector<Case> cases() {
  const std::vector<std::string> played{kProgram, "--rom", "$F/vardun.gba", "--no-bios", "--save-path",
                                        "$F/vardun.sav", "--window", "--skip-bios-intro"};
  // The launcher's own arguments come first and the player's follow, so where the runner lets the
  // later one win, the player's choice stands.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> r = played;
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
  };
  std::vector<Case> list;
  {
    // The trailing --data-dir has no value and run_case has unset the variables that could name a
    // folder. With no folder to prepare, even that option is passed on untouched.
    Case c;
    c.name = "no data folder: the arguments as they are";
    c.args = {"--frames", "5", "--data-dir"};
    c.result = {kProgram, "--frames", "5", "--data-dir"};
    list.push_back(c);
  }
  {
    // Both --data-dir pairs are taken out of the arguments, and the second one decides: /nowhere
    // leaves no trace in the result.
    Case c;
    c.name = "--data-dir, the last one passed on";
    c.args = {"--data-dir", "/nowhere", "--frames", "5", "--data-dir", "$D"};
    c.regions = {kOwn};
    c.result = with({"--frames", "5"});
    c.log_line = "desktop: player mode, files in $D";
    list.push_back(c);
  }
  {
    Case c;
    c.name = "an empty --data-dir falls back to ZAN_DATA_DIR";
    c.args = {"--data-dir", ""};
    c.env = {"ZAN_DATA_DIR=$D"};
    c.regions = {kOwn};
    c.result = played;
    list.push_back(c);
  }
  {
    // "$D" means two folders here. In env it is the case's data folder; in the result and the log
    // line it is that folder plus data_sub. run_case does not create the folder below xdg.
    Case c;
    c.name = "XDG_DATA_HOME's folder";
    c.env = {"XDG_DATA_HOME=$D/xdg"};
    c.regions = {kOwn};
    c.data_sub = "/xdg/ashgrove-recomp";
    c.result = played;
    c.log_line = "desktop: player mode, files in $D";
    list.push_back(c);
  }
  {
    // regions holds a playable cartridge, so it is the option and not a missing game that opens
    // the setup. Its one call and the one --setup left in the result show that a single occurrence
    // is used up.
    Case c;
    c.name = "--setup twice: the first opens the setup, the second is passed on";
    c.args = {"--data-dir", "$D", "--setup", "--setup"};
    c.regions = {kOwn};
    c.setup_calls = 1;
    c.result = with({"--setup"});
    list.push_back(c);
  }
  {
    Case c;
    c.name = "no cartridge: the setup, closed without Play";
    c.args = {"--data-dir", "$D"};
    c.regions = {-1};
    c.setup_answer = false;
    c.setup_calls = 1;
    c.play = false;
    c.result = {kProgram};
    c.log_line = "desktop: the setup screen was closed without Play";
    list.push_back(c);
  }
  {
    // The first -1 leads to the setup screen, whose double answers Play. The second -1 is the
    // region asked for again afterwards: still nothing to play, and the setup is not opened a
    // second time.
    Case c;
    c.name = "the setup's Play without a playable cartridge";
    c.args = {"--data-dir", "$D"};
    c.regions = {-1, -1};
    c.setup_calls = 1;
    c.play = false;
    c.result = {kProgram};
    c.log_line = "desktop: no program here for the game to start";
    list.push_back(c);
  }
  {
    // This process must not play: play is false and the arguments shrink to the program's path,
    // while handover_program() names the program to start instead.
    Case c;
    c.name = "the other release's cartridge is handed over";
    c.args = {"--data-dir", "$D"};
    c.regions = {kOther};
    c.sibling = "/opt/game/other-program";
    c.play = false;
    c.result = {kProgram};
    c.handover = "/opt/game/other-program";
    c.log_line = std::string("desktop: ") + kGameRegions[kOther].title + " is played by /opt/game/other-program";
    list.push_back(c);
  }
  {
    // The same cartridge and sibling as in the case before; only ZAN_HANDED_OVER differs. The
    // expected hand-over is empty, which keeps two programs from starting each other in turn.
    Case c;
    c.name = "started by a hand-over: never hands back";
    c.args = {"--data-dir", "$D"};
    c.env = {"ZAN_HANDED_OVER=1"};
    c.regions = {kOther};
    c.sibling = "/opt/game/other-program";
    c.play = false;
    c.result = {kProgram};
    c.log_line = "desktop: no program here for the game to start";
    list.push_back(c);
  }
  {
    Case c;
    c.name = "display mode 0 strips every --fullscreen";
    c.args = {"--data-dir", "$D", "--fullscreen", "--frames", "2", "--fullscreen=exclusive"};
    c.regions = {kOwn};
    c.display_cfg = "mode=0\n";
    c.result = with({"--frames", "2"});
    list.push_back(c);
  }
  {
    // The saved mode replaces the player's form: --fullscreen=exclusive goes from the front and a
    // plain --fullscreen is added after "--frames 2".
    Case c;
    c.name = "display mode 1 leaves one --fullscreen at the end";
    c.args = {"--data-dir", "$D", "--fullscreen=exclusive", "--frames", "2"};
    c.regions = {kOwn};
    c.display_cfg = "mode=1\nwindow=1280x720\n";
    c.result = with({"--frames", "2", "--fullscreen"});
    list.push_back(c);
  }
  {
    Case c;
    c.name = "an installed mod that applies";
    c.args = {"--data-dir", "$D"};
    c.regions = {kOwn};
    c.mod = true;
    c.result = {kProgram, "--rom", "$F/vardun.gba", "--no-bios", "--rom-patch", "$M", "--save-path",
                "$F/vardun.sav", "--window", "--skip-bios-intro"};
    c.log_line = "desktop: mod $M: IPS, 3 records";
    list.push_back(c);
  }
  {
    // The result equals that of a start without a mod, so the game still plays and no --rom-patch
    // is left behind.
    Case c;
    c.name = "a refused mod moves to mod_refused/";
    c.args = {"--data-dir", "$D"};
    c.regions = {kOwn};
    c.mod = true;
    c.patch_applies = false;
    c.result = played;
    c.log_line = "desktop: mod better.ips refused: the patch is for another ROM";
    list.push_back(c);
  }
  // Computed from the bytes that other_image writes, so the --rom-sha1 given below really matches
  // the file.
  const std::string another_sha1 =
      sha1_hex(sha1(reinterpret_cast<const uint8_t*>(kAnotherImage), std::strlen(kAnotherImage)));
  {
    // The region double would answer -1 and a mod is installed, yet no setup call and no
    // --rom-patch are expected. The launcher's own --rom and --save-path are left out as well.
    Case c;
    c.name = "the player's --rom: no setup, region or mod test";
    c.args = {"--data-dir", "$D", "--rom", "$D/own.gba", "--rom-sha1", another_sha1};
    c.regions = {-1};
    c.mod = true;
    // An image that is there, given with its digest, so the run takes it.
    c.other_image = "$D/own.gba";
    // Another cartridge keeps the runner's own save beside it, never the game's.
    c.result = {kProgram, "--no-bios", "--window", "--skip-bios-intro", "--rom", "$D/own.gba", "--rom-sha1",
                another_sha1};
    c.log_line = "desktop: $D/own.gba is not the game's cartridge; it keeps its own save beside it";
    list.push_back(c);
  }
  {
    // game.toml is not created by the case, and no digest is given on the command line. The note
    // is still expected, because a configuration file among the arguments might supply the digest.
    Case c;
    c.name = "a configuration file may give the other image's digest: the note stands";
    c.args = {"--data-dir", "$D", "--rom", "$D/own.gba", "$D/game.toml"};
    c.other_image = "$D/own.gba";
    c.result = {kProgram, "--no-bios", "--window", "--skip-bios-intro", "--rom", "$D/own.gba", "$D/game.toml"};
    c.log_line = "desktop: $D/own.gba is not the game's cartridge; it keeps its own save beside it";
    list.push_back(c);
  }
  // The runner refuses these and says why; a note about their save would
  // speak of a run that does not start (was: the note, then the refusal).
  for (const auto& [what, rom, extra] : std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>{
           {"a --rom that isn't there", "$D/nothere.gba", {}},
           {"a folder as --rom", "$D", {}},
           {"another image without its digest", "$D/own.gba", {}},
           {"another image with another digest", "$D/own.gba", {"--rom-sha1", std::string(40, 'a')}}}) {
    // own.gba is written for each row, so the first row fails on its path alone and the last two
    // on the digest: none given, or forty times the letter a. The arguments must still arrive
    // unchanged.
    Case c;
    c.name = what + ": handed to the runner, which refuses it; nothing said of saves";
    c.args = {"--data-dir", "$D", "--rom", rom};
    c.args.insert(c.args.end(), extra.begin(), extra.end());
    c.regions = {-1};
    c.other_image = "$D/own.gba";
    c.result = {kProgram, "--no-bios", "--window", "--skip-bios-intro", "--rom", rom};
    c.result.insert(c.result.end(), extra.begin(), extra.end());
    c.absent_text = "is not the game's cartridge";
    list.push_back(c);
  }
  // Refused options stop before the setup screen; the runner would refuse
  // them only after its Play.
  for (const auto& [option, refusal] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--bogus"}, "[quillon:runtime] unknown argument --bogus"},
           {{"--volume", "200"}, "[quillon:runtime] invalid --volume value (expected 0..100)"},
           {{"--setup", "--frames"}, "[quillon:runtime] missing value for --frames"}}) {
    // The region answer -1 would open the setup if the launcher got that far, so the expected 0
    // setup calls prove the order. In the row with --setup even the explicit request comes second
    // to the refusal.
    Case c;
    c.name = "a refused option stops before the setup screen";
    c.args = {"--data-dir", "$D"};
    c.args.insert(c.args.end(), option.begin(), option.end());
    c.regions = {-1};
    c.play = false;
    c.result = {kProgram};
    c.log_line = refusal;
    list.push_back(c);
  }
  {
    // The copy is known by its digest, not by its name or place: its bytes are kReleaseImage. So
    // the game's own save path is added although the player chose the file.
    Case c;
    c.name = "--rom naming a copy of the release's image: the game's save";
    c.args = {"--data-dir", "$D", "--rom", "$D/copy.gba"};
    c.release_copy = "$D/copy.gba";
    c.result = {kProgram, "--no-bios", "--save-path", "$F/vardun.sav", "--window", "--skip-bios-intro",
                "--rom", "$D/copy.gba"};
    list.push_back(c);
  }
  {
    // Only one --save-path may reach the runner here: the launcher leaves its own out and the
    // player's stays where it was typed.
    Case c;
    c.name = "the player's own --save-path stands";
    c.args = {"--data-dir", "$D", "--rom", "$D/copy.gba", "--save-path", "/tmp/mine.sav"};
    c.release_copy = "$D/copy.gba";
    c.result = {kProgram, "--no-bios", "--window", "--skip-bios-intro", "--rom", "$D/copy.gba", "--save-path",
                "/tmp/mine.sav"};
    list.push_back(c);
  }
  {
    Case c;
    c.name = "a correct BIOS image";
    c.args = {"--data-dir", "$D"};
    c.regions = {kOwn};
    c.good_bios = true;
    c.result = {kProgram, "--rom", "$F/vardun.gba", "--bios", "$D/gba_bios.bin", "--save-path", "$F/vardun.sav",
                "--window", "--skip-bios-intro"};
    list.push_back(c);
  }
  {
    Case c;
    c.name = "the no_bios marker beats a correct BIOS";
    c.args = {"--data-dir", "$D"};
    c.regions = {kOwn};
    c.good_bios = true;
    c.no_bios_marker = true;
    c.result = played;
    list.push_back(c);
  }
  // The --no-bios put before the player's arguments wins over their --bios:
  // one line says that BIOS is not used, and why.
  {
    Case c;
    c.name = "the player's --bios with no BIOS installed";
    c.args = {"--data-dir", "$D", "--bios", "/b/mine.bin", "--frames", "2"};
    c.regions = {kOwn};
    c.result = with({"--bios", "/b/mine.bin", "--frames", "2"});
    c.log_line = "desktop: --bios /b/mine.bin is not used: no GBA BIOS is installed in the data folder, so the run "
                 "uses the built-in replacement (the setup screen installs one)";
    list.push_back(c);
  }
  {
    // A correct BIOS is installed, so the marker must be the reason given. Of the two --bios
    // options the line names the last, /b/mine.bin, while both stay in the arguments.
    Case c;
    c.name = "the player's --bios under the no_bios marker";
    c.args = {"--data-dir", "$D", "--bios", "/b/first.bin", "--bios", "/b/mine.bin"};
    c.regions = {kOwn};
    c.good_bios = true;
    c.no_bios_marker = true;
    c.result = with({"--bios", "/b/first.bin", "--bios", "/b/mine.bin"});
    c.log_line = "desktop: --bios /b/mine.bin is not used: the data folder's no_bios marker asks for the built-in "
                 "replacement";
    list.push_back(c);
  }
  for (const auto& [what, args, good_bios] : std::vector<std::tuple<std::string, std::vector<std::string>, bool>>{
           {"an installed BIOS: the player's --bios comes later and is used", {"--bios", "/b/mine.bin"}, true},
           {"the player's own --no-bios", {"--bios", "/b/mine.bin", "--no-bios"}, false},
           {"a --bios that is another option's value", {"--screen", "--bios", "--frames", "2"}, false}}) {
    // In the third row "--bios" is the value of --screen, so a plain search for the text would
    // wrongly find an option there. The launcher has to step over option values to get this right.
    Case c;
    c.name = what + ": nothing said of the BIOS";
    c.args = {"--data-dir", "$D"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.regions = {kOwn};
    c.good_bios = good_bios;
    c.result = {kProgram, "--rom", "$F/vardun.gba"};
    // The launcher's own BIOS choice stands before the player's arguments, which are appended
    // last; with an installed BIOS the list therefore holds two --bios pairs.
    if (good_bios) c.result.insert(c.result.end(), {"--bios", "$D/gba_bios.bin"});
    else c.result.push_back("--no-bios");
    c.result.insert(c.result.end(), {"--save-path", "$F/vardun.sav"});
    c.result.insert(c.result.end(), {"--window", "--skip-bios-intro"});
    c.result.insert(c.result.end(), args.begin(), args.end());
    c.absent_text = "is not used";
    list.push_back(c);
  }
  return list;
}

// Each case gets a fresh root, so no lock, log or moved mod carries over to the next one.
TEST(Launcher, PreparesTheRunsArguments) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const std::string data = root.path() + "/data" + c.data_sub;
    const Outcome o = run_case(c, root.path());
    EXPECT_EQ(o.play, c.play) << o.output;
    EXPECT_EQ(o.result, expand(c.result, data)) << o.output;
    EXPECT_EQ(o.setup_calls, c.setup_calls);
    EXPECT_EQ(o.handover, c.handover);
    if (!c.log_line.empty()) {
      // The added newline pins the end of the line, so a message that goes on with more text
      // fails. The start is left open, as other text may stand before it on the line.
      EXPECT_NE(o.output.find(expand({c.log_line}, data)[0] + "\n"), std::string::npos) << o.output;
    }
    if (!c.absent_text.empty()) {
      EXPECT_EQ(o.output.find(c.absent_text), std::string::npos) << o.output;
    }
  }
}

// The table checks only the arguments and the log; this test follows the file itself and the words
// the player sees. The doubled backslashes match the escaped line breaks in run_case's report.
TEST(Launcher, RefusedModIsMovedAndThePlayerTold) {
  Case c;
  c.name = "refused";
  c.args = {"--data-dir", "$D"};
  c.regions = {kOwn};
  c.mod = true;
  c.patch_applies = false;
  TempFolder root;
  const Outcome o = run_case(c, root.path());
  const std::string files = kOwn == 0 ? root.path() + "/data" : root.path() + "/data/japan";
  EXPECT_FALSE(fs::exists(files + "/mod/better.ips"));
  EXPECT_TRUE(fs::exists(files + "/mod_refused/better.ips"));
  EXPECT_EQ(o.box,
            "Mod|The mod better.ips can't be played: the patch is for another ROM.\\n\\nThe original game starts "
            "instead. Choose another mod in Options > Mod.|warning");
}

TEST(Launcher, PlayerModeWorksInTheLogsFolderWithDefaultsAndTheSavedWindow) {
  // Once with the variable unset, where the launcher must supply "0", and once with "1" already
  // set, which must survive.
  for (const bool preset : {false, true}) {
    Case c;
    c.name = "defaults";
    c.args = {"--data-dir", "$D"};
    c.regions = {kOwn};
    c.display_cfg = "window=1280x720\n";
    if (preset) c.env = {"QUILLON_SELFHEAL_RECOMPILE=1"};
    TempFolder root;
    const Outcome o = run_case(c, root.path());
    EXPECT_EQ(o.cwd, root.path() + "/data/logs");
    EXPECT_EQ(o.env_recompile, preset ? "1" : "0") << "a value already set is never changed";
    // The shift binds tighter than the or: 1280 * 65536 + 720 = 83886800, taken from
    // window=1280x720 in display.cfg.
    EXPECT_EQ(o.window_request, 1280u << 16 | 720u);
    EXPECT_NE(o.output.find("Ashgrove Recomp 1.3.1 (Linux), started "), std::string::npos) << o.output;
  }
}

// A second start on a data folder that a run holds: the player is told who
// holds it, nothing is prepared and no run log is opened.
TEST(Launcher, ASecondStartOnALockedFolderStops) {
  TempFolder root;
  const std::string data = root.path() + "/data";
  fs::create_directories(data);
  // The lock is taken in the test process before run_case forks, so the child meets a folder held
  // by its parent and the process number in the message is this process's getpid().
  ASSERT_EQ(platform::lock_for_run(data + "/running.lock", nullptr), platform::RunLock::Taken);
  Case c;
  c.name = "locked";
  c.args = {"--data-dir", "$D"};
  c.regions = {kOwn};
  const Outcome o = run_case(c, root.path());
  const std::string running = "the game is already running (process " + std::to_string(getpid()) + ")";
  EXPECT_FALSE(o.play);
  EXPECT_EQ(o.result, std::vector<std::string>{kProgram});
  EXPECT_NE(o.output.find("desktop: " + running + "\n"), std::string::npos) << o.output;
  // The box carries the same sentence as the log, with a capital and a full stop: "the game is..."
  // becomes "The game is...", made by putting a T before everything after the first letter.
  EXPECT_EQ(o.box, std::string(kGameRegions[kOwn].title) + "|T" + running.substr(1) + ".|error");
  EXPECT_FALSE(fs::exists(data + "/logs/last_run.log"));
}

// Our temporaries, whatever a killed write or another user left at their
// names (a file, a link to an outside file or to nowhere, a named pipe, an
// empty folder), are removed without being followed; files that are not
// ours stay, and so does everything outside.
TEST(Launcher, StaleTemporariesOfOurFilesAreRemovedWhateverTheyAre) {
  TempFolder root;
  const std::string data = root.path() + "/data";
  const std::string files = kOwn == 0 ? data : data + "/japan";
  const std::string outside = root.write_text("outside.txt", "outside");
  // Only a name: the file is never written, so links to it dangle. The last check makes sure that
  // nothing created it through such a link.
  const std::string nowhere = root.file("nowhere.txt");
  // Relative to the game-files folder ("^" the data folder instead).
  const std::vector<std::string> stale = {"vardun.sav.tmp",
                                          "vardun.state3.tmp",
                                          "states/0007.state.tmp",
                                          "states/next.tmp",
                                          "states/0007.png.tmp",
                                          "states/0007.txt.tmp",
                                          "states-1f2e3d4c/0001.state.tmp",
                                          "^enhancements.cfg.tmp",
                                          "^display.cfg.tmp",
                                          "^game.cfg.tmp",
                                          "^no_bios.tmp",
                                          "^logs/debug/s1.state.tmp",
                                          "^logs/debug/deep/s2.state.tmp",
                                          "^logs/hang_dump.log.tmp",
                                          "^logs/hang_fp_tail.csv.tmp",
                                          "^badges/1234.png.tmp"};
  // Near misses of the names above: a .tmp file with a name that isn't one of ours, or one of our
  // files without the .tmp ending. They guard against a removal that goes by the ending alone.
  const std::vector<std::string> kept = {"notes.tmp",         "states/notes.png.tmp",  "vardun.state3",
                                         "states/0007.state", "^logs/debug/notes.tmp", "^logs/other.json.tmp"};
  const auto place = [&](const std::string& name) {
    return name[0] == '^' ? data + "/" + name.substr(1) : files + "/" + name;
  };
  // The ways a leftover can look, each made at the given path. The named pipe matters because
  // opening one for reading waits for a writer, so a cleanup that opened its files could hang.
  const std::function<void(const std::string&)> kinds[] = {
      [](const std::string& p) { std::ofstream(p) << "half"; },
      [&](const std::string& p) { fs::create_symlink(outside, p); },
      [&](const std::string& p) { fs::create_symlink(nowhere, p); },
      [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
      [](const std::string& p) { fs::create_directory(p); },
  };
  for (size_t i = 0; i < stale.size(); ++i) {
    const std::string path = place(stale[i]);
    fs::create_directories(fs::path(path).parent_path());
    // The kinds are dealt out in turn: entry 0 becomes a half-written file, 1 a link to the
    // outside file, 3 a pipe, 5 a half-written file again. Reordering the list changes which name
    // gets which kind.
    kinds[i % std::size(kinds)](path);
  }
  for (const std::string& name : kept) {
    fs::create_directories(fs::path(place(name)).parent_path());
    std::ofstream(place(name)) << "whole";
  }
  Case c;
  c.name = "stale";
  c.args = {"--data-dir", "$D"};
  c.regions = {kOwn};
  const Outcome o = run_case(c, root.path());
  EXPECT_TRUE(o.play);
  for (const std::string& name : stale) {
    // symlink_status looks at the link itself. A plain exists() follows it and would call a
    // dangling link absent even if it had not been removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(place(name)))) << name;
    EXPECT_NE(o.output.find("desktop: removed " + place(name) + ", left by a write that did not finish\n"),
              std::string::npos)
        << name << "\n" << o.output;
  }
  for (const std::string& name : kept) EXPECT_EQ(read_file(place(name)), "whole") << name;
  // A cleanup that wrote or truncated through the link would have changed this file.
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
}

// The installed defaults: the rewind and fast-forward keys, then the ten
// buttons from slot 4.
// A save flush that fails in the run is shown to the player as a notice.
TEST(Launcher, FrontEndTakesTheRunnersFailedFlushes) {
  TempFolder root;
  // The first case has no data folder, so the hook must be set even when the launcher passes the
  // arguments on as they are.
  run_case(cases().front(), root.path());
  EXPECT_EQ(read_file(root.path() + "/flush_hook.txt"), "1");
}

TEST(Launcher, WritesTheDefaultKeyMap) {
  // Cleared first, so a slot that write_default_keymap leaves alone reads 0 and not a value from
  // earlier; slots 2 and 3 are expected to be 0.
  for (int32_t& k : g_host_keymap) k = 0;
  write_default_keymap();
  const int32_t expected[14] = {53, 31, 0, 0, 27, 29, 229, 40, 79, 80, 82, 81, 8, 20};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(g_host_keymap[i], expected[i]) << i;
}

}  // namespace
