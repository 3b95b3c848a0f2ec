/*
 * Loads the guest test program with its symbols, runs host tools while capturing their output, and
 * changes environment variables for a scope. The program is read on first use and shared by later
 * callers, while each tool run goes through a temporary log that is removed after a successful
 * launch.
 */
#include "runtime/env.h"
#include "support/self_heal_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/process.h"
#include "support/guest_run.h"

namespace test_support {

// Bit 0 marks Thumb code in a symbol, so 0x08000101 becomes 0x08000100. An unknown name gives 0.
uint32_t HealProgram::at(const std::string& name) const {
  const auto it = symbols.find(name);
  return it == symbols.end() ? 0 : (it->second & ~1u);
}

const HealProgram& heal_program() {
  static const HealProgram program = [] {
    HealProgram p;
    std::ifstream in(rom_path("self_heal_funcs"), std::ios::binary);
    p.rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    p.symbols = read_symbols(rom_path("self_heal_funcs", ".sym"));
    return p;
  }();
  return program;
}

int run_tool(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::vector<std::string> args = argv;
  const std::string path = platform::find_executable(args[0]);
  if (path.empty()) return -1;
  args[0] = path;
  // Standard error joins standard output through a shell-free wrapper: the
  // logged runner writes both into one file.
  const std::string log = std::string(env_text("TMPDIR") ? env_text("TMPDIR") : "/tmp") + "/heal_tool_" +
                          std::to_string(::getpid()) + ".log";
  int status = -1;
  std::string error;
  // The log name holds the process id, which separates test processes running side by side; calls
  // within one process share it and must not overlap.
  if (!platform::run_process_logged(args, log, "", &status, &error)) return -1;
  if (output) {
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(log.c_str());
  return status;
}

bool tool_available(const std::string& name) { return !platform::find_executable(name).empty(); }

std::string overlay_include_folder() { return std::string(ASHGROVE_SOURCE_DIR) + "/src/runtime"; }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer. Scopes on one name
  // must end in reverse order to restore it.
  if (const char* old = env_text(name)) old_ = old;
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace test_support
