// The release program started as the computer's game, the way the session
// starts it: from a save state of a guest test program, with the player's
// options, interpreted only, and joined to a link parent of this test that
// holds the start's token. A parent holding another token is dropped.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/sio_link.h"
#include "runtime/gba_cpu_state.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/snapshot_fixture.h"
#include "support/temp_folder.h"
#include "vs_fixture.h"
#include "zan/versus/vs_child.h"

namespace {

using test_support::file_sha1_hex;

namespace fs = std::filesystem;

class VsChildProgram : public vs_test::VersusTest {
 protected:
  void SetUp() override {
    VersusTest::SetUp();
    ASSERT_TRUE(fs::exists(ASHGROVE_PROGRAM));
    rom_ = test_support::rom_path("smoke");
    zan::g_vs_session_dir = folder_.path();
    // The hash comes from the same file as the one write_state puts into the snapshot, so the two
    // agree.
    zan::vs_set_program_args({"AshgroveRecomp", "--rom", rom_, "--rom-sha1", file_sha1_hex(rom_), "--no-bios"});
    write_state(folder_.file("vs.state"));
  }
  void TearDown() override {
    // The child is ended while the parent's end of the link is still up; folder_ outlives both
    // calls.
    zan::vs_child_end();
    gba::sio_link_stop();
    VersusTest::TearDown();
  }

  // The guest program at its first instruction after the header, in system
  // mode, on frame 120.
  void write_state(const std::string& path) {
    test_support::SnapshotMachine machine;
    machine.sha1 = file_sha1_hex(rom_);
    // This frame and R[15] below come back in the child's savestate_loaded line, which shows that
    // it was this snapshot that got loaded.
    machine.ppu->frame = 120;
    g_cpu = GbaCpuState{};
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[15] = 0x080000C0;
    // The Thumb bit (0x20) is clear, so R[15] is taken as an ARM address.
    g_cpu.cpsr = 0x1F;
    std::string error;
    ASSERT_TRUE(snapshot_save_file(path.c_str(), machine.context(), &error)) << error;
  }

  // The token is a parameter so that a test can give the child another one than the parent holds.
  // Port 40001 gives the link "child:40001".
  zan::VsChildLaunch launch(int port, const std::string& token) const {
    zan::VsChildLaunch s;
    s.link = "child:" + std::to_string(port);
    s.load_state = folder_.file("vs.state");
    s.save_path = folder_.file("vardun.sav");
    s.env = {"ZAN_VS_OPPONENT=1"};
    s.label = "the computer's game";
    s.token = token;
    return s;
  }

  // Reads the file afresh on each call, so a polled condition sees what the child has written
  // since.
  std::string log() const { return folder_.read_text("opponent.log"); }
  bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }

  TempFolder folder_;
  std::string rom_;
};

TEST_F(VsChildProgram, StartsFromTheSnapshotAndLinksToTheParentWithItsToken) {
  const std::string token = zan::vs_new_token();
  ASSERT_EQ(token.size(), 32u);
  const int port = gba::sio_link_start_parent(0, 0, token);
  ASSERT_GT(port, 0);
  zan::VsChildLaunch s = launch(port, token);
  ASSERT_TRUE(zan::vs_start_child_program(ASHGROVE_PROGRAM, s));
  EXPECT_TRUE(vs_test::eventually([] { return gba::sio_link_instance() && gba::sio_link_instance()->linked(); },
                                  std::chrono::seconds(30)))
      << log();
  // The parent's link state and the child's log are separate accounts, and the log lines may come
  // later, so they are polled too.
  ASSERT_TRUE(vs_test::eventually(
      [&] {
        return log_has("savestate_loaded path=\"" + s.load_state + "\" pc=0x080000c0 frame=120") &&
               log_has("[sio-link] child: linked to the parent");
      },
      std::chrono::seconds(30)))
      << log();
  EXPECT_TRUE(log_has("self_heal_recompile=DISABLED")) << log();
  EXPECT_TRUE(log_has("[quillon:runtime] unseen:")) << log();
  // The token must stay out of the log. This check prints no log when it fails.
  EXPECT_FALSE(log_has(token));
  int code = 0;
  EXPECT_FALSE(zan::vs_child_ended(&code)) << "the child ended by itself: " << log();
}

TEST_F(VsChildProgram, AParentWithAnotherTokenIsDropped) {
  const int port = gba::sio_link_start_parent(0, 0, zan::vs_new_token());
  ASSERT_GT(port, 0);
  zan::VsChildLaunch s = launch(port, zan::vs_new_token());
  ASSERT_TRUE(zan::vs_start_child_program(ASHGROVE_PROGRAM, s));
  // The load is awaited together with the drop, in either order: a child that failed before
  // loading must not pass for one that refused the parent.
  ASSERT_TRUE(vs_test::eventually(
      [&] {
        return log_has("[sio-link] child: the peer's session token differs; dropping it") &&
               log_has("savestate_loaded");
      },
      std::chrono::seconds(30)))
      << log();
  // Absence means something here because the wait above has already seen the drop.
  EXPECT_FALSE(log_has("[sio-link] child: linked to the parent")) << log();
  EXPECT_FALSE(gba::sio_link_instance() && gba::sio_link_instance()->linked());
}

}  // namespace
