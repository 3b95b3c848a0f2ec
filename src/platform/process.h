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

}  // namespace platform
