/*
 * Puts the platform layer's regular-file reader and durable writer behind whole-file calls,
 * turning their outcomes into message texts. Opening and reading fail separately, so callers can
 * tell the two apart by the text. The writer's stage is mapped to a message in the same way.
 */
#include "runtime/file_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files.h"

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  // The bound is the largest 64-bit value, so no file is refused for its size.
  return read_whole_file(path, {"file", UINT64_MAX}, out, error);
}

bool read_whole_file(const std::string& path, const platform::SizeBound& bound, std::vector<uint8_t>& out,
                     std::string& error) {
  // Never a blocking open: a named pipe given as a file would hang the start.
  platform::RegularFile file;
  std::string reason;
  if (!file.open(path, bound, &reason)) {
    // Only a refusal adds its reason, as in "could not open saves: not a regular file"; other
    // failures name just the path.
    error = "could not open " + path + (platform::is_refusal(reason) ? ": " + reason : "");
    return false;
  }
  if (!file.read_all(&out, &reason)) {
    error = "could not read " + path;
    return false;
  }
  return true;
}

std::vector<uint8_t> read_file_bytes(const std::string& path, std::string* error, std::string* reason) {
  std::vector<uint8_t> bytes;
  platform::RegularFile file;
  if (!file.open(path, reason)) {
    if (error) *error = "open failed: " + path;
    return bytes;
  }
  if (!file.read_all(&bytes, reason)) {
    if (error) *error = "short read: " + path;
    // Drops a partial read. An empty file also gives an empty vector, so *error is what tells them
    // apart.
    bytes.clear();
  }
  return bytes;
}

bool file_size(const std::string& path, uint64_t* size) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  if (ec) return false;
  *size = n;
  return true;
}

bool replace_file_atomically(const std::string& path, const void* data, size_t size, std::string* error,
                             platform::WriteStage* stage, std::string* reason) {
  // "game.sav" is written as "game.sav.tmp" in the same folder, which keeps the final rename
  // within one directory.
  const std::string temp = path + ".tmp";
  std::string message;
  const platform::WriteStage stopped = platform::write_file_durably(path, temp, data, size, &message);
  if (stage) *stage = stopped;
  if (reason && stopped != platform::WriteStage::Done) *reason = message;
  switch (stopped) {
    case platform::WriteStage::Done: return true;
    case platform::WriteStage::Open: if (error) *error = "could not open " + temp + ": " + message; break;
    case platform::WriteStage::Write: if (error) *error = "could not write " + temp + ": " + message; break;
    case platform::WriteStage::Rename: if (error) *error = "could not rename " + temp + ": " + message; break;
  }
  return false;
}
