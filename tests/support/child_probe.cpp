/*
 * Writes a text report of how the current process was started, and parses such a report back. Both
 * halves share one format: key=value lines between a begin and an end marker, with escapes keeping
 * each value on one line. The reader skips whatever precedes the begin marker, so a report can sit
 * inside a log.
 */
#include "support/child_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace test_support {

namespace {

// One record per line: newlines and backslashes are escaped.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Backslashes are escaped too; otherwise a literal backslash followed by n would come back as
    // a newline.
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both characters of a pair are consumed together. A lone backslash at the very end is kept as
    // it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int child_probe_main(int argc, char** argv) {
  // The descriptors first, before the report file adds one.
  std::string fds;
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) continue;
    char link[64], target[PATH_MAX + 1];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(link, target, PATH_MAX);
    fds += "probe-fd=" + std::to_string(fd) + " " + escape(n > 0 ? std::string(target, static_cast<size_t>(n)) : "?") +
           "\n";
  }
  std::string report = "probe-begin\nprobe-pid=" + std::to_string(::getpid()) + "\n";
  for (int i = 0; i < argc; ++i) report += "probe-arg=" + escape(argv[i]) + "\n";
  for (char** e = environ; e && *e; ++e) report += "probe-env=" + escape(*e) + "\n";
  char cwd[PATH_MAX + 1];
  report += "probe-cwd=" + escape(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  report += fds + "probe-end\n";

  std::FILE* out = stdout;
  if (argc > 2 && std::strcmp(argv[1], "--probe-report") == 0) out = std::fopen(argv[2], "w");
  if (!out) return 3;
  std::fwrite(report.data(), 1, report.size(), out);
  std::fflush(out);
  return 0;
}

ProbeReport read_probe_report(const std::string& text) {
  ProbeReport r;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "probe-begin") {
      // A new begin marker discards an earlier, unfinished report.
      r = ProbeReport{};
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line == "probe-end") {
      r.ok = true;
      break;
    }
    // Only the first equals sign splits: "probe-env=A=b" yields the value "A=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "probe-pid") r.pid = std::atoi(value.c_str());
    if (key == "probe-arg") r.args.push_back(unescape(value));
    if (key == "probe-env") r.env.push_back(unescape(value));
    if (key == "probe-cwd") r.cwd = unescape(value);
    if (key == "probe-fd") {
      const size_t space = value.find(' ');
      // For "3 /dev/null", atoi stops at the space and gives 3; the rest is the target.
      r.fds[std::atoi(value.c_str())] = unescape(value.substr(space + 1));
    }
  }
  return r;
}

}  // namespace test_support
