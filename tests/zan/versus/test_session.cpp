// The USA build's versus session on a synthetic console: the Connecting
// step's start check and snapshot, the computer's game and the network
// search, the mirror copy's start and channel, the link wait, the linked
// match's checks and every end, the folder's rules and the driver's lines.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "console/io_registers.h"
#include "session_fixture.h"
#include "zan/versus/vs_wire.h"

namespace {

namespace fs = std::filesystem;
using vs_test::world;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Read once by the driver: on for the whole program, so the state line's
// rule is seen in the test that looks for it.
const bool g_log_on = [] {
  ::setenv("ZAN_VS_LOG", "1", 1);
  ::unsetenv("QUILLON_LINK");
  // The initializer runs before main, so both variables are settled before the first test starts.
  // The value itself is there for SetUp to assert.
  return true;
}();

// A file that cannot be opened reads as an empty string and does not throw, so a missing file
// shows up as a failed comparison with the expected text.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plain substring search, so other lines on standard error around the expected one do not
// matter. Where a message ends in a line break, the break is part of the search and pins the end
// of the line.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The helpers build on one another: prepare_vs, start_computer and linked_computer take a computer
// session forward one phase at a time, and searching and linked_network do the same for a network
// session. An ASSERT that fails in a helper returns from that helper alone and the calling test
// goes on, so the first failure reported is the one to look at.
class UsaSession : public vs_test::SessionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_log_on);
    SessionTest::SetUp();
  }
  // Back to no session between the rows of a table.
  void reset() {
    // The running session is ended first, because an end can set g_vs_gave_up and add calls and
    // notices. Clearing them before it would leave traces for the next row. The network state, the
    // listen results and the child's settings are not set back here, so tables that change them
    // set them again in each row.
    if (zan::g_vs_phase.load() != zan::kVsIdle) lock_and_end("next row");
    zan::g_vs_gave_up = false;
    world().link_exists = false;
    world().calls.clear();
    world().notices.clear();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) zan::vs_frame();
  }
  // A VS session against the computer prepared on this frame.
  void prepare_vs() {
    // Cursor 1 with the default bytes is the ready Connecting step, so a single frame is enough.
    // The session's kind follows world().vs_mode as the caller left it: 1 makes a network session,
    // 0 one against the computer.
    connecting(1);
    zan::vs_frame();
    ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
  }
  void start_computer() {
    prepare_vs();
    // The snapshot file has to be in place before vs_session_start, which accepts no path but
    // g_vs_snapshot_path and goes on from that file.
    write_snapshot();
    ASSERT_TRUE(zan::vs_session_start(zan::g_vs_snapshot_path.c_str()));
    ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited);
  }
  void linked_computer() {
    start_computer();
    world().link.up = true;
    zan::vs_frame();
    ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsLinked);
  }
  // A network session searching, with B held when it started.
  void searching() {
    // The mode must be set before prepare_vs, since the frame that prepares the session already
    // settles g_vs_network.
    world().vs_mode = 1;
    ::setenv("ZAN_VS_NET_NONCE", "0x10", 1);
    // This pad value is the one the search test later expects in the match_begin call.
    bus_->io.set_keys(0x3F7);
    prepare_vs();
    write_snapshot();
    ASSERT_TRUE(zan::vs_session_start(zan::g_vs_snapshot_path.c_str()));
    ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsSearching);
  }
  void linked_network() {
    searching();
    // A network session is moved on by the pad reads through vs_key_filter, not by frames. The
    // first read sees the Playing state and starts the mirror copy, the second finds the link up.
    // The link may exist only after the start, because an existing link keeps the Connecting step
    // from preparing a session.
    world().net_state = static_cast<int>(zan::vsnet::VsNetState::Playing);
    zan::vs_key_filter(0x3FF);
    ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited);
    world().link_exists = true;
    world().link.up = true;
    zan::vs_key_filter(0x3FF);
    ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsLinked);
  }
};

// The first two rows are ready and differ only in the mode. The others each spoil one condition: a
// byte, the link mode, a link that already exists, or the cursor.
TEST_F(UsaSession, TheConnectingStepStartsASessionOnlyWhenItsBytesAreReady) {
  const struct {
    uint8_t cursor, b2830, b2836, link_mode;
    uint32_t vs_mode;
    bool link, starts;
  } rows[] = {
      {1, 0x24, 0x1A, 0, 0, false, true},   {1, 0x24, 0x1A, 0, 1, false, true},
      {1, 0x23, 0x1A, 0, 0, false, false},  {1, 0x24, 0x1B, 0, 0, false, false},
      {1, 0x24, 0x1A, 4, 0, false, false},  {1, 0x24, 0x1A, 0, 0, true, false},
      {2, 0x24, 0x1A, 0, 1, false, false},  {0, 0x24, 0x1A, 0, 0, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "cursor " << int(r.cursor) << " bytes " << int(r.b2830) << "/"
                                    << int(r.b2836) << " mode " << int(r.link_mode) << " vs " << r.vs_mode);
    reset();
    world().vs_mode = r.vs_mode;
    world().link_exists = r.link;
    connecting(r.cursor, r.b2830, r.b2836, r.link_mode);
    // Three frames also show that a prepared session stays in its phase while the snapshot is
    // awaited, and that a step which is not ready does not start late.
    frames(3);
    EXPECT_EQ(zan::g_vs_phase.load() == zan::kVsSnapshotWanted, r.starts);
    if (r.starts) {
      // Checked for starting rows alone, because only a preparation settles whether the session is
      // a network one.
      EXPECT_EQ(zan::g_vs_network, r.vs_mode == 1);
    }
  }
}

TEST_F(UsaSession, ReadyBytesPrepareOnTheirFrameAndTheSnapshotComesAtTheNextPadRead) {
  // With 0x20 in the first byte the step shows but is not ready, so five frames pass idle. The
  // same step with the default 0x24 then starts on its very first frame.
  connecting(1, 0x20, 0x1A);
  frames(5);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  connecting(1);
  CaptureStderr();
  zan::vs_frame();
  const std::string err = GetCapturedStderr();
  ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
  const std::string dir = zan::g_vs_session_dir;
  EXPECT_TRUE(has(err, "vs-cpu: VS's Connecting (computer): a snapshot (" + dir + ")\n")) << err;
  // Its own folder in TMPDIR, named after the process and the session,
  // open to this user only.
  const std::string prefix =
      tmp_.path() + "/zan-vs-" + std::to_string(getpid()) + "-" + std::to_string(zan::g_vs_session_count) + "-";
  // rfind with position 0 looks at the start of the string alone, so this is a test for a prefix.
  EXPECT_EQ(dir.rfind(prefix, 0), 0u) << dir;
  // The six further characters are as many as mkdtemp fills in, so the name cannot be foretold
  // from the process id and the count.
  EXPECT_EQ(dir.size(), prefix.size() + 6);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link that points to a directory would fail the
  // S_ISDIR check below.
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(zan::g_vs_snapshot_path, dir + "/vs.state");
  // The frame prepares the session but asks for no snapshot. The first pad read does that, and the
  // second read must not ask again, hence the count of 1.
  EXPECT_FALSE(world().called("drain 22099"));

  zan::vs_snapshot_on_read();
  zan::vs_snapshot_on_read();
  EXPECT_EQ(world().count("drain 22099"), 1);
  // The second argument is 1 for writing the state and 0 for loading it. A null answer means that
  // the request is not the session's own.
  EXPECT_STREQ(zan::vs_snapshot_path(22099, 1), zan::g_vs_snapshot_path.c_str());
  EXPECT_EQ(zan::vs_snapshot_path(22098, 1), nullptr);
  EXPECT_EQ(zan::vs_snapshot_path(1, 1), nullptr);
  // Loading the snapshot outside a network session's phase 3 is no versus load.
  EXPECT_EQ(zan::vs_snapshot_path(22099, 0), nullptr);
  // A path that is not the session's own, or a null one, is refused with false and leaves the
  // phase as it was, so the real snapshot can still start the session.
  EXPECT_FALSE(zan::vs_session_start((dir + "/other.state").c_str()));
  EXPECT_FALSE(zan::vs_session_start(nullptr));
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
}

TEST_F(UsaSession, ASnapshotNotWrittenIn300FramesEndsAndBlocksUntilTheStepIsLeft) {
  prepare_vs();
  const std::string first = zan::g_vs_session_dir;
  // The limit is exact: after 300 frames the session still waits, and frame 301 ends it.
  frames(300);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
  CaptureStderr();
  zan::vs_frame();
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(has(err, "vs-cpu: session ends: the snapshot was not written\n")) << err;
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  EXPECT_TRUE(zan::g_vs_gave_up);
  EXPECT_FALSE(fs::exists(first));
  // The Connecting step is still ready here, so without g_vs_gave_up a new session would start and
  // fail again every 301 frames.
  frames(20);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle) << "a failed session while the step shows starts nothing";
  // Leaving the step counts once a frame has seen it. That frame clears g_vs_gave_up, and the step
  // can then start a session again.
  away();
  zan::vs_frame();
  EXPECT_FALSE(zan::g_vs_gave_up);
  connecting(1);
  // Read just before the frame so that the new session must be exactly the next one. The count is
  // part of the folder's name, which keeps the second folder apart from the first.
  const int count = zan::g_vs_session_count;
  zan::vs_frame();
  ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
  EXPECT_EQ(zan::g_vs_session_count, count + 1);
  EXPECT_NE(zan::g_vs_session_dir, first);
  EXPECT_TRUE(has(zan::g_vs_session_dir, "-" + std::to_string(count + 1) + "-"));
}

TEST_F(UsaSession, ZanVsKeepKeepsTheFolderOfAnEndedSession) {
  ::setenv("ZAN_VS_KEEP", "1", 1);
  prepare_vs();
  // Copied before the end, because ending the session empties g_vs_session_dir even when the
  // folder itself stays. The test then has to remove the folder.
  const std::string dir = zan::g_vs_session_dir;
  lock_and_end("the test ends it");
  ::unsetenv("ZAN_VS_KEEP");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(zan::g_vs_session_dir.empty());
  fs::remove_all(dir);
}

TEST_F(UsaSession, TheComputersGameStartsFromTheSnapshotAsTheLinksChild) {
  TempFolder data;
  const std::string save = data.write_text("player.sav", "the player's save");
  // The player's save is found through the program's own arguments. The computer's game gets a
  // copy in the session's folder, so its --save-path is never the player's file.
  zan::vs_set_program_args({"AshgroveRecomp", "--rom", "game.gba", "--save-path", save});
  world().flags_on = {31, 41, 7};
  start_computer();
  const uint64_t clock = snapshot_clock();
  ASSERT_EQ(world().starts.size(), 1u);
  const zan::VsChildLaunch& s = world().starts[0];
  ASSERT_EQ(s.token.size(), 32u);
  // Port 0 asks for any free port, and the port that comes back goes into the child's link text as
  // child:4321. The same token goes to both ends. Its 32 characters are 16 bytes in hexadecimal.
  EXPECT_TRUE(world().called("parent " + std::to_string(clock) + " 0 " + s.token));
  EXPECT_EQ(s.link, "child:4321");
  EXPECT_EQ(s.load_state, zan::g_vs_snapshot_path);
  EXPECT_EQ(s.save_path, zan::g_vs_session_dir + "/vardun.sav");
  EXPECT_STREQ(s.label, "the computer's game");
  // Both lists together name all seven settings, here two on and five off, so none is left for the
  // child to decide by itself.
  EXPECT_EQ(s.env, (vs_test::Strings{"ZAN_VS_OPPONENT=1", "ZAN_SETTINGS_ON=fast_walk,smooth_pacing",
                                     "ZAN_SETTINGS_OFF=fast_loading,fast_actions,quick_enemy,fast_attack,fast_spells"}));
  EXPECT_EQ(slurp(s.save_path), "the player's save");
  // The host is held from the start until the link is up. It must be back at 0 after the link and
  // after every failed start.
  EXPECT_EQ(g_host_hold, 1);

  // The link comes up 1.5 s later: the match runs.
  world().now += 1'500'000'000;
  CaptureStderr();
  zan::vs_frame();
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited);
  world().link.up = true;
  // The link is noticed by the wait step itself, without another frame. The message counts from
  // the start: 1'500'000'000 ns are the 1500 ms it names.
  zan::vs_link_wait();
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(has(err, "vs-cpu: linked to the computer's game after 1500 ms\n")) << err;
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsLinked);
  EXPECT_EQ(g_host_hold, 0);
}

// An empty list of settings is still passed, as ZAN_SETTINGS_ON= with nothing after it. A save
// that does not exist is no failure: the child gets its path, but no file is made there.
TEST_F(UsaSession, WithNoSettingOnTheComputersGameGetsThemAllOffAndNoSave) {
  zan::vs_set_program_args({"AshgroveRecomp", "--rom", "game.gba", "--save-path", tmp_.file("missing.sav")});
  start_computer();
  const zan::VsChildLaunch& s = world().starts.at(0);
  EXPECT_EQ(s.env, (vs_test::Strings{
                       "ZAN_VS_OPPONENT=1", "ZAN_SETTINGS_ON=",
                       "ZAN_SETTINGS_OFF=fast_loading,fast_actions,fast_walk,quick_enemy,fast_attack,fast_spells,"
                       "smooth_pacing"}));
  EXPECT_FALSE(fs::exists(s.save_path));
}

TEST_F(UsaSession, TheStartsFailuresEndTheSessionAndGiveUp) {
  const struct {
    int parent_port;
    bool child_starts;
    const char* reason;
  } rows[] = {
      {-1, true, "no link could be started"},
      {4321, false, "the computer's game could not be started"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reason);
    reset();
    world().parent_port = r.parent_port;
    world().child_starts = r.child_starts;
    prepare_vs();
    const std::string dir = zan::g_vs_session_dir;
    write_snapshot();
    CaptureStderr();
    // The return value says that the path was the session's snapshot, not that the start worked.
    // It is true here although the session has already ended, so a caller must look at the phase
    // for the outcome.
    EXPECT_TRUE(zan::vs_session_start(zan::g_vs_snapshot_path.c_str()));
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(has(err, std::string("vs-cpu: session ends: ") + r.reason + "\n")) << err;
    EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
    EXPECT_TRUE(zan::g_vs_gave_up);
    EXPECT_EQ(g_host_hold, 0);
    EXPECT_TRUE(world().called("stop"));
    EXPECT_FALSE(fs::exists(dir));
  }
}

TEST_F(UsaSession, TheLinkWaitEndsAfter20sOrWhenTheChildEnds) {
  // The clock is first moved to 19 s, where the wait still runs, then by after_ns. The timeout
  // rows thus end at 39.000000001 s. The /bin/true row stays at 19 s, so the time limit cannot be
  // what ends it.
  struct Row {
    const char* child;  // the child's program, null for none
    int64_t after_ns;
    const char* reason;
  };
  const Row rows[] = {
      {nullptr, 20'000'000'001, "no link in 20 s"},
      {"/bin/sleep", 20'000'000'001, "no link in 20 s"},
      {"/bin/true", 0, "the copy ended before linking"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    reset();
    // Cleared by hand, because reset leaves the child's program of the row before in place.
    world().child_argv.clear();
    if (r.child) world().child_argv = {r.child, "30"};
    start_computer();
    // Kept in a local, because the end sets g_vs_child_pid to -1 and the check for a leftover
    // process still needs the number.
    const int pid = zan::g_vs_child_pid;
    if (r.child) {
      ASSERT_GT(pid, 0);
    }
    CaptureStderr();
    world().now += 19'000'000'000;
    zan::vs_frame();
    // Not checked for /bin/true, which may already have exited and ended the session by this
    // frame.
    if (r.after_ns > 0) {
      EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited);
    }
    world().now += r.after_ns;
    // The child that ends by itself is seen at the next link-wait step.
    ASSERT_TRUE(vs_test::eventually(
        [] {
          // The session's clock is simulated, but the child is a real process that needs real time
          // to exit, so the step is repeated until the session is idle or five real seconds are
          // over.
          zan::vs_key_filter(0x3FF);
          return zan::g_vs_phase.load() == zan::kVsIdle;
        },
        std::chrono::seconds(5)));
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(has(err, std::string("vs-cpu: session ends: ") + r.reason + "\n")) << err;
    EXPECT_TRUE(zan::g_vs_gave_up);
    EXPECT_EQ(zan::g_vs_child_pid, -1);
    EXPECT_EQ(zan::g_vs_child_pid_shared.load(), -1);
    // Whatever ran is gone and reaped.
    if (r.child) {
      // Signal 0 sends nothing and just asks whether the process exists. A process that has ended
      // but was not waited for still exists, so a failing kill shows that it was reaped too.
      EXPECT_NE(::kill(pid, 0), 0);
    }
  }
}

// The frames out of Multi-Player must follow one another. The first 100 and the later 180 make
// 280, well over the limit, yet the match runs on, because the frame between them set the count
// back. One more frame makes 181 in a row and ends it.
TEST_F(UsaSession, TheGameLeavingMultiPlayerFor181FramesEndsTheMatch) {
  linked_computer();
  port_multi(true);
  zan::vs_frame();
  EXPECT_TRUE(zan::g_vs_port_multi);
  port_multi(false);
  frames(100);
  port_multi(true);
  zan::vs_frame();  // a frame back in Multi-Player starts the count again
  port_multi(false);
  frames(180);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsLinked);
  CaptureStderr();
  zan::vs_frame();
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(has(err, "vs-cpu: session ends: the game closed its link\n")) << err;
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  EXPECT_FALSE(zan::g_vs_gave_up);
}

TEST_F(UsaSession, ALostLinkGivesUpOnlyWhileTheGameShowsItsConnectingStep) {
  for (const bool at_step : {true, false}) {
    SCOPED_TRACE(at_step ? "at the step" : "away");
    reset();
    linked_computer();
    // The step still shows after linked_computer unless it is left here. Giving up matters only
    // while it shows, since the next frame would otherwise prepare a new session at once.
    if (!at_step) away();
    world().link.up = false;
    CaptureStderr();
    zan::vs_frame();
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(has(err, "vs-cpu: session ends: the link to the computer's game was lost\n")) << err;
    EXPECT_EQ(zan::g_vs_gave_up, at_step);
  }
}

TEST_F(UsaSession, TheSearchShowsItselfAndStopsOnANewPressOfB) {
  searching();
  ASSERT_EQ(world().hellos.size(), 1u);
  const zan::vsnet::VsHello& h = world().hellos[0];
  // The text 0x10 in ZAN_VS_NET_NONCE is read as hexadecimal, which gives 16.
  EXPECT_EQ(h.nonce, 16u);
  EXPECT_EQ(zan::g_vs_nonce, 16u);
  EXPECT_EQ(h.kind, "vs");
  EXPECT_EQ(h.frame, 500u);
  EXPECT_EQ(h.clock, snapshot_clock());
  EXPECT_EQ(std::string(h.snapshot_bytes.begin(), h.snapshot_bytes.end()), "state");
  EXPECT_TRUE(h.save_bytes.empty());
  EXPECT_EQ(h.name.find(".local"), std::string::npos);
  EXPECT_TRUE(world().called("match_begin " + std::to_string(0x3F7) + " " + zan::g_vs_session_dir));
  EXPECT_EQ(g_host_hold, 1);

  // Pad bits are 0 while a button is held: 0x3FF is nothing pressed, and 0x3FD has bit 1, the B
  // button, clear.
  const uint16_t b_held = 0x3FD, none = 0x3FF;
  EXPECT_EQ(zan::vs_key_filter(b_held), 0x155) << "the match's exchange gives the buttons back";
  EXPECT_EQ(world().notices, (vs_test::Strings{"Looking for a player on this network... B: stop"}));
  // The notice returns at exactly 5 s: one nanosecond short of it there is still one, and the last
  // nanosecond brings the second.
  world().now += 4'999'999'999;
  zan::vs_key_filter(b_held);
  EXPECT_EQ(world().notices.size(), 1u) << "never sooner than 5 s after the last";
  world().now += 1;
  zan::vs_key_filter(b_held);
  EXPECT_EQ(world().notices.size(), 2u);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsSearching) << "B held since the start stops nothing";
  // The filter has to see B released before a press counts as new. This read supplies the release,
  // and the next one with B held stops the search.
  zan::vs_key_filter(none);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsSearching);
  CaptureStderr();
  zan::vs_key_filter(b_held);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  EXPECT_EQ(world().notices.back(), "Stopped looking.");
  EXPECT_TRUE(has(err, "vs-cpu: session ends: the player stopped looking\n")) << err;
  EXPECT_TRUE(world().called("stop_session the player stopped looking"));
  EXPECT_TRUE(world().called("match_end"));
  EXPECT_TRUE(zan::g_vs_gave_up);
  EXPECT_EQ(g_host_hold, 0);
}

TEST_F(UsaSession, TheSearchEndsAfter120sOrWithTheSessionsFailure) {
  const struct {
    int64_t after_ns;
    bool failed;
    const char* notice;
    const char* reason;
  } rows[] = {
      {120'000'000'001, false, "No player found on this network.", "no player found in 2 minutes"},
      {1, true, "no network: could not open the local network's ports",
       "no network: could not open the local network's ports"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reason);
    reset();
    // Set back for every row, because a Failed or Playing state left from before would end the new
    // search at its first pad read.
    world().net_state = static_cast<int>(zan::vsnet::VsNetState::Searching);
    searching();
    zan::vs_key_filter(0x3FF);
    world().now += 120'000'000'000;
    zan::vs_key_filter(0x3FF);
    EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsSearching);
    // In the first row this adds 1 ns to the 120 s already passed, just over the limit. In the
    // second the difference is negative and 0 is added, so the clock stays at the limit and the
    // failure alone ends the search.
    world().now += r.after_ns - 120'000'000'000 > 0 ? r.after_ns - 120'000'000'000 : 0;
    if (r.failed) {
      world().net_state = static_cast<int>(zan::vsnet::VsNetState::Failed);
      world().net_message = r.notice;
    }
    CaptureStderr();
    zan::vs_key_filter(0x3FF);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
    EXPECT_EQ(world().notices.back(), r.notice);
    EXPECT_TRUE(has(err, std::string("vs-cpu: session ends: ") + r.reason + "\n")) << err;
    EXPECT_TRUE(zan::g_vs_gave_up);
  }
}

TEST_F(UsaSession, APlayerFoundStartsTheMirrorCopyEvenWithBPressedAnew) {
  ::setenv("ZAN_VS_NET_DELAY", "", 1);
  searching();
  world().peer->nonce = 99;  // ours (16) is smaller: our game is the link's parent
  world().peer->frame = 777;
  world().peer->panel_w = 320;
  world().peer->panel_h = 200;
  world().peer->settings_text = "weather=0\n";
  world().peer->snapshot_bytes = {'o', 't', 'h', 'e', 'r'};
  world().peer->save_bytes = {'s', 'a', 'v'};
  world().net_state = static_cast<int>(zan::vsnet::VsNetState::Playing);
  // This read, with nothing pressed, already starts the mirror copy. The new press of B in the
  // next read falls into the link wait, where it no longer stops anything.
  zan::vs_key_filter(0x3FF);
  zan::vs_key_filter(0x3FD);
  ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited);
  const std::string dir = zan::g_vs_session_dir;
  EXPECT_EQ(slurp(dir + "/other.state"), "other");
  EXPECT_EQ(slurp(dir + "/other.sav"), "sav");
  EXPECT_EQ(slurp(dir + "/other/enhancements.cfg"), "weather=0\n");
  ASSERT_EQ(world().starts.size(), 1u);
  const zan::VsChildLaunch s = world().starts[0];
  EXPECT_EQ(s.load_state, dir + "/other.state");
  EXPECT_EQ(s.save_path, dir + "/other.sav");
  EXPECT_STREQ(s.label, "the other player's game");
  EXPECT_TRUE(zan::g_vs_link_parent);
  ASSERT_GT(zan::g_vs_link_port, 0);
  EXPECT_EQ(s.link, "child:" + std::to_string(zan::g_vs_link_port));
  ASSERT_EQ(s.env.size(), 6u);
  const std::string channel = s.env[1];
  ASSERT_EQ(channel.rfind("ZAN_VS_MIRROR_CHANNEL=", 0), 0u);
  // 22 is the length of ZAN_VS_MIRROR_CHANNEL= with its equals sign, so the number behind it is
  // read. This port is for the channel, and the link has another one.
  const int channel_port = std::atoi(channel.c_str() + 22);
  EXPECT_GT(channel_port, 0);
  EXPECT_NE(channel_port, zan::g_vs_link_port);
  // ZAN_VS_NET_DELAY is set but empty in this test and is still handed on. When it is unset the
  // entry is left out, which makes five entries instead of six.
  EXPECT_EQ(s.env, (vs_test::Strings{"ZAN_VS_MIRROR=1", channel, "ZAN_VS_MIRROR_CFG=" + dir + "/other",
                                     "ZAN_VS_MIRROR_PANEL=320x200", "ZAN_VS_MIRROR_FRAME0=777",
                                     "ZAN_VS_NET_DELAY="}));
  EXPECT_TRUE(world().called("load 22099"));
  EXPECT_TRUE(world().called("prime_delay"));
  EXPECT_EQ(world().notices.back(), "Playing a player");

  // The runner loads the snapshot: reads count from here and our end of the
  // link opens as the parent at the snapshot's clock.
  EXPECT_STREQ(zan::vs_snapshot_path(22099, 0), zan::g_vs_snapshot_path.c_str());
  // Asking for the path in order to load it is what starts the count of reads and opens the link,
  // so these calls are recorded only after the line above has run.
  EXPECT_TRUE(world().called("reads_start"));
  EXPECT_TRUE(world().called("parent " + std::to_string(snapshot_clock()) + " " +
                             std::to_string(zan::g_vs_link_port) + " " + s.token));

  // A connection without the copy's token is refused; the copy's is taken.
  const int stranger = platform::tcp_connect_within(platform::kLoopbackAddress, channel_port, 2000);
  ASSERT_GE(stranger, 0);
  const uint8_t wrong[16] = {1, 2, 3};
  ASSERT_EQ(::send(stranger, wrong, sizeof wrong, 0), 16);
  uint8_t byte = 0;
  // recv returns 0 when the other side has closed the connection. The channel value checked below
  // shows that the refused connection was not handed on.
  EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0) << "refused connections are closed";
  platform::socket_close(stranger);
  EXPECT_EQ(world().channel, -2);
  const int copy = platform::tcp_connect_within(platform::kLoopbackAddress, channel_port, 2000);
  ASSERT_GE(copy, 0);
  uint8_t token[16];
  // The channel expects the token as 16 raw bytes, not as text, so each pair of hexadecimal digits
  // becomes one byte: the digits 1f give 31.
  for (int i = 0; i < 16; ++i) token[i] = static_cast<uint8_t>(std::stoi(s.token.substr(2 * i, 2), nullptr, 16));
  ASSERT_EQ(::send(copy, token, sizeof token, 0), 16);
  EXPECT_TRUE(vs_test::eventually([] { return world().channel >= 0; }, std::chrono::seconds(5)));
  platform::socket_close(copy);
}

TEST_F(UsaSession, TheLargerNonceMakesTheCopyTheParentAndAnExchangeNamesThePlayer) {
  ::unsetenv("ZAN_VS_NET_DELAY");
  searching();
  // Set by hand, because searching prepares its session with cursor 1, which is not an Exchange.
  zan::g_vs_exchange = true;
  // Our nonce is 16, so 5 makes ours the larger one. The roles turn round: the copy listens as the
  // parent and our game connects as the child.
  world().peer->nonce = 5;
  world().peer->name = "Brisk";
  world().net_state = static_cast<int>(zan::vsnet::VsNetState::Playing);
  zan::vs_key_filter(0x3FF);
  ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited);
  const zan::VsChildLaunch s = world().starts.at(0);
  EXPECT_FALSE(zan::g_vs_link_parent);
  EXPECT_EQ(s.link, "parent:" + std::to_string(zan::g_vs_link_port));
  EXPECT_EQ(s.env.size(), 5u) << "no delay entry without ZAN_VS_NET_DELAY";
  // No settings text was given for the other player, so no file is written, but its folder is made
  // all the same because the copy is started with that path.
  EXPECT_FALSE(fs::exists(zan::g_vs_session_dir + "/other/enhancements.cfg"));
  EXPECT_TRUE(fs::is_directory(zan::g_vs_session_dir + "/other"));
  EXPECT_EQ(world().notices.back(), "Exchanging with Brisk");
  // This call also opens our end of the link, so it must come before the check for the child call.
  EXPECT_NE(zan::vs_snapshot_path(22099, 0), nullptr);
  EXPECT_TRUE(world().called("child " + std::to_string(zan::g_vs_link_port) + " " +
                             std::to_string(snapshot_clock()) + " " + s.token));
}

TEST_F(UsaSession, TheMirrorStartsFailuresEndWithoutGivingUp) {
  struct Row {
    const char* name;
    // The results of the listens in their order, the channel's first and the link port's second.
    // {true, false} therefore opens the channel and fails at the link port.
    std::deque<bool> listens;
    bool child_starts;
    bool unwritable;
    const char* reason;
  };
  const Row rows[] = {
      {"unwritable", {}, true, true, "the other player's game could not be written here"},
      {"no channel", {false}, true, false, "no channel to the other player's game"},
      {"no link port", {true, false}, true, false, "the other player's game could not be started"},
      {"no start", {}, false, false, "the other player's game could not be started"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    reset();
    world().net_state = static_cast<int>(zan::vsnet::VsNetState::Searching);
    // The search itself must succeed in every row, so the start is allowed again here and the
    // row's failure is put in place only once the search runs.
    world().child_starts = true;
    searching();
    world().child_starts = r.child_starts;
    world().listens = r.listens;
    // A directory under the file's name makes the write fail whatever the user's rights are, which
    // permission bits would not do for root.
    if (r.unwritable) fs::create_directory(zan::g_vs_session_dir + "/other.state");
    world().net_state = static_cast<int>(zan::vsnet::VsNetState::Playing);
    CaptureStderr();
    zan::vs_key_filter(0x3FF);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
    EXPECT_TRUE(has(err, std::string("vs-cpu: session ends: ") + r.reason + "\n")) << err;
    EXPECT_TRUE(world().called(std::string("stop_session ") + r.reason));
    EXPECT_FALSE(zan::g_vs_gave_up);
  }
}

TEST_F(UsaSession, ADesyncEndsWithItsNoticeAndKeepsTheFolder) {
  linked_network();
  const std::string dir = zan::g_vs_session_dir;
  world().desync = true;
  world().desync_text = "the other game's read 64: 1 there, 2 here";
  port_multi(true);
  ::setenv("ZAN_VS_NET_DESYNC_GO_ON", "1", 1);
  frames(3);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsLinked) << "told to go on, the match goes on";
  EXPECT_TRUE(world().called("play_tick"));
  ::unsetenv("ZAN_VS_NET_DESYNC_GO_ON");
  CaptureStderr();
  zan::vs_frame();
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  EXPECT_EQ(world().notices.back(), "The two games went out of step.");
  EXPECT_TRUE(has(err, "vs-cpu: session ends: desync: the other game's read 64: 1 there, 2 here\n")) << err;
  EXPECT_TRUE(has(err, "vs-cpu: the session's folder is kept (the games went out of step): " + dir + "\n")) << err;
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(zan::g_vs_desync);
  EXPECT_FALSE(zan::g_vs_gave_up);
  EXPECT_TRUE(world().called("channel -1"));
  // A desync keeps the folder even without ZAN_VS_KEEP, so the test has to remove it.
  fs::remove_all(dir);
}

TEST_F(UsaSession, TheOtherPlayerLeavingIsShownAndEndsTheMatch) {
  linked_network();
  const std::string dir = zan::g_vs_session_dir;
  world().session_ended = true;
  // This text goes to standard error as the reason, while the player sees a fixed notice instead.
  world().end_text = "the other player: the other player quit";
  CaptureStderr();
  zan::vs_frame();
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  EXPECT_EQ(world().notices.back(), "The other player left.");
  EXPECT_TRUE(has(err, "vs-cpu: session ends: the other player: the other player quit\n")) << err;
  EXPECT_FALSE(zan::g_vs_gave_up);
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(UsaSession, AnExchangeStartsFromTheEntryHookAndFailsWhenTheLinkHadDecided) {
  world().vs_mode = 1;
  // Cursor 2 is the Exchange. A frame in this mode installs the entry hook but prepares nothing,
  // so the start is left to vs_connecting_hook.
  connecting(2);
  zan::vs_frame();  // Network mode: the hook goes in
  ASSERT_TRUE(zan::g_vs_entry_hook_installed);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle) << "an Exchange has no frame start";
  const struct {
    // The start needs both the hooked address and the right caller, as well as cursor 2 and mode
    // 1. Rows two to five each change one of these four. The caller is a return address in R14,
    // whose lowest bit is set for Thumb code.
    uint32_t pc, from;
    uint8_t cursor;
    uint32_t vs_mode;
    bool starts;
  } rows[] = {
      {0x0800601C, 0x0814FB2D, 2, 1, true},  {0x0800601C, 0x0814FB2D, 2, 0, false},
      {0x0800601C, 0x0814FB2D, 1, 1, false}, {0x08006020, 0x0814FB2D, 2, 1, false},
      {0x0800601C, 0x0814FB31, 2, 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.pc << " from " << r.from << " cursor " << int(r.cursor));
    reset();
    world().vs_mode = r.vs_mode;
    connecting(r.cursor);
    g_cpu.R[14] = r.from;
    zan::vs_connecting_hook(r.pc);
    EXPECT_EQ(zan::g_vs_phase.load() == zan::kVsSnapshotWanted, r.starts);
    EXPECT_EQ(world().called("drain 22099"), r.starts) << "the Exchange's snapshot is asked for at once";
    if (r.starts) {
      EXPECT_TRUE(zan::g_vs_exchange && zan::g_vs_network);
    }
  }
  reset();
  world().vs_mode = 1;
  connecting(2);
  g_cpu.R[14] = 0x0814FB2D;
  zan::vs_connecting_hook(0x0800601C);
  ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
  // The state byte changes after the session was prepared and before its snapshot is used.
  // vs_session_start has to look at it again, since a snapshot from after that decision cannot
  // start an Exchange.
  vs_test::poke(*bus_, zan::rel::kVsLinkStateByte, 1, 1);
  write_snapshot();
  CaptureStderr();
  EXPECT_TRUE(zan::vs_session_start(zan::g_vs_snapshot_path.c_str()));
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(world().notices.back(), "The exchange could not start. Try again.");
  EXPECT_TRUE(has(err, "vs-cpu: session ends: Exchange's snapshot came after its link routines had decided\n"))
      << err;
  EXPECT_TRUE(has(err, "vs-log: snapshot at frame 500: link state 1, 2830=24\n")) << err;
  EXPECT_TRUE(zan::g_vs_gave_up);
}

TEST_F(UsaSession, PortAndStateLinesComeOncePerChange) {
  away();
  vs_test::poke(*bus_, zan::rel::kVsWorldWord, 0x0BADF00D, 4);
  CaptureStderr();
  // The frame number is changed before each group of frames, so every state line can be told by
  // the frame at which the change was seen.
  ppu_->frame = 600;
  frames(3);
  bus_->io.set_reg16(gba::kRcnt, 0x8000);  // RCNT general-purpose while the flag is clear: no line
  frames(3);
  // RCNT's top bit takes the port out of Multi-Player whatever the other register says, so it must
  // be cleared before the port can enter the mode. Setting it again below is enough to leave.
  bus_->io.set_reg16(gba::kRcnt, 0);
  port_multi(true);
  ppu_->frame = 700;
  frames(3);
  bus_->io.set_reg16(gba::kRcnt, 0x8000);
  ppu_->frame = 800;
  frames(3);
  const std::string err = GetCapturedStderr();
  auto count = [&](const std::string& part) {
    size_t n = 0;
    for (size_t at = err.find(part); at != std::string::npos; at = err.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("vs-cpu: the game's port enters Multi-Player mode (world 0BADF00D, mode 0)\n"), 1u) << err;
  EXPECT_EQ(count("vs-cpu: the game's port leaves Multi-Player mode (world 0BADF00D, mode 0)\n"), 1u) << err;
  const std::string line = " screen=08000000 cursor=0 world=0BADF00D ef0=00 2830=00 2836=00 multi=";
  EXPECT_EQ(count("vs-log: frame 600" + line + "0\n"), 1u) << err;
  EXPECT_EQ(count("vs-log: frame 700" + line + "1\n"), 1u) << err;
  EXPECT_EQ(count("vs-log: frame 800" + line + "0\n"), 1u) << err;
  // Nine frames with the state unchanged inside each group give three lines, and the three frames
  // with RCNT changed alone add none.
  EXPECT_EQ(count("vs-log: "), 3u) << err;
}

TEST_F(UsaSession, AHandConfiguredLinkLeavesTheGameToIt) {
  ::setenv("QUILLON_LINK", "parent:9", 1);
  connecting(1);
  port_multi(true);
  CaptureStderr();
  frames(5);
  const std::string err = GetCapturedStderr();
  ::unsetenv("QUILLON_LINK");
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  EXPECT_FALSE(zan::g_vs_port_multi);
  // Both prefixes, vs-cpu and vs-log, contain this text, so the driver must have written no line
  // at all.
  EXPECT_FALSE(has(err, "vs-")) << err;
}

TEST_F(UsaSession, TheExitHandlerEndsTheChildAndRemovesTheFolder) {
  world().child_argv = {"/bin/sleep", "30"};
  start_computer();
  const int pid = zan::g_vs_child_pid;
  const std::string dir = zan::g_vs_session_dir;
  ASSERT_GT(pid, 0);
  // Called directly, so that its effects can be checked while the test still runs. The id and the
  // folder's path were copied first to have something to check against.
  zan::vs_at_exit();
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(world().called("stop"));
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited) << "the phase stays";
  // The handler leaves the phase alone, so it is set to idle by hand here, without going through a
  // second end of the same session.
  zan::g_vs_phase.store(zan::kVsIdle);
}

}  // namespace
