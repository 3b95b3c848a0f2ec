// Starting the other game: this test program stands in for the child (it
// is what program_path names), so the start is tested end to end: the
// arguments built from the player's options, the environment additions, the
// log, the token and the lines written.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/process.h"
#include "runtime/env.h"
#include "support/child_probe.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "vs_fixture.h"
#include "zan/versus/vs_child.h"
#include "zan/versus/vs_spawn.h"

// Lets one executable play both sides of a start. The test process builds a launch and calls
// vs_start_child, which runs this same program again; that second process reports its arguments,
// environment, folder and pid through its log instead of running tests. The fixture waits for the
// child's end, reads the report back, and each test compares it with what the launch and the
// player's options should have produced.
int main(int argc, char** argv) {
  // The start adds this variable to the child's environment. The check comes before GoogleTest is
  // set up; without it the child would run the tests itself and start further children.
  if (env_text("ZAN_VS_PARENT_PID")) return test_support::child_probe_main(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {

using env_test::ScopedEnv;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Resolves against the test's own working directory. The child runs in the session folder, where a
// relative path such as games/orvanne.gba would name another file.
std::string absolute(const std::string& path) { return fs::absolute(path).string(); }

// Picks out the entries by name prefix. The name is put in upper case first, so a leaked
// zan_vs_mode is caught as well as ZAN_VS_MODE.
bool ours(const std::string& entry) {
  std::string name = zan::env_entry_name(entry);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return name.rfind("ZAN_", 0) == 0 || name.rfind("QUILLON_", 0) == 0 || name.rfind("SDL_", 0) == 0;
}

// Gives each test a fresh folder that serves as the session folder: the child's log is read from
// there and its working directory is expected to be there.
class VsStartChild : public vs_test::VersusTest {
 protected:
  void SetUp() override {
    VersusTest::SetUp();
    zan::g_vs_session_dir = folder_.path();
  }

  // Leaves the token empty, which makes the start draw one; a test that wants its own sets it
  // afterwards. The fixture does not create the two files named here.
  zan::VsChildLaunch launch() const {
    zan::VsChildLaunch s;
    s.link = "child:4242";
    s.load_state = folder_.file("vs.state");
    s.save_path = folder_.file("vardun.sav");
    s.env = {"ZAN_VS_OPPONENT=1", "ZAN_SETTINGS_ON=water"};
    s.label = "the computer's game";
    return s;
  }

  // Starts the child, waits for its end and reads its report from the log.
  test_support::ProbeReport run(zan::VsChildLaunch& s, std::string* err = nullptr, const char* log = "opponent.log") {
    // The launch comes in by reference because the start writes the drawn token into it, and
    // callers compare that token with the child's report.
    testing::internal::CaptureStderr();
    const bool started = zan::vs_start_child(s);
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    EXPECT_TRUE(started) << text;
    if (!started) return {};
    // Starts at a value other than 0, so an exit code that was not filled in fails the check
    // below. The log is read after the child has ended, when its report is complete.
    int code = -2;
    EXPECT_TRUE(vs_test::eventually([&] { return zan::vs_child_ended(&code); }, std::chrono::seconds(20)));
    EXPECT_EQ(code, 0);
    return test_support::read_probe_report(folder_.read_text(log));
  }

  // The caller must make sure there are at least that many arguments, as the tests do with their
  // size checks.
  static Strings tail(const Strings& args, size_t from) { return Strings(args.begin() + static_cast<long>(from), args.end()); }

  TempFolder folder_;
};

TEST_F(VsStartChild, ArgumentsCarryThePlayersCartridgeBiosAndPatch) {
  // Follows the link to the real file: the child's first argument is this path, not the
  // AshgroveRecomp of the player's command line.
  const std::string self = fs::canonical("/proc/self/exe").string();
  const struct {
    Strings player;
    Strings expected_options;  // after the program path
  } cases[] = {
      {{"AshgroveRecomp", "--rom", "games/orvanne.gba", "--rom-sha1", "00AAff", "--no-bios"},
       {"--rom", absolute("games/orvanne.gba"), "--rom-sha1", "00AAff", "--no-bios"}},
      {{"AshgroveRecomp", "--bios", "bios/gba.bin", "--rom", "/data/orvanne.gba"},
       {"--rom", "/data/orvanne.gba", "--bios", absolute("bios/gba.bin")}},
      {{"AshgroveRecomp", "--rom", "/data/orvanne.gba"}, {"--rom", "/data/orvanne.gba"}},
      // A BIOS path wins over --no-bios; the patch comes after both.
      {{"AshgroveRecomp", "--no-bios", "--rom-patch", "fix.ips", "--bios", "/b.bin", "--rom", "/g.gba"},
       {"--rom", "/g.gba", "--bios", "/b.bin", "--rom-patch", absolute("fix.ips")}},
  };
  for (const auto& c : cases) {
    zan::vs_set_program_args(c.player);
    zan::VsChildLaunch s = launch();
    const test_support::ProbeReport r = run(s);
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.args.empty());
    EXPECT_EQ(r.args[0], self);
    // The launch's own options follow the player's. At 60 frames a second, 2000000000 frames last
    // over a year, and the number still fits a signed 32-bit integer.
    Strings expected = c.expected_options;
    expected.insert(expected.end(), {"--save-path", s.save_path, "--load-state", s.load_state, "--no-window",
                                     "--frames", "2000000000"});
    EXPECT_EQ(tail(r.args, 1), expected) << c.player[2];
    EXPECT_EQ(r.cwd, fs::canonical(folder_.path()).string());
  }
}

TEST_F(VsStartChild, CopyWindowOnlyWhenTheSettingBeginsWithOne) {
  zan::vs_set_program_args({"AshgroveRecomp", "--rom", "/g.gba"});
  // The value 10 shows that the first character decides, not the whole text. Both endings are
  // three strings long, so comparing the last three arguments is enough.
  const struct {
    const char* value;
    Strings last;
  } cases[] = {
      {"10", {"--window", "--scale", "1"}},
      {"1", {"--window", "--scale", "1"}},
      {"0", {"--no-window", "--frames", "2000000000"}},
      {"yes", {"--no-window", "--frames", "2000000000"}},
      {nullptr, {"--no-window", "--frames", "2000000000"}},
  };
  for (const auto& c : cases) {
    ScopedEnv window("ZAN_VS_COPY_WINDOW", c.value);
    zan::VsChildLaunch s = launch();
    const test_support::ProbeReport r = run(s);
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.args.size(), 3u);
    EXPECT_EQ(tail(r.args, r.args.size() - 3), c.last) << (c.value ? c.value : "unset");
  }
}

TEST_F(VsStartChild, EnvironmentIsTheFixedAdditionsTheSpecsAndTheExtraEntries) {
  zan::vs_set_program_args({"AshgroveRecomp", "--rom", "/g.gba"});
  // The player's own settings never reach the child.
  ScopedEnv video("SDL_VIDEODRIVER", "x11");
  // The player's link is parent:1 while the launch asks for child:4242, so a leaked entry would
  // show up as a second QUILLON_LINK in the list below.
  ScopedEnv link("QUILLON_LINK", "parent:1");
  ScopedEnv mode("zan_vs_mode", "1");
  const std::string pid = std::to_string(::getpid());
  const struct {
    const char* child_env;
    Strings extra;
  } cases[] = {
      {"  A=1  B=2 ", {"A=1", "B=2"}},
      {"", {}},
      // A repeated fixed addition stands after the fixed one.
      {"QUILLON_UNSEEN=0 NOEQUALS", {"QUILLON_UNSEEN=0", "NOEQUALS"}},
  };
  for (const auto& c : cases) {
    ScopedEnv child_env("ZAN_VS_CHILD_ENV", c.child_env);
    zan::VsChildLaunch s = launch();
    const test_support::ProbeReport r = run(s);
    ASSERT_TRUE(r.ok);
    // Read after the run, since the launch had no token before it.
    ASSERT_EQ(s.token.size(), 32u);
    Strings additions = {"QUILLON_LINK=child:4242",   "QUILLON_LINK_TOKEN=" + s.token,
                         "QUILLON_SELFHEAL_RECOMPILE=0", "QUILLON_UNSEEN=1",
                         "SDL_VIDEODRIVER=dummy",     "SDL_RENDER_DRIVER=software",
                         "SDL_AUDIODRIVER=dummy",     "ZAN_VS_PARENT_PID=" + pid,
                         "ZAN_VS_OPPONENT=1",         "ZAN_SETTINGS_ON=water"};
    additions.insert(additions.end(), c.extra.begin(), c.extra.end());
    // Checks the complete environment, but through the same function that may have built it. The
    // list written out below does not depend on that function.
    EXPECT_EQ(r.env, zan::vs_child_environment(platform::own_environment(), additions)) << c.child_env;

    // Our settings in the child, sorted by name, written out by hand.
    Strings settings;
    for (const std::string& e : r.env)
      if (ours(e)) settings.push_back(e);
    Strings expected = {"QUILLON_LINK=child:4242",      "QUILLON_LINK_TOKEN=" + s.token,
                        "QUILLON_SELFHEAL_RECOMPILE=0", "QUILLON_UNSEEN=1"};
    // Entries are ordered by name alone, with equal names left in the order they were added. A
    // sort of the whole text would put QUILLON_UNSEEN=0 before QUILLON_UNSEEN=1.
    if (std::string(c.child_env).find("QUILLON_UNSEEN=0") != std::string::npos) expected.push_back("QUILLON_UNSEEN=0");
    expected.insert(expected.end(), {"SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=software", "SDL_VIDEODRIVER=dummy",
                                     "ZAN_SETTINGS_ON=water", "ZAN_VS_OPPONENT=1", "ZAN_VS_PARENT_PID=" + pid});
    EXPECT_EQ(settings, expected) << c.child_env;
    // Covers entries such as A=1 and NOEQUALS, which have none of our prefixes and so are missing
    // from the settings list.
    for (const std::string& e : c.extra) EXPECT_NE(std::find(r.env.begin(), r.env.end(), e), r.env.end()) << e;
  }
}

TEST_F(VsStartChild, NetworkPlayLogsToOtherPlayerAndGivesTheMirrorItsToken) {
  zan::vs_set_program_args({"AshgroveRecomp", "--rom", "/g.gba"});
  // Network play changes the log's name and adds ZAN_VS_MIRROR_TOKEN, which carries the same value
  // as the link's token.
  zan::g_vs_network = true;
  zan::VsChildLaunch s = launch();
  s.link = "parent:5151";
  s.label = "the other player's game";
  s.env = {"ZAN_VS_MIRROR=1"};
  s.token = "00112233445566778899aabbccddeeff";  // the caller's own token is kept
  std::string err;
  const test_support::ProbeReport r = run(s, &err, "other_player.log");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(s.token, "00112233445566778899aabbccddeeff");
  for (const char* e : {"QUILLON_LINK=parent:5151", "QUILLON_LINK_TOKEN=00112233445566778899aabbccddeeff",
                        "ZAN_VS_MIRROR_TOKEN=00112233445566778899aabbccddeeff", "ZAN_VS_MIRROR=1"})
    EXPECT_NE(std::find(r.env.begin(), r.env.end(), e), r.env.end()) << e;
  // The pid comes from the child's own report, so the line is shown to name the process that
  // really ran.
  EXPECT_EQ(err, "vs-cpu: the other player's game started (pid " + std::to_string(r.pid) + ", link parent:5151, log " +
                     folder_.file("other_player.log") + ")\n");
  EXPECT_FALSE(fs::exists(folder_.file("opponent.log")));
}

TEST_F(VsStartChild, EachStartDrawsItsOwnTokenAndNeverPrintsIt) {
  zan::vs_set_program_args({"AshgroveRecomp", "--rom", "/g.gba"});
  std::string tokens[2], errs[2];
  for (int i = 0; i < 2; ++i) {
    zan::VsChildLaunch s = launch();
    const test_support::ProbeReport r = run(s, &errs[i]);
    ASSERT_TRUE(r.ok);
    tokens[i] = s.token;
    EXPECT_EQ(tokens[i].size(), 32u);
    // Thirty-two lower-case hex digits at 4 bits each make a token of 128 bits.
    EXPECT_EQ(tokens[i].find_first_not_of("0123456789abcdef"), std::string::npos) << tokens[i];
    EXPECT_NE(std::find(r.env.begin(), r.env.end(), "QUILLON_LINK_TOKEN=" + tokens[i]), r.env.end());
    EXPECT_EQ(errs[i], "vs-cpu: the computer's game started (pid " + std::to_string(r.pid) +
                           ", link child:4242, log " + folder_.file("opponent.log") + ")\n");
  }
  EXPECT_NE(tokens[0], tokens[1]);
  // Each message is searched for both tokens, so the second start must not print the first one's
  // either.
  for (const std::string& err : errs)
    for (const std::string& token : tokens) EXPECT_EQ(err.find(token), std::string::npos);
}

TEST_F(VsStartChild, RefusalsAndFailuresStartNothing) {
  zan::VsChildLaunch s = launch();
  // The option stands last with nothing after it, which counts as having no ROM.
  zan::vs_set_program_args({"AshgroveRecomp", "--window", "--rom"});  // --rom has no value
  testing::internal::CaptureStderr();
  EXPECT_FALSE(zan::vs_start_child(s));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vs-cpu: no ROM to start the computer's game with\n");

  // With a ROM in place, the next two failures come from the program path: first an empty one,
  // then one that names no file.
  zan::vs_set_program_args({"AshgroveRecomp", "--rom", "/g.gba"});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(zan::vs_start_child_program("", s));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vs-cpu: no program path to start the computer's game with\n");
  EXPECT_EQ(zan::g_vs_child_process, -1);

  // A marker for an earlier pid. The failed start must leave it as it was and the process handle
  // at -1; error 2 is ENOENT, no such file.
  zan::vs_child_set_pid(77);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(zan::vs_start_child_program(folder_.file("missing-program"), s));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vs-cpu: posix_spawn failed (error 2)\nvs-cpu: could not start the computer's game\n");
  EXPECT_EQ(zan::g_vs_child_pid, 77);
  EXPECT_EQ(zan::g_vs_child_process, -1);
  // Takes the marker away again, so that 77 is not left behind as a child's pid.
  zan::vs_child_set_pid(-1);
}

}  // namespace
