// The mod-state registry and its "MODS" catalog: registration rules, the
// catalog's bytes, the decoder's checks with their messages, and a provider
// whose load disagrees with its validate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/mod_state.h"
#include "tools/state_bytes.h"

namespace {

// A provider whose payload is `bytes`; validate reads `validate_reads` bytes
// (all of them when negative) and load reads `load_reads`.
struct Blob {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> loaded;
  int validate_reads = -1;
  int load_reads = -1;
  int validated = 0;
  static bool save(void* user, std::vector<uint8_t>* out, std::string*) {
    const Blob& b = *static_cast<Blob*>(user);
    out->insert(out->end(), b.bytes.begin(), b.bytes.end());
    return true;
  }
  // Uses up the chosen number of bytes and reports success even when some are left over, so the
  // refusal of a partly read payload has to come from the registry.
  static bool validate(void* user, ByteReader* in, std::string*) {
    Blob& b = *static_cast<Blob*>(user);
    ++b.validated;
    const size_t n = b.validate_reads < 0 ? in->remaining() : static_cast<size_t>(b.validate_reads);
    for (size_t i = 0; i < n; ++i) in->u8();
    return true;
  }
  // Has no way to report failure. The result is emptied first, so loaded holds just the bytes of
  // the latest call.
  static void load(void* user, ByteReader* in) {
    Blob& b = *static_cast<Blob*>(user);
    b.loaded.clear();
    const size_t n = b.load_reads < 0 ? in->remaining() : static_cast<size_t>(b.load_reads);
    for (size_t i = 0; i < n; ++i) b.loaded.push_back(in->u8());
  }
  // The descriptor carries this object's address as user and borrows the id pointer. The Blob must
  // therefore stay alive and in place for as long as the registry may call back, and a field
  // changed after registration alters what the registered callbacks do.
  ModStateProvider provider(const char* id, uint32_t schema = 1) {
    ModStateProvider p;
    p.id = id;
    p.schema = schema;
    p.user = this;
    p.save = save;
    p.validate = validate;
    p.load = load;
    return p;
  }
};

bool add(ModStateRegistry& r, const ModStateProvider& p) { return r.register_provider(&p, nullptr); }

// Gives the message or "ok" as one string, so a single comparison covers both the result and its
// reason.
std::string register_error(ModStateRegistry& r, const ModStateProvider& p) {
  std::string error;
  return r.register_provider(&p, &error) ? "ok" : error;
}

TEST(ModState, RegistrationRules) {
  Blob b;
  const std::string id64(64, 'x');
  const std::string id65(65, 'x');
  struct Case {
    std::string id;
    bool accepted;
  };
  // Lower-case letters, digits, '-', '.' and '_' pass, but the first character must be a letter or
  // a digit: "0-._ab" passes while "-ab" does not. The last entry has two bytes outside ASCII.
  const std::vector<Case> cases = {
      {"a", true},          {"0-._ab", true},     {id64, true},   {"", false},      {"Abc", false},
      {"-ab", false},       {".ab", false},       {"_ab", false}, {"a/b", false},   {"a b", false},
      {id65, false},        {"caf\xC3\xA9", false},
  };
  // Shared by all the rows, so the accepted ids stay registered; the duplicate check further down
  // relies on "a" being there.
  ModStateRegistry r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(register_error(r, b.provider(c.id.c_str())),
              c.accepted ? "ok" : "mod state: invalid provider registration");
  }
  ModStateProvider no_id = b.provider("x");
  no_id.id = nullptr;
  EXPECT_EQ(register_error(r, no_id), "mod state: invalid provider registration");
  // The id is valid and still unregistered each time, so the cleared callback is the one thing
  // left to refuse.
  for (int which = 0; which < 3; ++which) {
    ModStateProvider p = b.provider("missing-callback");
    if (which == 0) p.save = nullptr;
    if (which == 1) p.validate = nullptr;
    if (which == 2) p.load = nullptr;
    EXPECT_EQ(register_error(r, p), "mod state: invalid provider registration");
  }
  EXPECT_EQ(register_error(r, b.provider("a")), "mod state: duplicate provider id");
  std::string error;
  EXPECT_FALSE(r.register_provider(nullptr, &error));
  EXPECT_EQ(error, "mod state: invalid provider registration");

  // 32 at most.
  ModStateRegistry full;
  std::vector<std::string> ids;
  for (int i = 0; i < 33; ++i) ids.push_back("p" + std::to_string(i));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(register_error(full, b.provider(ids[i].c_str())), "ok");
  EXPECT_EQ(register_error(full, b.provider(ids[32].c_str())), "mod state: provider limit reached");
  // The registry keeps its own copy of each id.
  ids[0] = "changed";
  EXPECT_EQ(full.providers[0].id, "p0");
}

TEST(ModState, RegistrationClosesAtTheFirstCatalog) {
  Blob b;
  ModStateRegistry saved;
  ASSERT_TRUE(add(saved, b.provider("a")));
  std::vector<uint8_t> out;
  ASSERT_TRUE(saved.encode_catalog(&out, nullptr));
  EXPECT_EQ(register_error(saved, b.provider("b")), "mod state: registration is closed after first snapshot");

  ModStateRegistry loaded;
  // Four bytes for format 1 and four for a count of 0, which matches a registry without providers.
  // The successful preflight closes registration just as encoding does.
  const std::vector<uint8_t> empty = {1, 0, 0, 0, 0, 0, 0, 0};
  ByteReader in(empty.data(), empty.data() + empty.size());
  EXPECT_TRUE(loaded.preflight(&in, nullptr));
  EXPECT_EQ(register_error(loaded, b.provider("b")), "mod state: registration is closed after first snapshot");

  // The process-wide registry is one object, open until something closes it.
  EXPECT_EQ(mod_state_registry(), mod_state_registry());
  EXPECT_TRUE([&] {
    const ModStateProvider p = b.provider("process");
    return register_mod_state_provider(&p, nullptr);
  }());
  EXPECT_EQ(mod_state_registry()->providers.size(), 1u);
}

TEST(ModState, CatalogBytesAndRoundTrip) {
  Blob one, two;
  one.bytes = {0xAA, 0xBB};
  ModStateRegistry r;
  ASSERT_TRUE(add(r, one.provider("one", 0x01020304)));
  ASSERT_TRUE(add(r, two.provider("t2", 9)));
  std::vector<uint8_t> out = {0x55};  // appended after what is there
  ASSERT_TRUE(r.encode_catalog(&out, nullptr));
  // After the 0x55 come format and count, four bytes each. An entry is a two-byte id length, the
  // id, a four-byte schema, a four-byte payload size and the payload, with numbers little-endian.
  // "one" takes 2 + 3 + 4 + 4 + 2 = 15 bytes and "t2", with no payload, 2 + 2 + 4 + 4 = 12.
  const std::vector<uint8_t> expected = {0x55, 1, 0, 0, 0, 2, 0, 0, 0,                     //
                                         3, 0, 'o', 'n', 'e', 4, 3, 2, 1, 2, 0, 0, 0, 0xAA, 0xBB,  //
                                         2, 0, 't', '2', 9, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);

  // The catalog starts one byte in, behind the 0x55. Preflight runs validate but not load, so
  // loaded must still be empty after it.
  ByteReader check(out.data() + 1, out.data() + out.size());
  ASSERT_TRUE(r.preflight(&check, nullptr));
  EXPECT_TRUE(one.loaded.empty());
  ByteReader apply(out.data() + 1, out.data() + out.size());
  ASSERT_TRUE(r.commit(&apply, nullptr));
  EXPECT_EQ(one.loaded, (std::vector<uint8_t>{0xAA, 0xBB}));
  EXPECT_TRUE(two.loaded.empty());
}

TEST(ModState, PayloadSizeLimit) {
  Blob b;
  b.bytes.assign(4194304, 7);
  ModStateRegistry r;
  ASSERT_TRUE(add(r, b.provider("big")));
  std::vector<uint8_t> out;
  EXPECT_TRUE(r.encode_catalog(&out, nullptr));
  EXPECT_EQ(out.size(), 8u + 2 + 3 + 8 + 4194304);
  b.bytes.push_back(7);
  std::string error;
  // A refused encode must leave the output as it was, here the single byte 1.
  std::vector<uint8_t> again = {1};
  EXPECT_FALSE(r.encode_catalog(&again, &error));
  EXPECT_EQ(error, "mod state: provider payload too large");
  EXPECT_EQ(again, std::vector<uint8_t>{1});
}

// The decoder's checks, each on a catalog made from a good one.
TEST(ModState, DecoderRefusals) {
  Blob a, b;
  a.bytes = {1, 2, 3, 4};
  ModStateRegistry r;
  ASSERT_TRUE(add(r, a.provider("alpha", 5)));
  ASSERT_TRUE(add(r, b.provider("beta", 6)));
  std::vector<uint8_t> good;
  ASSERT_TRUE(r.encode_catalog(&good, nullptr));
  // good: format, count, [5 'alpha' 5 4 1234], [4 'beta' 6 0]
  const size_t alpha_len = 8, alpha_schema = 15, alpha_size = 19, beta = 27;

  struct Case {
    const char* name;
    std::vector<uint8_t> catalog;
    std::string expected;
    int validate_reads = -1;
  };
  // Overwrites bytes in a copy without changing its length. The new bytes must fit inside the good
  // catalog from position at onwards, as std::copy checks no bounds.
  const auto edit = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> c = good;
    std::copy(bytes.begin(), bytes.end(), c.begin() + static_cast<std::ptrdiff_t>(at));
    return c;
  };
  const auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  // The same two entries with beta ahead of alpha: well formed in itself, yet r expects its own
  // registration order.
  std::vector<uint8_t> swapped;
  {
    ModStateRegistry other;
    ASSERT_TRUE(add(other, b.provider("beta", 6)));
    ASSERT_TRUE(add(other, a.provider("alpha", 5)));
    ASSERT_TRUE(other.encode_catalog(&swapped, nullptr));
  }
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);

  // Entry alpha has its id length at 8, id at 10 to 14, schema at 15, size at 19 and payload at 23
  // to 26. So cut(12) leaves 2 of 5 id bytes, cut(18) leaves 3 of the 8 bytes for schema and size,
  // and cut(26) leaves 3 of 4 payload bytes. The size 1, 0, 0x40, 0 is 4194305, one above the
  // limit. "Alpha" gives the mismatch message although registration would refuse the capital.
  const std::vector<Case> cases = {
      {"format 2", edit(0, {2}), "mod state: catalog format or provider count mismatch"},
      {"count 3", edit(4, {3}), "mod state: catalog format or provider count mismatch"},
      {"cut in the header", cut(6), "mod state: catalog format or provider count mismatch"},
      {"cut before an id length", cut(9), "mod state: invalid provider id in snapshot"},
      {"id of 65", edit(alpha_len, {65, 0}), "mod state: invalid provider id in snapshot"},
      {"id past the end", cut(12), "mod state: invalid provider id in snapshot"},
      {"no room for the lengths", cut(alpha_schema + 3), "mod state: invalid provider payload length"},
      {"payload past the end", cut(alpha_size + 4 + 3), "mod state: invalid provider payload length"},
      {"payload above 4 MiB", edit(alpha_size, {1, 0, 0x40, 0}), "mod state: invalid provider payload length"},
      {"other schema", edit(alpha_schema, {6}), "mod state: provider catalog/schema mismatch"},
      {"other id", edit(alpha_len + 2, {'A'}), "mod state: provider catalog/schema mismatch"},
      {"other order", swapped, "mod state: provider catalog/schema mismatch"},
      {"partly read payload", good, "mod state: provider payload rejected", 2},
      {"one byte after the last entry", trailing, "mod state: trailing data in MODS section"},
  };
  (void)beta;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // r calls back into a, so this changes the registered provider. With 2 the callback returns
    // true after half of the four bytes, and preflight rejects the payload for the two left over.
    a.validate_reads = c.validate_reads;
    ByteReader in(c.catalog.data(), c.catalog.data() + c.catalog.size());
    std::string error = "old";
    EXPECT_FALSE(r.preflight(&in, &error));
    EXPECT_EQ(error, c.expected);
    EXPECT_TRUE(a.loaded.empty());
  }
  a.validate_reads = -1;

  // A provider's own message stands.
  ModStateRegistry strict;
  ModStateProvider p = a.provider("alpha", 5);
  p.validate = [](void*, ByteReader*, std::string* e) {
    *e = "alpha: not mine";
    return false;
  };
  ASSERT_TRUE(strict.register_provider(&p, nullptr));
  std::vector<uint8_t> one;
  ASSERT_TRUE(strict.encode_catalog(&one, nullptr));
  ByteReader in(one.data(), one.data() + one.size());
  std::string error;
  EXPECT_FALSE(strict.preflight(&in, &error));
  EXPECT_EQ(error, "alpha: not mine");

  // No providers: only format 1, count 0 and nothing after it passes.
  ModStateRegistry none;
  const std::vector<uint8_t> empty = {1, 0, 0, 0, 0, 0, 0, 0};
  ByteReader e1(empty.data(), empty.data() + empty.size());
  EXPECT_TRUE(none.preflight(&e1, nullptr));
  ByteReader e2(good.data(), good.data() + good.size());
  EXPECT_FALSE(none.preflight(&e2, &error));
  EXPECT_EQ(error, "mod state: catalog format or provider count mismatch");
}

// Preflight passes because validate takes all four bytes. In commit, load leaves two behind, and
// as load cannot report failure the process ends with a message naming the provider. EXPECT_DEATH
// runs the block in a child process and matches the text as a regular expression against its
// stderr.
TEST(ModStateDeathTest, LoadThatDisagreesWithValidateStops) {
  Blob a;
  a.bytes = {1, 2, 3, 4};
  a.load_reads = 2;  // validate consumes all four, load only two
  ModStateRegistry r;
  ASSERT_TRUE(add(r, a.provider("alpha")));
  std::vector<uint8_t> catalog;
  ASSERT_TRUE(r.encode_catalog(&catalog, nullptr));
  ByteReader check(catalog.data(), catalog.data() + catalog.size());
  ASSERT_TRUE(r.preflight(&check, nullptr));
  EXPECT_DEATH(
      {
        ByteReader apply(catalog.data(), catalog.data() + catalog.size());
        r.commit(&apply, nullptr);
      },
      "mod state: provider \"alpha\"");
}

}  // namespace
