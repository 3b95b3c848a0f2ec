/*
 * Keeps one login, a user name and its token, in a small text file in the settings folder. Reading
 * goes line by line and accepts the token either base64-encoded or plain; writing uses the encoded
 * form and replaces the whole file. A plain token, or a file that others have permissions on, is
 * written anew right after it was read. Buffers that held the token here are overwritten before
 * they are released. Without a settings folder, reading and writing return false and deleting does
 * nothing.
 */
#include "desktop/cheevos_token_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "runtime/file_io.h"
#include "zan/settings/data_folder.h"

namespace zan {

namespace {

// Counts the key as well as the value. The reader skips longer lines whole; it does not cut them.
constexpr size_t kMaxLineLength = 511;
constexpr const char* kUserKey = "user=";
constexpr const char* kProtectedKey = "token_protected=";
constexpr const char* kPlainKey = "token=";
constexpr const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// rfind with position 0 can match only at the start, so the rest of the line is not searched.
bool starts_with(const std::string& line, const char* key) { return line.rfind(key, 0) == 0; }

// The reverse of kAlphabet. '=' gives -1 as well, so base64_decode has to deal with padding before
// it asks here.
int alphabet_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
  // volatile keeps the compiler from dropping the zeros as writes that nobody reads.
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace

// Packs three bytes into 24 bits and writes them as four 6-bit digits: "Man" is 0x4D616E, the
// digits 19, 22, 5 and 46, and so "TWFu".
std::string base64_encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for an input shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes may be left over. They fill the top of the 24 bits, and '=' stands for the
  // digits without data: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Strict: line breaks, blanks and other foreign characters make it fail. After a false return,
// bytes may hold the groups decoded so far, so the caller must not use it. Empty text succeeds
// with no bytes.
bool base64_decode(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<size_t>(k)];
      // Padding counts only as the third or fourth character of the last group; anywhere else '='
      // fails as a foreign character.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return false;  // data after padding
      v[k] = alphabet_index(c);
      if (v[k] < 0) return false;
    }
    const uint32_t word = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    bytes += static_cast<char>(word >> 16 & 0xFF);
    // Each '=' takes one byte off the group: "TQ==" has two and yields just "M".
    if (padding < 2) bytes += static_cast<char>(word >> 8 & 0xFF);
    if (padding < 1) bytes += static_cast<char>(word & 0xFF);
  }
  return true;
}

// An empty result means there is nowhere to keep a login; the callers test for it before touching
// a file.
std::string login_file_path() {
  const std::string folder = settings_data_folder();
  if (folder.empty()) return {};
  return folder + "/retroachievements.cfg";
}

bool read_saved_login(SavedLogin& out) {
  out = SavedLogin{};
  const std::string path = login_file_path();
  if (path.empty()) return false;
  platform::RegularFile file;
  std::vector<uint8_t> bytes;
  // A user name and a token, each a line: far less than this.
  if (!file.open(path, {"login file", 64u << 10}, nullptr) || !file.read_all(&bytes, nullptr)) return false;
  // 077 is octal and covers the group's and the others' bits: mode 0644 leaves 044 and counts as
  // loose, 0600 leaves nothing.
  const bool loose = (file.permissions() & 077) != 0;
  bool plain = false;
  std::string text(bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Moved on before the line is looked at, so the continue below cannot stall the loop. After a
    // last line without a newline this passes the end of the text, which stops it.
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Five characters is the length of "user=", the shortest key, so a shorter line cannot be an
    // entry.
    if (line.size() < 5 || line.size() > kMaxLineLength) {
      wipe(line);
      continue;
    }
    if (starts_with(line, kUserKey)) {
      out.user = line.substr(5);
    } else if (starts_with(line, kProtectedKey)) {
      std::string token;
      // A line that does not decode leaves an earlier token in place. Otherwise the last token
      // line wins, and plain remembers which form it had.
      if (base64_decode(line.substr(std::char_traits<char>::length(kProtectedKey)), token)) {
        wipe(out.token);
        out.token = token;
        plain = false;
      }
      wipe(token);
    } else if (starts_with(line, kPlainKey)) {
      // The old token is overwritten first, since a plain assignment could leave some of its bytes
      // in memory.
      wipe(out.token);
      out.token = line.substr(std::char_traits<char>::length(kPlainKey));
      plain = true;
    }
    wipe(line);
  }
  wipe(text);
  // Half a login is of no use: both parts must be there, in whichever order their lines came.
  if (out.user.empty() || out.token.empty()) return false;
  // An older or loosely kept file: only the user may read the token.
  if (plain || loose) write_saved_login(out.user, out.token);
  return true;
}

// The user name is the one part written as it stands, so it is checked for line breaks; the token
// is encoded and cannot contain any. A failure is reported with the path and the reason, without
// the name or the token.
bool write_saved_login(const std::string& user, const std::string& token) {
  const std::string path = login_file_path();
  if (path.empty()) return false;  // nowhere to keep it: the next run logs in again
  // A name on two lines would read back as another entry.
  bool ok = user.find_first_of("\r\n") == std::string::npos;
  std::string reason;
  if (ok) {
    std::string text = kUserKey + user + "\n" + kProtectedKey + base64_encode(token) + "\n";
    ok = replace_file_atomically(path, text.data(), text.size(), nullptr, nullptr, &reason);
    // This buffer holds the encoded token, so it is overwritten whether or not the file could be
    // replaced.
    wipe(text);
  }
  if (!ok) {
    std::fprintf(stderr, "cheevos: could not write %s%s%s\n", path.c_str(), reason.empty() ? "" : ": ", reason.c_str());
    std::fflush(stderr);
  }
  return ok;
}

// The result of remove is ignored, so a logout with no saved file passes quietly.
void delete_saved_login() {
  const std::string path = login_file_path();
  if (!path.empty()) std::remove(path.c_str());
}

}  // namespace zan
