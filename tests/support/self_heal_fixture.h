// Helpers of the self-heal tests: the guest functions of self_heal_funcs.gba,
// system compilers run from an argument vector, and an environment variable
// set for one scope.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct HealProgram {
  std::vector<uint8_t> rom;
  std::map<std::string, uint32_t> symbols;
  uint32_t at(const std::string& name) const;  // the symbol's address, bit 0 cleared
};
// self_heal_funcs.gba with its symbols.
const HealProgram& heal_program();

// Runs argv (argv[0] looked up on PATH); its exit status, -1 when it could
// not be started. *output gets standard output and error.
int run_tool(const std::vector<std::string>& argv, std::string* output = nullptr);
bool tool_available(const std::string& name);

// The folder that holds overlay_runtime_arm.h.
std::string overlay_include_folder();

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // null value: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace test_support
