// Starts itself again once through relaunch_self: the first run adds
// "--again", the second prints what it was given and its own path.
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/launcher.h"
#include "platform/process.h"

int own_release() { return 0; }

int main(int argc, char** argv) {
  std::vector<std::string> args = args_to_strings(argv, argv + argc);
  if (argc > 1 && !std::strcmp(argv[argc - 1], "--again")) {
    std::printf("path=%s\n", platform::own_program_path().c_str());
    for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
    return 0;
  }
  args.push_back("--again");
  relaunch_self("", args);
  return 3;
}
