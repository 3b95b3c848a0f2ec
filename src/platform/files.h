// Durable file replacement.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Writes data to temp, fsyncs it, renames it over path with one rename and
// fsyncs the folder. Never removes path first: on any failure path keeps its
// old contents, temp is removed and *error (when given) names the step.
bool write_file_durably(const std::string& path, const std::string& temp, const void* data, size_t size,
                        std::string* error);

}  // namespace platform
