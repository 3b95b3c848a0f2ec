// Child processes started from an argument vector, never through a shell,
// so no text of ours is ever parsed as a command line.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The path of an executable file named `name` in one of the PATH folders;
// empty when there is none. A name with a '/' is checked as it is.
std::string find_executable(const std::string& name);

// Starts argv[0] (a path) with argv, the program's environment, standard
// input from /dev/null and standard output captured, and waits for it.
// False when it could not be started (*error says why); otherwise *exit_code
// is its exit status, or -1 when a signal ended it.
bool run_process_capture(const std::vector<std::string>& argv, std::string* output, int* exit_code,
                         std::string* error);

// Starts argv[0] (a path) with argv, the program's environment, standard
// input from /dev/null and standard output and error written into the file
// log_path (created or truncated, readable by the user only, beginning with
// `log_header`), and waits for it. False when the log cannot be opened or the
// program not started (*error says why); otherwise *exit_code is its exit
// status, or -1 for a signal.
bool run_process_logged(const std::vector<std::string>& argv, const std::string& log_path,
                        const std::string& log_header, int* exit_code, std::string* error);

// CPU seconds (user and system) used so far by the child processes this
// process has waited for, and by theirs: around a run_process_logged call,
// the difference is what that program cost, whatever else the machine runs.
double waited_children_cpu_seconds();

// A process started without waiting for it. `handle` is a process file
// descriptor (close-on-exec): it names this process for as long as it is
// open, so a signal sent through it never reaches a later process that got
// the same id.
struct StartedProcess {
  int pid = -1;
  int handle = -1;
  int error = 0;  // the system's error code when pid is -1
};

// Starts argv[0] (a path, not looked up) with exactly argv and envp
// ("NAME=value" entries, the child's whole environment). Standard input is
// /dev/null; standard output and error both go to log_path, created or
// truncated, readable by the user only, or to /dev/null when that file
// cannot be opened. The child keeps no other descriptor of ours. Its working
// folder is `folder` (empty: ours). Returns at once.
StartedProcess start_process(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                             const std::string& log_path, const std::string& folder);
// Ends the process with SIGKILL through its handle; false when it cannot.
bool kill_process(int handle);
// Reaps the process when it has ended (waiting for that when `wait`); true
// then, with *exit_code its exit status or -1 for a signal. The handle stays
// open. False while it runs.
bool reap_process(int handle, bool wait, int* exit_code);
void close_process_handle(int handle);

// This program's environment as "NAME=value" entries, in its order.
std::vector<std::string> own_environment();
int own_process_id();
// Flushes standard error and ends the process at once with `code`: no exit
// handlers, no destructors (other threads may still hold the guest).
[[noreturn]] void exit_now(int code);
// This program file's path (the target of /proc/self/exe); empty when it
// cannot be read.
std::string own_program_path();
// Replaces this process with `path` run with exactly `argv` (the
// environment is ours). Returns only when that failed.
void replace_process(const std::string& path, const std::vector<std::string>& argv);

}  // namespace platform
