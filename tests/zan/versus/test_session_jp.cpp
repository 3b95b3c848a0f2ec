// The Japanese build's versus session: it starts only from the game's
// Connecting routine (the VS call in either mode, the Exchange's call in
// Network mode), asks for the snapshot at once, has no frame start check
// and never blocks the next start after an end.
#include "session_fixture.h"

namespace {

using vs_test::world;

const bool g_env_set = [] {
  ::unsetenv("QUILLON_LINK");
  return true;
}();

class JpSession : public vs_test::SessionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_env_set);
    SessionTest::SetUp();
  }
  void reset() {
    if (zan::g_vs_phase.load() != zan::kVsIdle) lock_and_end("next row");
    world().link_exists = false;
    world().calls.clear();
  }
  void enter(uint32_t pc, uint32_t from) {
    g_cpu.R[14] = from;
    zan::vs_connecting_hook(pc);
  }
};

TEST_F(JpSession, TheConnectingRoutineStartsTheSessionFromItsTwoCalls) {
  zan::vs_frame();  // the first pass puts the hook in, whatever the mode
  ASSERT_TRUE(zan::g_vs_entry_hook_installed);
  const struct {
    uint32_t pc, from;
    uint8_t cursor, link_mode;
    uint32_t vs_mode;
    bool link;
    bool starts, network, exchange;
  } rows[] = {
      {0x08006048, 0x08150735, 1, 0, 0, false, true, false, false},
      {0x08006048, 0x08150734, 1, 0, 1, false, true, true, false},
      {0x08006048, 0x08152A39, 2, 0, 1, false, true, true, true},
      {0x08006048, 0x08152A39, 2, 0, 0, false, false, false, false},
      {0x08006048, 0x08150735, 2, 0, 1, false, false, false, false},
      {0x08006048, 0x08152A39, 1, 0, 1, false, false, false, false},
      {0x08006048, 0x08150735, 1, 4, 0, false, false, false, false},
      {0x08006048, 0x08150735, 1, 0, 0, true, false, false, false},
      {0x0800601C, 0x08150735, 1, 0, 0, false, false, false, false},
      {0x08006048, 0x0814FB2D, 2, 0, 1, false, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.pc << " from " << r.from << " cursor " << int(r.cursor)
                                    << " mode " << r.vs_mode);
    reset();
    world().vs_mode = r.vs_mode;
    world().link_exists = r.link;
    connecting(r.cursor, 0, 0, r.link_mode);
    enter(r.pc, r.from);
    EXPECT_EQ(zan::g_vs_phase.load() == zan::kVsSnapshotWanted, r.starts);
    EXPECT_EQ(world().count("drain 22099"), r.starts ? 1 : 0);
    if (r.starts) {
      EXPECT_EQ(zan::g_vs_network, r.network);
      EXPECT_EQ(zan::g_vs_exchange, r.exchange);
      zan::vs_snapshot_on_read();
      EXPECT_EQ(world().count("drain 22099"), 1) << "the hook has asked already";
    }
  }
}

TEST_F(JpSession, NoFrameStartAndNoBlockAfterAnEnd) {
  connecting(1);  // ready bytes and all: the frame never starts a session here
  for (int i = 0; i < 10; ++i) zan::vs_frame();
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);

  enter(0x08006048, 0x08150735);
  ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
  for (int i = 0; i < 301; ++i) zan::vs_frame();
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle) << "the snapshot was not written";
  EXPECT_FALSE(zan::g_vs_gave_up);
  // The game entering its routine again starts the next session at once.
  enter(0x08006048, 0x08150735);
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsSnapshotWanted);
}

TEST_F(JpSession, TheComputersGameStartsAsInTheOtherBuild) {
  connecting(1);
  enter(0x08006048, 0x08150735);
  write_snapshot();
  ASSERT_TRUE(zan::vs_session_start(zan::g_vs_snapshot_path.c_str()));
  ASSERT_EQ(zan::g_vs_phase.load(), zan::kVsLinkAwaited);
  EXPECT_EQ(world().starts.at(0).link, "child:4321");
  world().now += 20'000'000'001;
  zan::vs_frame();
  EXPECT_EQ(zan::g_vs_phase.load(), zan::kVsIdle);
  EXPECT_FALSE(zan::g_vs_gave_up);
}

}  // namespace
