#include "runtime/overlay_compile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "console/crc32.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/overlay_source.h"

namespace fs = std::filesystem;

namespace {

// The program's source tree, where src/runtime holds the overlay header. The
// build names it; this file's own path is not used because compiler caches
// may hand out objects built from another checkout under a relative name.
std::string source_root() {
#if defined(ASHGROVE_SOURCE_ROOT)
  const fs::path root(ASHGROVE_SOURCE_ROOT);
  if (root.is_absolute()) return root.generic_string();
#endif
  return {};
}

std::string env_nonempty(const char* name) {
  const char* value = env_text(name);
  return value && *value ? std::string(value) : std::string();
}

bool regular_file_exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void remove_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool write_source(const std::string& path, const std::string& text) {
  return replace_file_atomically(path, text.data(), text.size(), nullptr);
}

// The compiler as it is started: a name without '/' is looked up on PATH.
std::string resolve_program(const std::string& name) {
  const std::string found = platform::find_executable(name);
  return found.empty() ? name : found;
}

std::vector<std::string> compiler_argv(int backend, const std::string& src, const std::string& tmp) {
  std::vector<std::string> argv;
  const std::vector<std::string> includes = heal_include_folders();
  if (backend == 1) {
    argv = {resolve_program(find_tcc()), "-shared"};
    for (const std::string& folder : includes) argv.push_back("-I" + folder);
    argv.insert(argv.end(), {"-o", tmp, src});
  } else {
    std::string cxx = env_nonempty("QUILLON_HEAL_CXX");
    if (cxx.empty()) cxx = "g++";
    argv = {resolve_program(cxx), "-O2", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-shared", "-fPIC"};
    for (const std::string& folder : includes) argv.push_back("-I" + folder);
    argv.insert(argv.end(), {"-o", tmp, "-x", "c++", src});
  }
  return argv;
}

}  // namespace

std::string heal_backend_name(int backend) { return backend == 1 ? "tcc" : "gcc"; }

std::string heal_cache_folder(const std::string& root, int backend) {
  return (fs::path(root) / heal_backend_name(backend) / "linux-x64" / ("abi" + std::to_string(kOverlayAbi) + "-ram3"))
      .string();
}

std::string overlay_base_name(uint32_t pc, uint32_t crc, bool thumb) {
  char name[32];
  std::snprintf(name, sizeof name, "%08X_%08X_%c", pc, crc, thumb ? 't' : 'a');
  return name;
}

std::string program_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().string();
}

std::vector<std::string> heal_include_folders() {
  const std::string program = program_folder();
  const std::string toolchain =
      program.empty() ? std::string() : (fs::path(program) / "overlay_toolchain" / "include").generic_string();
  const char* backend = env_text("QUILLON_HEAL_BACKEND");
  if (backend && std::strcmp(backend, "auto-no-gcc") == 0 && !toolchain.empty()) return {toolchain};
  const std::string root = source_root();
  const std::vector<std::string> source_pair = {root + "/src/runtime", root + "/src/armv4t"};
  if (regular_file_exists(root + "/src/runtime/overlay_runtime_arm.h")) return source_pair;
  if (!toolchain.empty()) return {toolchain};
  return source_pair;
}

std::string heal_include_flags() {
  std::string flags;
  for (const std::string& folder : heal_include_folders()) flags += " -I\"" + folder + "\"";
  return flags;
}

std::string find_tcc() {
  const std::string named = env_nonempty("QUILLON_HEAL_TCC");
  if (!named.empty()) return named;
  const std::string program = program_folder();
  if (!program.empty()) {
    const std::string bundled = (fs::path(program) / "overlay_toolchain" / "tcc" / "tcc").string();
    if (regular_file_exists(bundled)) return bundled;
  }
  return "tcc";
}

std::string compiler_command_text(const std::vector<std::string>& argv) {
  std::string text;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) text += ' ';
    const std::string& word = argv[i];
    if (word.rfind("-I", 0) == 0) text += "-I\"" + word.substr(2) + "\"";
    else if (i > 0 && (word.empty() || word[0] == '-' || word.find('/') == std::string::npos)) text += word;
    else text += "\"" + word + "\"";
  }
  return text;
}

int run_compiler(const std::vector<std::string>& argv, const std::string& log_path) {
  int status = 1;
  std::string error;
  if (!platform::run_process_logged(argv, log_path, compiler_command_text(argv) + "\n", &status, &error)) {
    // Say why in the log the failure text points at, when there is one.
    if (std::FILE* log = std::fopen(log_path.c_str(), "ab")) {
      std::fprintf(log, "%s\n", error.c_str());
      std::fclose(log);
    }
    return -1;
  }
  return status;
}

bool folder_is_private(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::is_directory(st)) return false;
  return (st.permissions() & (fs::perms::group_write | fs::perms::others_write)) == fs::perms::none;
}

bool compile_overlay(const HealJob& job, const std::string& folder, const GbaOverlayCallbacks* callbacks,
                     bool compile_allowed, int backend, HealedOverlay* out, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  const uint8_t* bytes = job.ram_copy.empty() ? job.image : job.ram_copy.data();
  const uint64_t size = job.ram_copy.empty() ? job.image_size : job.ram_copy.size();
  if (!bytes || size == 0) return fail("no code image for the overlay function");
  const uint32_t pc = job.pc;
  if (pc < job.base || pc - job.base >= size) return fail("overlay PC is outside the supplied code image");

  uint32_t end = 0;
  const std::string text = write_heal_overlay_source(pc, job.thumb, bytes, size, job.base, &end);
  if (text.empty() || end <= pc) return fail("function finder found no entry at the miss PC");
  if (end - job.base > size) return fail("overlay function extends past the supplied code image");

  const uint32_t crc = crc32(bytes + (pc - job.base), end - pc);
  if (out) {
    out->pc = pc;
    out->thumb = job.thumb;
    out->crc = crc;
    out->end = end;
    out->module = nullptr;
    out->fn = nullptr;
  }
  const std::string base_name = overlay_base_name(pc, crc, job.thumb != 0);
  const fs::path dir(folder);
  const std::string dll = (dir / (base_name + ".so")).string();

  OverlayModule module = nullptr;
  OverlayFunction fn = nullptr;
  auto finish = [&]() {
    if (out) {
      out->module = module;
      out->fn = fn;
    }
    return true;
  };

  if (regular_file_exists(dll)) {
    std::string load_error;
    OverlayLoadFailure failure = OverlayLoadFailure::None;
    if (load_overlay(dll, pc, callbacks, &module, &fn, &load_error, &failure)) return finish();
    // A library that exists but does not load (cut short, built for another
    // machine) would fail this PC for good: build it once afresh instead.
    if (failure != OverlayLoadFailure::Open || !compile_allowed) return fail(load_error);
    remove_quietly(dll);
  }
  if (!compile_allowed) return fail("no cached DLL (load-only)");

  platform::make_private_folders(folder);
  const std::string src = (dir / (base_name + ".c")).string();
  const std::string log = (dir / (base_name + ".log")).string();
  const std::string tmp = (dir / (base_name + ".so.tmp")).string();
  if (!write_source(src, text)) return fail("cannot write " + src);
  // The compiler creates its output itself: whatever is at that name (a
  // link left there above all) goes first, so it is never written through.
  if (std::string reason; !platform::remove_entry(tmp, &reason)) return fail("cannot remove " + tmp + ": " + reason);

  const std::vector<std::string> argv =
      compiler_argv(backend, fs::path(src).generic_string(), fs::path(tmp).generic_string());
  const int status = run_compiler(argv, log);
  if (status != 0) {
    remove_quietly(tmp);
    return fail(heal_backend_name(backend) + " exit " + std::to_string(status) + " compiling " + src +
                " \xE2\x80\x94 see " + log);
  }
  std::error_code ec;
  fs::rename(tmp, dll, ec);
  if (ec) {
    if (regular_file_exists(dll)) {
      remove_quietly(tmp);
    } else {
      return fail("rename " + tmp + " -> " + dll + " failed: " + ec.message());
    }
  }
  std::string load_error;
  if (!load_overlay(dll, pc, callbacks, &module, &fn, &load_error)) return fail(load_error);
  return finish();
}
