// Runs a program of the build as a child process with an exact environment,
// its standard output and standard error kept apart.
#pragma once
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
  int exit_code = -1;  // -1: a signal ended it or it could not start
  std::string out;
  std::string err;
};

// argv[0] is the program path. `env` holds "NAME=value" entries and is the
// child's whole environment (PATH is added from ours). A release program
// finds a data folder only when `env` or argv names one; its run log there
// ("logs/last_run.log", which then holds both streams) is added to `out` and
// `err`.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& work_folder);

// The same in two halves, for a program that runs while the test works
// beside it: start gives the child's process id (-1 when it could not
// start), finish waits for it and collects its exit code and output.
int start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& work_folder);
ProgramRun finish_program(int pid, const std::string& work_folder);

// The SHA-1 of a file's bytes as forty hexadecimal digits (a release
// program's --rom-sha1); the digest of no bytes when it cannot be read.
std::string file_sha1_hex(const std::string& path);

}  // namespace test_support
