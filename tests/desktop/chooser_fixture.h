// A stand-in for the desktop's file chooser: a "zenity" script in a folder of
// its own that appends each argument it was started with (one per line, then
// a "--" line) to args.txt, prints what answer.txt holds and exits with the
// status in status.txt (1, a cancel, when there is none).
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace setup_test {

class FakeChooser {
 public:
  FakeChooser() {
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + folder_.file("args.txt") +
                               "'; done\nprintf -- '--\\n' >> '" + folder_.file("args.txt") + "'\n/bin/cat '" +
                               folder_.file("answer.txt") + "' 2>/dev/null\nexit $(/bin/cat '" + folder_.file("status.txt") +
                               "' 2>/dev/null || echo 1)\n";
    const std::string path = folder_.write_text("zenity", script);
    ::chmod(path.c_str(), 0755);
  }

  // The folder to put first on PATH.
  const std::string& folder() const { return folder_.path(); }

  // The next runs print `path` and a line end and exit 0.
  void choose(const std::string& path) const {
    folder_.write_text("answer.txt", path + "\n");
    folder_.write_text("status.txt", "0\n");
  }
  void cancel() const {
    folder_.write_text("answer.txt", "");
    folder_.write_text("status.txt", "1\n");
  }

  // The argument vectors of every run so far, argv[0] left out.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> all;
    std::vector<std::string> current;
    const std::string text = read_or_empty("args.txt");
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? text.size() : end + 1;
      if (line == "--") {
        all.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return all;
  }

 private:
  std::string read_or_empty(const std::string& name) const {
    struct stat info;
    if (::stat(folder_.file(name).c_str(), &info) != 0) return {};
    return folder_.read_text(name);
  }

  TempFolder folder_;
};

}  // namespace setup_test
