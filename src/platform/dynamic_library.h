// Dynamic libraries: load by path, look up exports, unload. The only place
// that talks to the system's loader.
#pragma once
#include <string>

namespace platform {

using LibraryHandle = void*;

// Loads the library at path with every symbol bound now and kept local to
// it. Null on failure, with the loader's text in *error (when given).
LibraryHandle load_library(const std::string& path, std::string* error);
// The address of the export `name`, or null when the library has none.
void* library_symbol(LibraryHandle library, const char* name);
void unload_library(LibraryHandle library);

}  // namespace platform
