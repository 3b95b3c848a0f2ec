/*
 * Starts child processes with posix_spawn and reports how they ended. Two functions block until
 * the child is done, one collecting its standard output through a pipe, the other sending its
 * output to a log file. start_process returns at once with a process handle, which the caller
 * passes to kill_process or reap_process and at last to close_process_handle; killing does not
 * reap, and reaping does not close. The functions that start a program take argv[0] as a path,
 * which find_executable can supply. The rest reads facts about this process, ends it or replaces
 * it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace platform {

namespace {

// stat follows links, so a link to a program counts. The regular-file test is needed because
// access with X_OK also succeeds on folders that may be searched.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_executable(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string folders = path;
  size_t start = 0;
  // The test is <= so that an empty last entry is tried too; an empty entry means the current
  // folder. With PATH "/bin:" (5 characters) the first pass ends at 4, start becomes 5, and the
  // second pass tries "./" + name.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

bool run_process_capture(const std::vector<std::string>& argv, std::string* output, int* exit_code,
                         std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program to start";
    return false;
  }
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; the dup2 below leaves it a copy
  // on descriptor 1, which does not carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe failed: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  // The parent's own write end has to be closed before the read loop: while it is open, read never
  // reports the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    if (error) *error = "could not start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }

  std::string captured;
  char buffer[4096];
  // Reads to the end before waiting: a child that has filled the pipe blocks until someone reads,
  // so waiting first could leave both processes stuck.
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    captured.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = std::string("waitpid failed: ") + std::strerror(errno);
      return false;
    }
  }
  if (output) *output = std::move(captured);
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool run_process_logged(const std::vector<std::string>& argv, const std::string& log_path,
                        const std::string& log_header, int* exit_code, std::string* error) {
  // Standard output and error share this one open file, and O_APPEND puts writes at its current
  // end, after the header.
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (log_fd < 0) {
    if (error) *error = "could not open " + log_path + ": " + std::strerror(errno);
    return false;
  }
  // Written before the child starts, so the header precedes its output. A short write continues
  // from done; a failed one cuts the header short, and the program is still run.
  for (size_t done = 0; done < log_header.size();) {
    const ssize_t n = ::write(log_fd, log_header.data() + done, log_header.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (argv.empty()) {
    ::close(log_fd);
    if (error) *error = "no program to start";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(log_fd);
  // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
  if (rc != 0) {
    if (error) *error = "could not start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = std::string("waitpid failed: ") + std::strerror(errno);
      return false;
    }
  }
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

StartedProcess start_process(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                             const std::string& log_path, const std::string& folder) {
  StartedProcess started;
  if (argv.empty()) {
    started.error = EINVAL;
    return started;
  }
  int log_fd = -1;
  // Only an interrupted open is tried again. After another failure log_fd stays -1 and the child
  // starts anyway, without a log.
  while (log_fd < 0) {
    log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd < 0 && errno != EINTR) break;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (log_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  } else {
    // Never leave 1 and 2 closed: the next file the child opens would
    // become its standard output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // Actions run in the order they were added. Descriptor 1 is already set, so 2 can copy it when
  // there is no log; closing from 3 up must come after the copies, as it can close log_fd itself.
  // The folder changes last, so a relative argv[0] is resolved in the new folder, while a relative
  // log_path was opened in ours.
  posix_spawn_file_actions_adddup2(&actions, log_fd >= 0 ? log_fd : 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<char*> args, env;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  env.reserve(envp.size() + 1);
  for (const std::string& e : envp) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (log_fd >= 0) ::close(log_fd);
  if (rc != 0) {
    started.error = rc;
    return started;
  }
  // The child is not reaped yet, so its id cannot have been given to
  // another process before the handle is opened. (pidfd_open and
  // pidfd_send_signal go through syscall(): glibc 2.36 declares them without
  // C linkage for C++.) The handle is close-on-exec.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without a handle the caller could not control the child, so it is killed and reaped here and
  // pid stays -1. errno is kept first because the calls below may change it.
  if (handle < 0) {
    started.error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return started;
  }
  started.pid = pid;
  started.handle = handle;
  return started;
}

bool kill_process(int handle) {
  return handle >= 0 && ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) == 0;
}

bool reap_process(int handle, bool wait, int* exit_code) {
  if (handle < 0) return false;
  siginfo_t info{};
  for (;;) {
    // With WNOHANG, waitid also returns 0 when the child has not ended; an si_pid still 0 is what
    // marks that case below.
    info.si_pid = 0;
    const int rc = ::waitid(P_PIDFD, static_cast<id_t>(handle), &info, WEXITED | (wait ? 0 : WNOHANG));
    if (rc == 0) break;
    if (errno == EINTR) continue;
    // ECHILD: someone reaped it already; it has ended all the same.
    if (errno == ECHILD) {
      if (exit_code) *exit_code = -1;
      return true;
    }
    return false;
  }
  if (info.si_pid == 0) return false;  // still running (WNOHANG)
  // si_status is an exit status only for CLD_EXITED; for a child ended by a signal it holds the
  // signal's number.
  if (exit_code) *exit_code = info.si_code == CLD_EXITED ? info.si_status : -1;
  return true;
}

void close_process_handle(int handle) {
  if (handle >= 0) ::close(handle);
}

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  if (!environ) return entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  return entries;
}

int own_process_id() { return static_cast<int>(::getpid()); }

double waited_children_cpu_seconds() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
  // User time of 1 s 500000 us and system time of 0 s 250000 us give 1 + 0.75 = 1.75.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void exit_now(int code) {
  // _exit does not flush stdio buffers, so this is done by hand.
  std::fflush(stderr);
  ::_exit(code);
}

std::string own_program_path() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

void replace_process(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
}

}  // namespace platform
