/*
 * Builds the environment of a second process and starts that process in the session folder.
 * Inherited entries are filtered by name, the additions are put behind them, and a stable sort by
 * folded name gives the final block. The started child's handle goes to the shared child record in
 * vs_state, while its id goes back to the caller.
 */
#include "zan/versus/vs_spawn.h"

#include <algorithm>
#include <cstdio>

#include "platform/process.h"
#include "zan/versus/vs_state.h"

namespace zan {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (fold(name[i]) != fold(prefix[i])) return false;
  return true;
}

// Code unit by code unit after folding; a name that begins a longer one
// sorts first. Compared as unsigned so bytes above 0x7F sort last.
bool name_less(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(fold(a[i]));
    const auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

std::string env_entry_name(std::string_view entry) {
  // The search starts at index 1, so "=C:=x" finds its '=' at 3. Without one, npos makes substr
  // take the whole entry.
  const size_t equals = entry.empty() ? std::string_view::npos : entry.find('=', 1);
  return std::string(entry.substr(0, equals));
}

std::vector<std::string> vs_child_environment(const std::vector<std::string>& inherited,
                                              const std::vector<std::string>& additions) {
  struct Entry {
    std::string name;
    // Points into the caller's vectors, which outlive the sort, so only names are copied while
    // sorting.
    const std::string* text;
  };
  std::vector<Entry> entries;
  entries.reserve(inherited.size() + additions.size());
  for (const std::string& e : inherited) {
    std::string name = env_entry_name(e);
    // The child's versus, framework and SDL settings come only from the
    // additions.
    if (starts_with_folded(name, "ZAN_") || starts_with_folded(name, "QUILLON_") || starts_with_folded(name, "SDL_"))
      continue;
    entries.push_back({std::move(name), &e});
  }
  // Appended last on purpose: the stable sort then leaves an addition behind an inherited entry of
  // the same name.
  for (const std::string& e : additions) entries.push_back({env_entry_name(e), &e});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return name_less(a.name, b.name); });
  std::vector<std::string> block;
  block.reserve(entries.size());
  for (const Entry& e : entries) block.push_back(*e.text);
  return block;
}

int vs_spawn_process(const std::vector<std::string>& args, const std::vector<std::string>& additions,
                     const std::string& log_path) {
  const std::vector<std::string> environment = vs_child_environment(platform::own_environment(), additions);
  const platform::StartedProcess child = platform::start_process(args, environment, log_path, g_vs_session_dir);
  if (child.pid < 0) {
    std::fprintf(stderr, "vs-cpu: posix_spawn failed (error %lu)\n", static_cast<unsigned long>(child.error));
    std::fflush(stderr);
    return -1;
  }
  // Only the handle is recorded here. vs_kill_child does nothing until the returned id has been
  // stored through vs_child_set_pid.
  vs_child_set_process(child.handle);
  return child.pid;
}

}  // namespace zan
