/*
 * Wraps the system's loader calls behind an opaque handle, so that callers need no loader header;
 * null handles are accepted by lookup and unload.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

LibraryHandle load_library(const std::string& path, std::string* error) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    const char* text = ::dlerror();
    *error = text ? text : "unknown loader error";
  }
  return handle;
}

void* library_symbol(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  return ::dlsym(library, name);
}

void unload_library(LibraryHandle library) {
  if (library) ::dlclose(library);
}

}  // namespace platform
