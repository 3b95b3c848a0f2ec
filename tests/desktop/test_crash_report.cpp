// The run log and the crash report: each crash is made in a forked child
// whose report goes into a run log of its own, read back by the parent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "desktop/crash_report.h"
#include "desktop/notice.h"
#include "host/host_globals.h"
#include "runtime/gba_cpu_state.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs each scenario in a forked child, so that signal handlers, redirected streams and the log
// module's state stay out of the test runner. The parent prepares a temporary log folder, forks,
// waits, and then judges by the exit status or signal and by the files left behind. A gtest check
// that failed inside the child would not reach the parent, so children fold their findings into an
// exit code. Globals that a child changes are its own copies, so every child starts with the same
// notice count and answer.
int g_notice_calls = 0;
bool g_notice_answer = false;

}  // namespace

// The notice card goes to the popup sink; here it only counts.
bool show_notice(const char*, const char*) {
  ++g_notice_calls;
  return g_notice_answer;
}

namespace {

// Gives the whole file byte for byte; a file that can't be opened gives an empty string, so a
// missing log shows up as a failed text search and not as an error here.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both levels are volatile: the pointer must be loaded at run time, so the compiler can't reason
// about the constant address, and the access through it can't be dropped. 0x10 lies in the lowest
// page, which is not mapped on Linux, and is the number the report has to print.
volatile int* volatile g_address = reinterpret_cast<int*>(0x10);

// Volatile, so the compiler can't assume the recursion endless and fold it away.
volatile bool g_deeper = true;

// Escapes a thread's function: std::terminate with the exception in flight.
void throw_through_noexcept() {
  // The text "x" is what the expected report line ends with. The join keeps the temporary thread
  // object alive until the abort; destroying it while still joinable would call std::terminate
  // from this thread, without the exception.
  std::thread([] { throw std::runtime_error("x"); }).join();
}

// Uses up the stack. The volatile block costs at least 512 bytes a level, so an 8 MiB stack holds
// fewer than 16384 levels, and adding block[0] after the call returns keeps it from becoming a
// tail call, which would reuse one frame and loop for ever.
int recurse(int depth) {
  volatile char block[512];
  block[0] = static_cast<char>(depth);
  return g_deeper ? recurse(depth + 1) + block[0] : 0;
}

// What the parent learns of a child: the signal that ended it, 0 when it exited by itself, and the
// full text of its log.
struct CrashRun {
  int signal = 0;
  std::string log;
};

// The child installs the handlers, opens its log in `logs` and crashes.
CrashRun crash_in_child(const std::string& logs, const std::function<void()>& crash) {
  const pid_t pid = fork();
  if (pid == 0) {
    install_crash_handlers();
    open_run_log(logs, true);
    // Zeroed after the fork so that the report's guest line is predictable: "guest: pc 0x0, frame
    // 0". A crash function may set other values, since it runs later.
    g_cpu.R[15] = 0;
    g_run_frame = 0;
    crash();
    // Reached when the crash function returns; the parent then sees signal 0. _exit skips the exit
    // handlers and the stdio buffers inherited from the parent, which would otherwise be flushed
    // twice.
    _exit(0);
  }
  int status = 0;
  // The log is read after the child has ended, so it can't be caught half written.
  waitpid(pid, &status, 0);
  CrashRun run;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.log = read_file(logs + "/last_run.log");
  return run;
}

TEST(CrashReport, EachCrashWritesItsLinesAndTheWholeReport) {
  struct Case {
    const char* name;
    std::function<void()> crash;
    int signal;
    std::string first_line_start;  // after the report's leading line end
    // Looked for inside the first line, whose line end is kept. ", writing 0x10\n" therefore pins
    // the whole number, 0x100 would not match, while ", writing 0x" leaves the address open. Empty
    // skips the check.
    std::string first_line_end;
  };
  // The code address differs from run to run, so the expected starts stop at "0x". The terminate
  // case ends in SIGABRT because the abort follows its line. In the stack overflow case the
  // handler needs a stack other than the exhausted one to write anything.
  const Case cases[] = {
      {"write at 0x10", [] { *g_address = 1; }, SIGSEGV, "*** crash: signal 11 (SIGSEGV) at 0x", ", writing 0x10\n"},
      {"read at 0x10", [] { std::printf("%d", *g_address); }, SIGSEGV, "*** crash: signal 11 (SIGSEGV) at 0x",
       ", reading 0x10\n"},
      {"abort", [] { std::abort(); }, SIGABRT, "*** crash: abort\n", ""},
      {"terminate", [] { throw_through_noexcept(); }, SIGABRT, "*** crash: std::terminate: x\n", ""},
      {"stack overflow", [] { recurse(0); }, SIGSEGV, "*** crash: signal 11 (SIGSEGV) at 0x", ", writing 0x"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const CrashRun run = crash_in_child(folder.file("logs"), c.crash);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.signal, c.signal) << run.log;
    // The leading line end demands that the report starts a line of its own, even if the log's
    // last text was unfinished. The match is that line end, so the report's text starts at `at +
    // 1`.
    const size_t at = run.log.find("\n" + c.first_line_start);
    ASSERT_NE(at, std::string::npos) << run.log;
    // The length counts the closing line end: with `at` 40 and the next line end at 60, it takes
    // the 20 characters 41 to 60.
    const std::string line = run.log.substr(at + 1, run.log.find('\n', at + 1) - at);
    if (!c.first_line_end.empty()) {
      EXPECT_NE(line.find(c.first_line_end), std::string::npos) << line;
    }
    // This search and the next begin at the report, so that earlier log text can't satisfy them.
    EXPECT_NE(run.log.find("guest: pc 0x0, frame 0\n", at), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("backtrace:\n  #0 0x", at), std::string::npos) << run.log;
    EXPECT_TRUE(run.log.ends_with("*** end of the crash report\n")) << run.log;
    // The first and the last match are the same position exactly when the closing line stands
    // once; a handler entered twice would write it twice.
    EXPECT_EQ(run.log.find("*** end of the crash report\n"), run.log.rfind("*** end of the crash report\n"))
        << "one report";
  }
}

// The terminate line comes first, then the abort's full report.
TEST(CrashReport, TerminateIsFollowedByTheAbortReport) {
  TempFolder folder;
  // Called directly, with no exception in flight, so the line has no message after the name; the
  // line end in the search below pins that.
  const CrashRun run = crash_in_child(folder.file("logs"), [] { std::terminate(); });
  const size_t terminate = run.log.find("\n*** crash: std::terminate\n");
  const size_t abort = run.log.find("\n*** crash: abort\n");
  ASSERT_NE(terminate, std::string::npos) << run.log;
  ASSERT_NE(abort, std::string::npos) << run.log;
  EXPECT_LT(terminate, abort);
}

TEST(CrashReport, NumbersAreHexWithoutLeadingZerosAndModulesNamed) {
  TempFolder folder;
  const CrashRun run = crash_in_child(folder.file("logs"), [] {
    // Replaces the zeros set by crash_in_child. 0x08000ABC must come out as 0x8000abc: the leading
    // zero dropped, the digits in lower case.
    g_cpu.R[15] = 0x08000ABCu;
    g_run_frame = 1234567;
    crash_write_guest();
    crash_write_hex(0);
    crash_write(" ", 1);
    crash_write_hex(0xFFFFFFFFFFFFFFFFull);
    crash_write(" ", 1);
    // A function of this test program, so the module named beside the address has to be the test's
    // own executable.
    crash_write_address(reinterpret_cast<uintptr_t>(&recurse));
    // Ends the child without a crash. Nothing is flushed here, so text that the crash writers had
    // left in a stdio buffer would be missing from the log.
    _exit(0);
  });
  EXPECT_NE(run.log.find("guest: pc 0x8000abc, frame 1234567\n0x0 0xffffffffffffffff 0x"), std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find(" (test_desktop_crash_report+0x"), std::string::npos) << run.log;
}

TEST(RunLog, RotationAndTheCrashMarker) {
  struct Case {
    const char* name;
    const char* old_log;  // null: no last_run.log
    bool crashed;
  };
  // The marker across the search's 64 KiB chunk border is found too.
  static const std::string across = std::string(64 * 1024 - 4, 'a') + "*** crash: abort\n";
  // In the second row 65532 letters come first, so "*** " fills the last four bytes of the first
  // 65536 and "crash" opens the next chunk. The third row is a near miss, with two stars in place
  // of three.
  const Case cases[] = {
      {"marker mid-line", "started\nsome text *** crash: signal 11\n", true},
      {"marker across chunks", across.c_str(), true},
      {"no marker", "started\n** crash\n", false},
      {"no log", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string logs = folder.file("logs");
    fs::create_directories(logs);
    // Planted in every case to tell a replaced file from one left alone: it must survive when
    // there is no last log to move over it.
    std::ofstream(logs + "/previous_run.log") << "older";
    if (c.old_log) std::ofstream(logs + "/last_run.log") << c.old_log;
    const pid_t pid = fork();
    if (pid == 0) {
      open_run_log(logs, false);
      // 3 and 4 stand for yes and no, apart from the 0 and 1 that a process ending some other way
      // would be likely to give.
      _exit(previous_run_crashed() ? 3 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), c.crashed ? 3 : 4);
    EXPECT_EQ(read_file(logs + "/previous_run.log"), c.old_log ? c.old_log : "older");
    const std::string header = read_file(logs + "/last_run.log");
    EXPECT_TRUE(header.starts_with("Ashgrove Recomp 1.3.1 (Linux), started 20")) << header;
    // The first line end is also the last character: without redirection the new log holds the
    // header line and nothing else.
    EXPECT_EQ(header.find('\n'), header.size() - 1) << header;
  }
}

// Redirected, both streams land in the log after its header.
TEST(RunLog, RedirectedStreamsAppendToTheLog) {
  TempFolder folder;
  const std::string logs = folder.file("logs");
  const pid_t pid = fork();
  if (pid == 0) {
    open_run_log(logs, true);
    // The child leaves through _exit, which flushes nothing, and this line must stand before the
    // stderr one. A redirected stdout left fully buffered would fail on both counts.
    std::fprintf(stdout, "out line\n");
    std::fprintf(stderr, "err line\n");
    _exit(run_log_path() == logs ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = read_file(logs + "/last_run.log");
  EXPECT_NE(log.find("started "), std::string::npos);
  EXPECT_NE(log.find("\nout line\nerr line\n"), std::string::npos) << log;
}

// The child's exit status, or -1 when it had not ended within five seconds
// (it is then killed): an open of a named pipe or a read of a device would
// wait for ever.
int wait_at_most_five_seconds(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // With WNOHANG, 0 means that the child is still running; its process id comes back once it has
  // ended.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that no zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal also gives -1, so a crash can't pass for exit status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks at the name itself: a link is reported as a link, whatever it points to, and a missing
// name gives not_found without throwing.
fs::file_type type_at(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

// Whatever stands at a log's name is never opened or written through: a link
// goes (what it names stays as it was), anything else is moved aside whole,
// and the run starts a fresh log of its own that says so in one line.
TEST(RunLog, WhatIsNotARegularFileAtALogsNameIsSetAside) {
  struct Case {
    const char* name;
    // `plant` runs in the parent before the fork, `check` after the child has ended and the new
    // log has been looked at.
    std::function<void(const std::string& logs, const std::string& outside)> plant;
    const char* line;  // $L is last_run.log's path, $P previous_run.log's
    std::function<void(const std::string& logs, const std::string& outside)> check;
  };
  const std::string link_line = "run log: $L was a symbolic link; the link is removed, nothing is written through it\n";
  const Case cases[] = {
      {"named pipe",
       [](const std::string& logs, const std::string&) { mkfifo((logs + "/last_run.log").c_str(), 0600); },
       "run log: $L was a named pipe, not a regular file; moved to $L.aside\n",
       [](const std::string& logs, const std::string&) {
         EXPECT_EQ(type_at(logs + "/last_run.log.aside"), fs::file_type::fifo);
       }},
      {"link to /dev/zero",
       [](const std::string& logs, const std::string&) { fs::create_symlink("/dev/zero", logs + "/last_run.log"); },
       link_line.c_str(), [](const std::string&, const std::string&) {}},
      {"link to a missing file outside",
       [](const std::string& logs, const std::string& outside) {
         fs::create_symlink(outside, logs + "/last_run.log");
       },
       link_line.c_str(),
       [](const std::string&, const std::string& outside) {
         EXPECT_EQ(type_at(outside), fs::file_type::not_found) << "the link's target was created";
       }},
      {"link to a file outside",
       [](const std::string& logs, const std::string& outside) {
         // The text holds the crash marker on purpose. The child must still exit with 0, so the
         // link's target may not be searched as if it were the last run's log.
         std::ofstream(outside) << "theirs *** crash";
         fs::create_symlink(outside, logs + "/last_run.log");
       },
       link_line.c_str(),
       [](const std::string& logs, const std::string& outside) {
         EXPECT_EQ(read_file(outside), "theirs *** crash");
         EXPECT_EQ(read_file(logs + "/previous_run.log"), "older") << "nothing moved in from the link";
       }},
      {"folder with a file, the first free name taken",
       [](const std::string& logs, const std::string&) {
         fs::create_directories(logs + "/last_run.log");
         std::ofstream(logs + "/last_run.log/keep.txt") << "kept";
         // Takes the first name to move to, so the folder has to go to ".aside-2" and this file
         // must keep its text.
         std::ofstream(logs + "/last_run.log.aside") << "an earlier one";
       },
       "run log: $L was a folder, not a regular file; moved to $L.aside-2\n",
       [](const std::string& logs, const std::string&) {
         EXPECT_EQ(read_file(logs + "/last_run.log.aside-2/keep.txt"), "kept");
         EXPECT_EQ(read_file(logs + "/last_run.log.aside"), "an earlier one");
       }},
      {"previous log a link to a file outside",
       [](const std::string& logs, const std::string& outside) {
         std::ofstream(outside) << "theirs";
         // The loop has already written a regular file here, and a link can't be created at a name
         // in use.
         fs::remove(logs + "/previous_run.log");
         fs::create_symlink(outside, logs + "/previous_run.log");
         std::ofstream(logs + "/last_run.log") << "the run before";
       },
       "run log: $P was a symbolic link; the link is removed, nothing is written through it\n",
       [](const std::string& logs, const std::string& outside) {
         EXPECT_EQ(read_file(outside), "theirs");
         EXPECT_EQ(type_at(logs + "/previous_run.log"), fs::file_type::regular);
         EXPECT_EQ(read_file(logs + "/previous_run.log"), "the run before");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string logs = folder.file("logs");
    const std::string outside = folder.file("outside.txt");
    fs::create_directories(logs);
    std::ofstream(logs + "/previous_run.log") << "older";
    c.plant(logs, outside);
    const pid_t pid = fork();
    if (pid == 0) {
      open_run_log(logs, true);
      // Shows where the note ends: this line has to follow it directly, which rules out a second
      // note.
      std::fprintf(stderr, "after the note\n");
      _exit(previous_run_crashed() ? 3 : 0);
    }
    ASSERT_EQ(wait_at_most_five_seconds(pid), 0);
    const std::string last = logs + "/last_run.log";
    std::string line = c.line;
    // Puts the real paths in for the marks. The search goes on behind the inserted path, so a mark
    // that is part of a path is not replaced again.
    for (const auto& [mark, path] : {std::pair{"$L", last}, std::pair{"$P", logs + "/previous_run.log"}})
      for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + path.size()))
        line.replace(at, 2, path);
    // Checked before the stat below, which follows links and would accept a link to a regular
    // file.
    ASSERT_EQ(type_at(last), fs::file_type::regular);
    struct stat st {};
    ASSERT_EQ(stat(last.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string log = read_file(last);
    EXPECT_TRUE(log.starts_with("Ashgrove Recomp 1.3.1 (Linux), started ")) << log;
    EXPECT_NE(log.find("\n" + line + "after the note\n"), std::string::npos) << log;
    c.check(logs, outside);
  }
}

// From the 90th frame after the first call until a popup takes it, or 600
// frames passed; never without a crash before.
TEST(RunLog, CrashNoticeWindow) {
  struct Case {
    const char* name;
    bool crashed;
    bool answer;
    int first_asking_frame;  // relative to the first call; -1 never
    int calls;
  };
  // A refused notice is asked again: 512 is what one call a frame from frame 90 through 601 adds
  // up to. An accepted one is not repeated.
  const Case cases[] = {
      {"accepted at once", true, true, 90, 1},
      {"never accepted", true, false, 90, 512},
      {"no crash", false, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string logs = folder.file("logs");
    fs::create_directories(logs);
    if (c.crashed) std::ofstream(logs + "/last_run.log") << "\n*** crash: abort\n";
    const pid_t pid = fork();
    if (pid == 0) {
      open_run_log(logs, false);
      g_notice_answer = c.answer;
      int first = -1;
      // Runs far past the window, so asking that did not stop would raise the count.
      for (int f = 0; f < 2000; ++f) {
        const int before = g_notice_calls;
        // Starts at 1000, so a window measured from frame 0 and not from the first call would ask
        // at once and fail.
        show_crash_notice(1000 + static_cast<uint64_t>(f));
        if (g_notice_calls != before && first < 0) first = f;
      }
      _exit((first == c.first_asking_frame && g_notice_calls == c.calls) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
