/*
 * Spawns a child with redirected output and later gathers its exit code and text. start_program
 * sends the streams to two files in the work folder and notes, under the process id, where the
 * child's run log should be. finish_program waits, reads the files, appends that log and deletes
 * the two files. Both halves need the same work folder, and children that run at once need
 * different ones, because the file names are fixed. The noted log paths are shared behind a mutex.
 */
#include "runtime/env.h"
#include "support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "console/sha1.h"

namespace test_support {
namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A release program that finds a data folder sends its output into the
// run log there: where that log is for each started child.
std::mutex g_logs_mutex;
std::map<int, std::string> g_run_logs;

// Works out the log path from what the child is given: the last non-empty --data-dir, then
// ZAN_DATA_DIR, XDG_DATA_HOME and HOME. With just HOME=/t/h it is
// /t/h/.local/share/ashgrove-recomp/logs/last_run.log. A trailing --data-dir without a value is
// ignored, and an empty result means no log.
std::string run_log_of(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::string folder;
  for (size_t i = 1; i + 1 < argv.size(); ++i)
    if (argv[i] == "--data-dir" && !argv[i + 1].empty()) folder = argv[i + 1];
  auto value = [&](const std::string& name) {
    // Including "=" in the prefix keeps HOME from matching an entry such as HOME_DIR.
    for (const std::string& e : env)
      if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
    return std::string();
  };
  if (folder.empty()) folder = value("ZAN_DATA_DIR");
  if (folder.empty() && !value("XDG_DATA_HOME").empty()) folder = value("XDG_DATA_HOME") + "/ashgrove-recomp";
  if (folder.empty() && !value("HOME").empty()) folder = value("HOME") + "/.local/share/ashgrove-recomp";
  return folder.empty() ? std::string() : folder + "/logs/last_run.log";
}

}  // namespace

int start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& work_folder) {
  const std::string out_path = work_folder + "/.stdout";
  const std::string err_path = work_folder + "/.stderr";
  std::vector<std::string> environment = env;
  if (const char* v = env_text("PATH")) environment.push_back(std::string("PATH=") + v);
  // Neither HOME nor XDG_DATA_HOME unless the test names them: the release
  // program then finds no data folder and runs with exactly its arguments,
  // never touching the user's files.
  (void)work_folder;
  // These arrays borrow the strings' storage, so argv and environment must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order: the output files are opened before the folder changes, so a
  // relative work_folder still resolves from the parent's folder.
  posix_spawn_file_actions_addchdir_np(&actions, work_folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  const std::string log = run_log_of(argv, env);
  if (!log.empty()) {
    std::lock_guard<std::mutex> lock(g_logs_mutex);
    g_run_logs[static_cast<int>(pid)] = log;
  }
  return static_cast<int>(pid);
}

ProgramRun finish_program(int pid, const std::string& work_folder) {
  ProgramRun result;
  // Without this check a pid of -1 would make waitpid wait for any child and take another run's
  // status.
  if (pid <= 0) return result;
  const std::string out_path = work_folder + "/.stdout";
  const std::string err_path = work_folder + "/.stderr";
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  std::string log;
  {
    std::lock_guard<std::mutex> lock(g_logs_mutex);
    auto it = g_run_logs.find(pid);
    if (it != g_run_logs.end()) {
      log = it->second;
      // Process ids are reused, so a leftover entry could attach this log to a later child.
      g_run_logs.erase(it);
    }
  }
  // Both streams went into the run log once it was opened.
  if (!log.empty()) {
    const std::string logged = slurp(log);
    result.out += logged;
    result.err += logged;
  }
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& work_folder) {
  // A failed start passes -1 on, and finish_program returns the default result with exit code -1.
  return finish_program(start_program(argv, env, work_folder), work_folder);
}

std::string file_sha1_hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration; the empty braces
  // are the end iterator.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return sha1_hex(sha1(bytes.data(), bytes.size()));
}

}  // namespace test_support
