// The saved achievements login, "retroachievements.cfg" in the data folder:
// the account's user name and its login token, so that the next run logs
// in without a password. The file is the token's protection: only the user
// may read it (mode 0600, written to a fresh temporary file and renamed).
//   user=<name>
//   token_protected=<the token in base64>
// Files of the older plain form ("token=<token>") are still read.
#pragma once
#include <string>

namespace zan {

struct SavedLogin {
  std::string user;
  std::string token;
};

// The data folder's "retroachievements.cfg"; empty without a data folder,
// and then nothing is read or written.
std::string login_file_path();

// True when the file gives both a user name and a token. A file in the
// plain form, or one that group or others may read, is rewritten in the
// protected form at once.
bool read_saved_login(SavedLogin& out);
// False, after "cheevos: could not write <path>", when it could not be
// written; false and silent without a data folder.
bool write_saved_login(const std::string& user, const std::string& token);
void delete_saved_login();

// Standard base64 with padding; decoding refuses anything else.
std::string base64_encode(const std::string& bytes);
bool base64_decode(const std::string& text, std::string& bytes);

}  // namespace zan
