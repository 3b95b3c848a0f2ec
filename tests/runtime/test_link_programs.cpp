// Two copies of the release program joined by the link cable, each running
// the Multi-Player guest program: both park at the program's pass label and
// log the one exchange with both words.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/sio_link.h"
#include "platform/socket.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

namespace fs = std::filesystem;

// A closing newline adds no empty last line: "a\nb\n" gives two entries, as does "a\nb". Empty
// lines in the middle are kept, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A port nobody listens on at the moment.
int free_port() {
  // Port 0 lets the system choose. The socket is closed before returning so that the parent
  // program can listen on the same number.
  const int fd = platform::tcp_listen_loopback(0, 1);
  const int port = platform::socket_bound_port(fd);
  platform::socket_close(fd);
  return port;
}

TEST(LinkPrograms, TwoProgramsExchangeMultiPlayerWords) {
  const std::string rom = test_support::rom_path("link_multi");
  const auto symbols = test_support::read_symbols(test_support::rom_path("link_multi", ".sym"));
  ASSERT_TRUE(symbols.count("link_pass"));
  // Both programs print the address they stopped at; matching it against the symbol file's
  // `link_pass` shows that the guest itself judged the exchange correct.
  char pass[32];
  std::snprintf(pass, sizeof pass, "final_pc=0x%08x ", symbols.at("link_pass"));

  const int port = free_port();
  TempFolder parent_folder, child_folder;
  // Each copy is started through a link in its own folder, so the two share one binary but keep
  // their files apart. The 40 frames bound the run even when the guest never reaches its pass
  // label.
  auto command = [&](const TempFolder& folder) {
    const std::string program = folder.file("AshgroveRecomp");
    fs::create_symlink(ASHGROVE_PROGRAM, program);
    return std::vector<std::string>{program,     "--rom",       rom,        "--rom-sha1", file_sha1_hex(rom),
                                    "--no-bios", "--no-window", "--frames", "40"};
  };
  const std::vector<std::string> parent_args = command(parent_folder);
  const std::vector<std::string> child_args = command(child_folder);
  test_support::ProgramRun parent, child;
  // The programs have to run at the same time to find each other, and `run_program` delivers its
  // result only when its program has ended, so each gets a thread. Each thread writes only its own
  // result, which is read after the join.
  std::thread parent_thread([&] {
    parent = test_support::run_program(
        parent_args,
        {"QUILLON_LINK=parent:" + std::to_string(port), "QUILLON_LINK_LOG=" + parent_folder.file("link.log")},
        parent_folder.path());
  });
  std::thread child_thread([&] {
    child = test_support::run_program(
        child_args,
        {"QUILLON_LINK=child:" + std::to_string(port), "QUILLON_LINK_LOG=" + child_folder.file("link.log")},
        child_folder.path());
  });
  // Both joins come before the first ASSERT: a failing one returns from the test, and destroying a
  // thread that is still joinable would terminate the process.
  parent_thread.join();
  child_thread.join();

  ASSERT_EQ(parent.exit_code, 0) << parent.err;
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_NE(parent.err.find("[sio-link] parent on port " + std::to_string(port)), std::string::npos) << parent.err;
  EXPECT_NE(parent.err.find("[sio-link] parent: the child is linked\n"), std::string::npos) << parent.err;
  EXPECT_NE(child.err.find("[sio-link] child: linked to the parent (clock offset "), std::string::npos) << child.err;
  EXPECT_NE(parent.out.find(pass), std::string::npos) << parent.out;
  EXPECT_NE(child.out.find(pass), std::string::npos) << child.out;

  for (const TempFolder* f : {&parent_folder, &child_folder}) {
    const std::vector<std::string> log = lines_of(f->read_text("link.log"));
    ASSERT_EQ(log.size(), 2u) << f->path();
    EXPECT_EQ(log[0], "# clock parent child");
    unsigned long long clock = 0;
    char words[16] = {};
    // The set includes the blank, so both words are read as one string, and the width 15 leaves
    // room for the terminator in `words`.
    ASSERT_EQ(std::sscanf(log[1].c_str(), "%llu %15[0-9A-F ]", &clock, words), 2) << log[1];
    EXPECT_EQ(std::string(words), "1234 5678") << log[1];
    // One frame is 228 lines of 1232 cycles, or 280896. The eighth VBlank start lies seven whole
    // frames after the first, so the exchange must come later than 1966272 cycles.
    EXPECT_GT(clock, 7u * 280896u);  // after the parent's 8 VBlank starts
  }
}

// A peer in the parent's place that says hello and then sends one message
// a second that is not the protocol's: only well-formed messages show life,
// so the child drops it within the silence limit (10 s) plus a second, and
// the game plays on to its frame limit.
TEST(LinkPrograms, PeerSendingJunkIsDroppedAndTheGameGoesOn) {
  const std::string rom = test_support::rom_path("link_multi");
  // This socket stays open, unlike the one in `free_port`, so the child finds a listener as soon
  // as it starts.
  const int listen = platform::tcp_listen_loopback(0, 1);
  const int port = platform::socket_bound_port(listen);
  TempFolder folder;
  const std::string program = folder.file("AshgroveRecomp");
  fs::create_symlink(ASHGROVE_PROGRAM, program);
  const int pid = test_support::start_program({program, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                               "--no-window", "--frames", "40"},
                                              {"QUILLON_LINK=child:" + std::to_string(port)}, folder.path());
  ASSERT_GT(pid, 0);
  // Waiting with a limit of 20 s keeps a child that never connects from blocking the test in the
  // accept call.
  ASSERT_TRUE(platform::socket_poll_readable(listen, 20000));
  const int fd = platform::tcp_accept(listen);
  ASSERT_GE(fd, 0);
  using Clock = std::chrono::steady_clock;
  uint8_t bytes[16];
  gba::encode_link_message(gba::LinkMessage{gba::kLinkHello, 0, 0, 0, 0}, bytes);
  ASSERT_EQ(platform::socket_send(fd, bytes, sizeof bytes), 16);
  const Clock::time_point last_well_formed = Clock::now();
  // A default time point means that the peer was not dropped; the checks after the loop depend on
  // it.
  Clock::time_point dropped{};
  Clock::time_point next_junk = last_well_formed + std::chrono::seconds(1);
  // The 40 s bound is well past the 10 s silence limit, so a child that wrongly takes junk as a
  // sign of life ends the loop undropped.
  while (Clock::now() - last_well_formed < std::chrono::seconds(40)) {
    if (Clock::now() >= next_junk) {
      gba::encode_link_message(gba::LinkMessage{0x55, 7, 0x1234, 0xDEADBEEF, 99}, bytes);
      platform::socket_send(fd, bytes, sizeof bytes);
      // Stepping from the planned time, not from now, keeps the rhythm at one message a second
      // without drift.
      next_junk += std::chrono::seconds(1);
    }
    if (!platform::socket_poll_readable(fd, 50)) continue;
    char drain[256];
    // Data from the child is read and thrown away. A result of 0 or less means the connection is
    // closed or failed, which is how the drop becomes visible here.
    if (platform::socket_recv(fd, drain, sizeof drain) <= 0) {
      dropped = Clock::now();
      break;
    }
  }
  platform::socket_close(fd);
  platform::socket_close(listen);
  if (dropped == Clock::time_point{}) kill(pid, SIGKILL);  // stalled: the fault this guards against
  // Collects the exit code and output. A stalled child was killed just before, so this does not
  // wait for one that would never end.
  const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
  ASSERT_NE(dropped, Clock::time_point{}) << "the peer was never dropped\n" << r.err;
  EXPECT_LE(dropped - last_well_formed, std::chrono::seconds(11)) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[sio-link] link lost (no message from the peer for 10 s)"), std::string::npos) << r.err;
}

}  // namespace
