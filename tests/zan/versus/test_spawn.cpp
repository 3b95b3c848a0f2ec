// The child's environment as a pure function of ours and the additions, and
// the start itself through a stand-in child that reports what it got.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "support/child_probe.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "vs_fixture.h"
#include "zan/versus/vs_spawn.h"

namespace {

using env_test::ScopedEnv;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The search for the equals sign starts at the second character, so a leading one belongs to the
// name: "=C:=C:\games" gives "=C:" and "==x" gives "=". With no later sign, as in "=" or
// "NOVALUE", the whole entry is the name.
TEST(VsEnvEntryName, TextBeforeTheFirstEqualsSignPastTheFirstCharacter) {
  const struct {
    const char* entry;
    const char* name;
  } cases[] = {
      {"PATH=/bin", "PATH"}, {"=C:=C:\\games", "=C:"}, {"A==b", "A"},  {"NOVALUE", "NOVALUE"},
      {"=", "="},            {"", ""},                 {"==x", "="},   {"X=", "X"},
  };
  for (const auto& c : cases) EXPECT_EQ(zan::env_entry_name(c.entry), c.name) << c.entry;
}

TEST(VsChildEnvironment, DropsOurSettingsAndSortsStablyByFoldedName) {
  // The prefixes match in any letter case and include the underscore: sdl_audiodriver, Zan_X,
  // quillon_log and Quillon_ go, while SDL and ZANA stay.
  const Strings inherited = {"PATH=/bin",    "sdl_audiodriver=x", "Zan_X=1", "=C:=x",      "SDL=keep",
                             "ZANA=keep",    "home=1",            "HOME=2",  "quillon_log=1", "Quillon_=2"};
  const Strings additions = {"SDLX=a", "SDL_X=b", "PATH=/extra", "QUILLON_LINK=child:5"};
  // Equal folded names keep their input order, inherited before added, so home=1 stays ahead of
  // HOME=2 and both PATH entries survive. SDL_X comes before SDLX although it was added after it.
  const Strings expected = {"=C:=x",      "home=1",   "HOME=2",  "PATH=/bin", "PATH=/extra", "QUILLON_LINK=child:5",
                            "SDL=keep",   "SDL_X=b",  "SDLX=a",  "ZANA=keep"};
  EXPECT_EQ(zan::vs_child_environment(inherited, additions), expected);
}

TEST(VsChildEnvironment, EdgeCases) {
  const struct {
    Strings inherited, additions, expected;
  } cases[] = {
      {{}, {}, {}},
      // Additions are never filtered; they come after inherited twins.
      {{"ZAN_VS_OPPONENT=1"}, {"ZAN_VS_OPPONENT=1"}, {"ZAN_VS_OPPONENT=1"}},
      {{"B=inherited"}, {"b=added", "B=added2"}, {"B=inherited", "b=added", "B=added2"}},
      // '_' sorts before every letter once letters are folded, '=' before '_'.
      {{"A_=1", "AB=2", "A=3", "=A:=4"}, {}, {"=A:=4", "A=3", "A_=1", "AB=2"}},
      // Bytes above 0x7F sort after ASCII.
      {{"\xC3\xA9T\xC3\xA9=1", "Z=2"}, {}, {"Z=2", "\xC3\xA9T\xC3\xA9=1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(zan::vs_child_environment(c.inherited, c.additions), c.expected);
}

class VsSpawn : public vs_test::VersusTest {
 protected:
  // Waits for the recorded child's end; its exit code, or -2 on a time-out.
  static int wait_child() {
    // -2 keeps a time-out apart from -1, which vs_child_ended gives for a child ended by a signal
    // or when none is recorded.
    int code = -2;
    if (!vs_test::eventually([&] { return zan::vs_child_ended(&code); }, std::chrono::seconds(20))) return -2;
    return code;
  }
  // Resolves symbolic links, so a temporary folder reached through one still compares equal to the
  // path the child reports. The path must exist, or canonical throws.
  static std::string real(const std::string& path) { return fs::canonical(path).string(); }
};

TEST_F(VsSpawn, ChildGetsExactlyItsArgumentsEnvironmentFolderAndThreeDescriptors) {
  TempFolder folder;
  // The session folder becomes the child's working folder, so it has to be set before the start.
  zan::g_vs_session_dir = folder.path();
  const std::string log = folder.write_text("child.log", "old content that must go\n");
  // The empty string, the trailing backslash and the line feed would be lost or split if the
  // arguments went through a shell or a joined command line.
  const Strings args = {VS_CHILD_PROBE,   "plain",          "with space", "",
                        "quote\"inside",  "back\\slash\\",  "line\nfeed", "tab\tvt\v"};
  const Strings additions = {"ZAN_VS_PARENT_PID=42", "SDL_AUDIODRIVER=dummy", "QUILLON_LINK=child:9"};
  ScopedEnv drop_sdl("SDL_AUDIODRIVER", "pulse");
  ScopedEnv drop_zan("zan_vs_mirror", "1");
  ScopedEnv keep("VS_TEST_INHERITED", "kept");
  // A descriptor a careless start would hand on.
  const int stray = ::open("/dev/zero", O_RDONLY);
  // Below 3 it would take a standard descriptor's place, which the child gets replaced anyway, and
  // would prove nothing about leaks.
  ASSERT_GE(stray, 3);

  const int pid = zan::vs_spawn_process(args, additions, log);
  ::close(stray);
  ASSERT_GT(pid, 0);
  EXPECT_GE(zan::g_vs_child_process, 0);
  // Worked out while the ScopedEnv values are still set, so it starts from the same environment
  // the child was started from.
  const Strings expected_env = zan::vs_child_environment(platform::own_environment(), additions);
  ASSERT_EQ(wait_child(), 0);

  const std::string text = folder.read_text("child.log");
  EXPECT_EQ(text.find("old content"), std::string::npos);
  const test_support::ProbeReport r = test_support::read_probe_report(text);
  ASSERT_TRUE(r.ok) << text;
  EXPECT_EQ(r.pid, pid);
  EXPECT_EQ(r.args, args);
  EXPECT_EQ(r.env, expected_env);
  EXPECT_EQ(r.cwd, real(folder.path()));
  // The whole map is compared, so one extra open descriptor in the child fails the test.
  const std::map<int, std::string> fds = {{0, "/dev/null"}, {1, real(log)}, {2, real(log)}};
  EXPECT_EQ(r.fds, fds);
}

TEST_F(VsSpawn, LogThatCannotBeOpenedGivesDevNullAndNewLogsAreTheUsersOnly) {
  TempFolder folder;
  zan::g_vs_session_dir = folder.path();
  const std::string report = folder.file("report.txt");
  // The log's folder does not exist, so opening it fails but the start still succeeds. Standard
  // output is then lost, hence the report in a file of its own.
  ASSERT_GT(zan::vs_spawn_process({VS_CHILD_PROBE, "--probe-report", report}, {}, folder.file("missing/child.log")), 0);
  ASSERT_EQ(wait_child(), 0);
  const test_support::ProbeReport r = test_support::read_probe_report(folder.read_text("report.txt"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.fds.at(1), "/dev/null");
  EXPECT_EQ(r.fds.at(2), "/dev/null");

  const std::string log = folder.file("fresh.log");
  ASSERT_GT(zan::vs_spawn_process({VS_CHILD_PROBE}, {}, log), 0);
  ASSERT_EQ(wait_child(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // The mask leaves out the file type bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(test_support::read_probe_report(folder.read_text("fresh.log")).ok);
}

TEST_F(VsSpawn, MissingProgramIsReportedWithTheSystemsCode) {
  TempFolder folder;
  zan::g_vs_session_dir = folder.path();
  testing::internal::CaptureStderr();
  const int pid = zan::vs_spawn_process({folder.file("no-such-program")}, {}, folder.file("child.log"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pid, -1);
  // Error 2 is ENOENT. posix_spawn returns its error code instead of setting errno.
  EXPECT_EQ(err, "vs-cpu: posix_spawn failed (error 2)\n");
  EXPECT_EQ(zan::g_vs_child_process, -1);
}

}  // namespace
