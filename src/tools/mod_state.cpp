/*
 * Keeps a list of state providers and turns their payloads into one catalog and back. Saving walks
 * the list in registration order and appends each payload behind its id, schema and length.
 * Loading takes two passes over the same bytes, both through decode_catalog: preflight lets each
 * provider validate its payload, then commit lets each one load it. Commit does not validate, so
 * it must follow a successful preflight, with a reader set back to the catalog's start. Encoding
 * and preflight both set `closed`, which fixes the provider list that later catalogs are matched
 * against.
 */
#include "tools/mod_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/state_bytes.h"

namespace {

// Callers may pass a null `error` when they need only the result.
void set_error(std::string* error, const char* message) {
  if (error) *error = message;
}

// ASCII only: ids must mean the same in every locale.
bool id_char(char c, bool first) {
  // Digits may lead an id, punctuation may not: "2d-map" passes, "-map" does not.
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return !first && (c == '-' || c == '.' || c == '_');
}

bool valid_id(const char* id) {
  if (!id || !*id) return false;
  const size_t n = std::strlen(id);
  if (n > kModStateMaxIdLength) return false;
  for (size_t i = 0; i < n; ++i)
    if (!id_char(id[i], i == 0)) return false;
  return true;
}

}  // namespace

bool ModStateRegistry::register_provider(const ModStateProvider* provider, std::string* error) {
  // A provider added after a snapshot would change the count and make that snapshot unloadable.
  if (closed) {
    set_error(error, "mod state: registration is closed after first snapshot");
    return false;
  }
  if (providers.size() >= kModStateMaxProviders) {
    set_error(error, "mod state: provider limit reached");
    return false;
  }
  if (!provider || !valid_id(provider->id) || !provider->save || !provider->validate || !provider->load) {
    set_error(error, "mod state: invalid provider registration");
    return false;
  }
  for (const Entry& e : providers) {
    if (e.id == provider->id) {
      set_error(error, "mod state: duplicate provider id");
      return false;
    }
  }
  Entry entry;
  // Copies the struct but not what `user` points to, which must stay valid for as long as the
  // callbacks can run.
  entry.provider = *provider;
  entry.provider.id = nullptr;
  entry.id = provider->id;
  providers.push_back(std::move(entry));
  return true;
}

bool ModStateRegistry::encode_catalog(std::vector<uint8_t>* out, std::string* error) {
  // Set before the argument check, so even a failed encode closes registration.
  closed = true;
  if (!out) {
    set_error(error, "mod state: catalog output not provided");
    return false;
  }
  // All or nothing: a failing provider leaves `out` as it was.
  std::vector<uint8_t>& catalog = *out;
  // `out` may already hold other data; a failure cuts it back to this length, not to empty.
  const size_t start = catalog.size();
  const auto fail = [&](const std::string& message) {
    catalog.resize(start);
    if (error) *error = message;
    return false;
  };
  put_u32(catalog, 1);
  put_u32(catalog, static_cast<uint32_t>(providers.size()));
  std::vector<uint8_t> payload;
  for (const Entry& e : providers) {
    payload.clear();
    std::string message;
    if (!e.provider.save(e.provider.user, &payload, &message)) {
      // A provider that fails without a word still gets its failure reported.
      return fail(message.empty() ? "mod state: provider save failed" : message);
    }
    if (payload.size() > kModStateMaxPayload) return fail("mod state: provider payload too large");
    // Cannot truncate: registration limits an id to 64 characters. By the header's layout, id "ab"
    // with a 5-byte payload takes 2 + 2 + 4 + 4 + 5 = 17 bytes, after the 8 bytes of format and
    // count.
    put_u16(catalog, static_cast<uint16_t>(e.id.size()));
    put_block(catalog, e.id.data(), e.id.size());
    put_u32(catalog, e.provider.schema);
    put_u32(catalog, static_cast<uint32_t>(payload.size()));
    put_block(catalog, payload.data(), payload.size());
  }
  return true;
}

bool ModStateRegistry::preflight(ByteReader* in, std::string* error) {
  closed = true;
  return decode_catalog(in, true, false, error);
}

bool ModStateRegistry::commit(ByteReader* in, std::string* error) { return decode_catalog(in, false, true, error); }

bool ModStateRegistry::decode_catalog(ByteReader* in, bool validate_only, bool apply, std::string* error) {
  if (!in) {
    set_error(error, "mod state: catalog format or provider count mismatch");
    return false;
  }
  ByteReader& r = *in;
  const uint32_t format = r.u32();
  const uint32_t count = r.u32();
  // The count must match exactly and the loop pairs entries by position, so a load needs the same
  // providers registered in the same order as at the save.
  if (format != 1 || count != providers.size() || !r.ok) {
    set_error(error, "mod state: catalog format or provider count mismatch");
    return false;
  }
  std::vector<uint8_t> copy;
  for (const Entry& e : providers) {
    if (r.remaining() < 2 || !r.ok) {
      set_error(error, "mod state: invalid provider id in snapshot");
      return false;
    }
    const uint16_t id_length = r.u16();
    if (id_length > kModStateMaxIdLength || id_length > r.remaining()) {
      set_error(error, "mod state: invalid provider id in snapshot");
      return false;
    }
    // Points into the reader's own bytes and has no terminator, hence the length test and memcmp
    // below.
    const char* id = reinterpret_cast<const char*>(r.cursor);
    r.cursor += id_length;
    // Room for the schema and payload length, four bytes each.
    if (r.remaining() < 8) {
      set_error(error, "mod state: invalid provider payload length");
      return false;
    }
    const uint32_t schema = r.u32();
    const uint32_t length = r.u32();
    if (length > kModStateMaxPayload || length > r.remaining()) {
      set_error(error, "mod state: invalid provider payload length");
      return false;
    }
    if (id_length != e.id.size() || std::memcmp(id, e.id.data(), id_length) != 0 || schema != e.provider.schema) {
      set_error(error, "mod state: provider catalog/schema mismatch");
      return false;
    }
    // The provider's reader covers exactly its own bytes.
    copy.assign(r.cursor, r.cursor + length);
    r.cursor += length;
    if (validate_only) {
      ByteReader payload(copy.data(), copy.data() + copy.size());
      std::string message;
      const bool accepted = e.provider.validate(e.provider.user, &payload, &message);
      // Accepting is not enough: a payload read past its end or left partly unread is rejected
      // too.
      if (!accepted || !payload.ok || !payload.at_end()) {
        if (error) *error = message.empty() ? "mod state: provider payload rejected" : message;
        return false;
      }
    }
    // Loads happen one provider at a time with no way back, so an error found later in this pass
    // leaves the earlier providers already changed; the preflight finds such errors first.
    if (apply) {
      ByteReader payload(copy.data(), copy.data() + copy.size());
      e.provider.load(e.provider.user, &payload);
      if (!payload.ok || !payload.at_end()) {
        // The same bytes passed validate: this provider breaks its contract.
        std::fprintf(stderr, "mod state: provider \"%s\" loaded a payload other than it validated\n", e.id.c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }
  // The reader must end exactly with the last payload.
  if (!r.ok || !r.at_end()) {
    set_error(error, "mod state: trailing data in MODS section");
    return false;
  }
  return true;
}

ModStateRegistry* mod_state_registry() {
  static ModStateRegistry registry;  // made once, thread-safe by the language
  return &registry;
}

bool register_mod_state_provider(const ModStateProvider* provider, std::string* error) {
  return mod_state_registry()->register_provider(provider, error);
}
