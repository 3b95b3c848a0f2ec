#include "support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace test_support {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& work_folder) {
  const std::string out_path = work_folder + "/.stdout";
  const std::string err_path = work_folder + "/.stderr";
  std::vector<std::string> environment = env;
  for (const char* keep : {"PATH", "HOME"})
    if (const char* v = std::getenv(keep)) environment.push_back(std::string(keep) + "=" + v);
  // The release program keeps the player's settings in the data folder; a
  // test's run keeps its own in the work folder, never the user's.
  bool data_home_given = false;
  for (const std::string& e : env) data_home_given |= e.rfind("XDG_DATA_HOME=", 0) == 0;
  if (!data_home_given) environment.push_back("XDG_DATA_HOME=" + work_folder);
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
  posix_spawn_file_actions_addchdir_np(&actions, work_folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

ProgramRun finish_program(int pid, const std::string& work_folder) {
  ProgramRun result;
  if (pid <= 0) return result;
  const std::string out_path = work_folder + "/.stdout";
  const std::string err_path = work_folder + "/.stderr";
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& work_folder) {
  return finish_program(start_program(argv, env, work_folder), work_folder);
}

}  // namespace test_support
