// Mod state: code that keeps state of its own beside the emulated machine
// registers a provider (id, schema, three callbacks); every save-state image
// then carries the providers' payloads in its "MODS" catalog, and a load
// hands them back after the whole catalog has passed its checks.
//
// Catalog (little-endian, no gaps): u32 format 1, u32 provider count, then per
// provider in registration order: u16 id length, the id, u32 schema, u32
// payload length (at most 4 MiB), the payload.
//
// Registration closes for good at the first catalog encoded or preflighted,
// so providers register before the first save or load that carries them.
// Nothing here locks: registration, saves and loads run on the guest thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ByteReader;

struct ModStateProvider {
  // 1 to 64 characters of a-z, 0-9, '-', '.', '_'; the first a letter or digit.
  const char* id = nullptr;
  uint32_t schema = 0;  // must match on load
  void* user = nullptr;
  // Appends the payload to `out` (empty when called); false fails the save.
  bool (*save)(void* user, std::vector<uint8_t>* out, std::string* error) = nullptr;
  // Examines a payload without applying it; must consume all of it.
  bool (*validate)(void* user, ByteReader* in, std::string* error) = nullptr;
  // Applies a payload that `validate` accepted.
  void (*load)(void* user, ByteReader* in) = nullptr;
};

constexpr size_t kModStateMaxProviders = 32;
constexpr size_t kModStateMaxIdLength = 64;
constexpr uint32_t kModStateMaxPayload = 4u * 1024 * 1024;

struct ModStateRegistry {
  struct Entry {
    ModStateProvider provider;  // `provider.id` is cleared: the caller's text may not live on
    std::string id;             // the registry's own copy
  };
  std::vector<Entry> providers;  // registration order
  bool closed = false;           // never becomes false again

  ModStateRegistry() = default;
  ModStateRegistry(const ModStateRegistry&) = delete;
  ModStateRegistry& operator=(const ModStateRegistry&) = delete;

  bool register_provider(const ModStateProvider* provider, std::string* error);
  // Closes registration, then appends the catalog to `out`.
  bool encode_catalog(std::vector<uint8_t>* out, std::string* error);
  // Closes registration, then checks a catalog (each provider validates its
  // payload) without applying anything.
  bool preflight(ByteReader* in, std::string* error);
  // Reads a catalog that passed the preflight and has every provider load its
  // payload. A provider whose load disagrees with its validate stops the
  // process.
  bool commit(ByteReader* in, std::string* error);
  bool decode_catalog(ByteReader* in, bool validate_only, bool apply, std::string* error);
};

// The process-wide registry, made on first use.
ModStateRegistry* mod_state_registry();
bool register_mod_state_provider(const ModStateProvider* provider, std::string* error);
