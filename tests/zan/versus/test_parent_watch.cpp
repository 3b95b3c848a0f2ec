// The second processes' watch of their partner, in forked processes: no
// link within 20 s ends with exit code 2, a link that closes and a player's
// game that goes end with 0; an id that is not the watch's parent is never
// watched. The 20 s run on a clock ten times as fast.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "console/sio_link.h"
#include "platform/socket.h"
#include "support/temp_folder.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_session.h"

namespace {

int64_t fast_now() {
  return 10 * std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a forked child: standard error into the log, then the watch.
[[noreturn]] void run_watch(const std::string& log, const char* parent_pid, bool fast) {
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) ::dup2(fd, 2);
  if (parent_pid)
    ::setenv("ZAN_VS_PARENT_PID", parent_pid, 1);
  else
    ::unsetenv("ZAN_VS_PARENT_PID");
  ::unsetenv("QUILLON_LINK");
  if (fast) zan::vsnet::set_clock(fast_now);
  zan::vs_parent_watch();
}

// The exit code, or -1 for a signal; a process still there after `limit`
// is killed (and reaped) so no test leaves one behind.
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -2;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(VsParentWatch, NoLinkIn20sEndsWithExitCode2) {
  TempFolder folder;
  const std::string log = folder.file("watch.log");
  const std::string parent = std::to_string(::getpid());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) run_watch(log, parent.c_str(), true);
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(20)), 2) << slurp(log);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(slurp(log), "vs-cpu: the copy ends: no link in 20 s\n");
  // 20 s and at most a step more, on the fast clock.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(2000 + 250 + 1500));
}

TEST(VsParentWatch, ALinkThatClosesEndsWithExitCode0) {
  TempFolder folder;
  const std::string log = folder.file("watch.log");
  const std::string token = "00112233445566778899aabbccddeeff";
  const int listener = platform::tcp_listen_loopback(0, 1);
  ASSERT_GE(listener, 0);
  const int port = platform::socket_bound_port(listener);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::socket_close(listener);
    gba::sio_link_start_child(port, 0, token);
    // The link's hello goes out at its first step, as the game's serial port makes it.
    if (gba::SioLink* link = gba::sio_link_instance()) link->advance(0);
    run_watch(log, nullptr, false);
  }
  gba::SioLink* parent =
      gba::sio_link_create(true, port, "127.0.0.1", listener, gba::sio_link_token_from_text(token.c_str()));
  ASSERT_NE(parent, nullptr);
  parent->advance(0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!parent->linked() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool linked = parent->linked();
  // Linked for a few of the watch's steps, then the link goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  gba::sio_link_shutdown(parent);
  EXPECT_TRUE(linked);
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(15)), 0) << slurp(log);
  EXPECT_NE(slurp(log).find("vs-cpu: the copy ends: the link closed\n"), std::string::npos) << slurp(log);
}

// The player's game P starts the watch W and goes; W, reparented to this
// test, ends at once when P was its named parent, and otherwise runs on.
TEST(VsParentWatch, ThePlayersGameGoingEndsOnlyTheWatchOfItsOwnChild) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    const char* parent_pid;  // null: P's own id
    int code;
    const char* reason;
  } rows[] = {
      {nullptr, 0, "the player's game is gone"},
      {"1", 2, "no link in 20 s"},
      {"0", 2, "no link in 20 s"},
      {"12x", 2, "no link in 20 s"},
      {"", 2, "no link in 20 s"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.parent_pid ? r.parent_pid : "P's id");
    TempFolder folder;
    const std::string log = folder.file("watch.log");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t p = ::fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      ::close(fds[0]);
      const std::string own = std::to_string(::getpid());
      const pid_t w = ::fork();
      if (w == 0) run_watch(log, r.parent_pid ? r.parent_pid : own.c_str(), true);
      (void)!::write(fds[1], &w, sizeof w);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    pid_t w = -1;
    const bool got = ::read(fds[0], &w, sizeof w) == static_cast<ssize_t>(sizeof w);
    ::close(fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(p, SIGKILL);
    int status = 0;
    ::waitpid(p, &status, 0);
    ASSERT_TRUE(got);
    ASSERT_GT(w, 0);
    EXPECT_EQ(wait_exit(w, std::chrono::seconds(20)), r.code) << slurp(log);
    EXPECT_EQ(slurp(log), std::string("vs-cpu: the copy ends: ") + r.reason + "\n");
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
