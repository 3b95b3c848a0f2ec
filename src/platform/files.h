// Durable file replacement and flushing files and folders to the disk.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Where a durable write stopped.
enum class WriteStage { Done, Open, Write, Rename };

// Writes data to temp, fsyncs it, renames it over path with one rename and
// fsyncs the folder. Never removes path first: on any failure path keeps its
// old contents and temp is removed. *system_message (when given) is the
// system's text for the failure.
WriteStage write_file_durably(const std::string& path, const std::string& temp, const void* data, size_t size,
                              std::string* system_message);

// Opens an existing file for reading and writing, flushes it to the disk and
// closes it; false (with the system's text) when any of that fails.
bool sync_file(const std::string& path, std::string* system_message);
// Flushes a folder's entries (renames into it) to the disk; best effort.
void sync_folder(const std::string& folder);

}  // namespace platform
