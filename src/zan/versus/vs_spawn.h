// Starting a second process of the program for versus play: its
// environment built from ours and a list of additions, and the start itself.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zan {

// The name of an environment entry: the text before the first '=' that is
// not the entry's first character (so "=C:=x" is named "=C:"); an entry
// without one is all name.
std::string env_entry_name(std::string_view entry);

// The child's whole environment: the inherited entries without those whose
// names begin with ZAN_, QUILLON_ or SDL_ (in any case), then the additions
// unfiltered, all sorted by name with a stable sort that folds A-Z to a-z
// and nothing else. Equal names keep their order, inherited ones first.
std::vector<std::string> vs_child_environment(const std::vector<std::string>& inherited,
                                              const std::vector<std::string>& additions);

// Starts args[0] with exactly `args`, our environment rebuilt with the
// additions, standard input /dev/null, standard output and error into
// log_path (created anew; /dev/null when it cannot be opened) and the
// session folder g_vs_session_dir as its working folder. The child keeps
// no other descriptor. On success the child's handle becomes
// g_vs_child_process and its id is returned; on failure
// "vs-cpu: posix_spawn failed (error N)" and -1.
int vs_spawn_process(const std::vector<std::string>& args, const std::vector<std::string>& additions,
                     const std::string& log_path);

}  // namespace zan
