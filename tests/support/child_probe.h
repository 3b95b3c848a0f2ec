// A stand-in for a child program: it reports what it was started with (its
// id, arguments, environment, working folder and open descriptors) and
// ends with 0. The report goes to standard output, or to the file named
// after "--probe-report" when that is the first argument.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace test_support {

int child_probe_main(int argc, char** argv);

struct ProbeReport {
  bool ok = false;  // the report was there and complete
  int pid = -1;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string cwd;
  std::map<int, std::string> fds;  // descriptor -> what it names
};

// Reads a report written by child_probe_main (a log may hold other lines).
ProbeReport read_probe_report(const std::string& text);

}  // namespace test_support
