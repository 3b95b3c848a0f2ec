// Whole-file readers and the atomic file replace every writer of the
// program uses (write to a temporary name, flush, move over the old file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

// Reads the whole file. Errors: "could not open " + path (followed by ": not
// a regular file" for a folder, a device or a named pipe, which are refused
// without waiting), "could not read " + path.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// The same for a file no larger than any of its kind: one larger is refused
// before any of it is read, with "could not open " + path + ": larger than
// any <kind> (N bytes, at most M)".
bool read_whole_file(const std::string& path, const platform::SizeBound& bound, std::vector<uint8_t>& out,
                     std::string& error);
// The whole file, or an empty vector with "open failed: " or "short read: "
// + path in *error (when error is not null) and the system's reason in
// *reason (when given). Only a regular file is read; anything else (a
// folder, a device, a named pipe) is refused at once, with the reason "not a
// regular file", and opening never blocks.
std::vector<uint8_t> read_file_bytes(const std::string& path, std::string* error, std::string* reason = nullptr);
// Size of a regular file without reading it; false when it cannot be stat'ed.
bool file_size(const std::string& path, uint64_t* size);

// The program's one writer (platform::write_file_durably) with the
// temporary path + ".tmp": a reader (or a crash) sees the old file or the
// new one, never a mix and never neither, and nothing is written through a
// link planted at either name. On failure the old file is untouched, the
// temporary is removed and *error says what failed; *stage (when given) says
// where it stopped (Open: the temporary could not be created) and *reason
// (when given) is the system's text for it.
bool replace_file_atomically(const std::string& path, const void* data, size_t size, std::string* error,
                             platform::WriteStage* stage = nullptr, std::string* reason = nullptr);
