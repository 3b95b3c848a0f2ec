// Starting the other game of a versus match: the computer's game, or the
// mirror copy of the other player's game in network play, as a child
// process of this program running the same cartridge, BIOS choice and patch,
// unseen and unpaced, joined to us by the link cable.
#pragma once
#include <string>
#include <vector>

namespace zan {

// What the session tells the start of the other game.
struct VsChildLaunch {
  std::string link;        // the child's QUILLON_LINK: "child:PORT" or "parent:PORT"
  std::string load_state;  // the save state it starts from
  std::string save_path;   // its cartridge save file
  std::vector<std::string> env;  // further NAME=VALUE additions
  const char* label = "";        // how log lines name the child
  // The link's session token (32 hex digits). Drawn by the start when
  // empty; the caller passes the same text to its own end of the link.
  // Never printed.
  std::string token;
};

// This program file's path; empty when it cannot be read.
std::string program_path();
// 16 random bytes as 32 lowercase hex digits; empty when the system's
// random source fails.
std::string vs_new_token();

// Starts this program as the other game; true when it started (its id is
// then in g_vs_child_pid). Runs on the game's thread with g_vs_mutex held.
bool vs_start_child(VsChildLaunch& launch);
// The same with another program file in place of this one's.
bool vs_start_child_program(const std::string& program, VsChildLaunch& launch);

}  // namespace zan
