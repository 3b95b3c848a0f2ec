// The versus stream: message framing, the hello text and its parser, the
// button-read and state-hash records, the file identity, and sending from
// several threads at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/socket.h"
#include "support/temp_folder.h"
#include "zan/versus/vs_wire.h"

namespace {

using namespace zan::vsnet;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A byte stream in memory, handed out `chunk` bytes at a time at most.
struct MemoryStream {
  // Borrowed, so the byte vector must outlive the stream that points at it.
  const Bytes* data;
  size_t pos = 0;
  size_t chunk = 1 << 20;
  // Has the callback form that read_message takes, with the stream itself passed as context. It
  // returns 0 once the data is used up, which the reader must take as a lost connection.
  static long recv(void* context, uint8_t* out, size_t size) {
    auto* s = static_cast<MemoryStream*>(context);
    // The smallest of the request, the chunk and the rest of the data, so pos never passes the end
    // and the subtraction cannot wrap.
    const size_t n = std::min({size, s->chunk, s->data->size() - s->pos});
    std::copy_n(s->data->data() + s->pos, n, out);
    s->pos += n;
    return static_cast<long>(n);
  }
};

// Builds one complete message: an 8-byte header, then the payload. The kind is byte 0 and the
// length is little-endian in bytes 4-7.
Bytes frame(uint8_t kind, const Bytes& payload, uint8_t filler = 0) {
  Bytes out(8);
  encode_header(kind, static_cast<uint32_t>(payload.size()), out.data());
  // Set after encode_header, which would otherwise overwrite the filler. A reader has to ignore
  // these three bytes.
  out[1] = out[2] = out[3] = filler;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A separate FNV-1a (xor first, then multiply) to check vs_fnv1a and file_identity against. Empty
// input returns the start value, 14650fb0739d0383 in hex, which is also the identity expected of
// an empty file, so the constant must stay as it is.
uint64_t fnv_by_hand(const Bytes& data) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : data) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

TEST(VsHex, SixteenLowercaseDigits) {
  EXPECT_EQ(hex_u64(0), "0000000000000000");
  EXPECT_EQ(hex_u64(255), "00000000000000ff");
  EXPECT_EQ(hex_u64(0xFEDCBA9876543210ull), "fedcba9876543210");
}

// Only the nonce is set, so this also pins the defaults: kind "vs", empty strings and zeros. The
// nonce is padded hex, frame and clock are plain numbers, and the panel's two sizes share one
// line.
TEST(VsHello, TextOfADefaultRecordIsTenLinesByteExact) {
  VsHello h;
  h.nonce = 1;
  EXPECT_EQ(hello_text(h),
            "proto=2\nnonce=0000000000000001\nkind=vs\nname=\nrom=\nbios=\nmod=\nframe=0\nclock=0\npanel=0x0\n");
}

TEST(VsHello, TextRoundTripsAndIsCutAt1023Characters) {
  VsHello h;
  h.nonce = 0xDEADBEEF00C0FFEEull;
  h.kind = "exchange";
  h.name = "den-pc";
  h.rom = "14650fb0739d0383";
  h.bios = "no-bios";
  h.mod = "none";
  h.frame = 123456789012ull;
  h.clock = 34677822541ull;
  h.panel_w = 248;
  h.panel_h = 184;
  const std::string text = hello_text(h);
  VsHello back;
  // Cleared so that the kind compared below can come only from the parsed text.
  back.kind = "";
  int proto = 0;
  ASSERT_TRUE(parse_hello(reinterpret_cast<const uint8_t*>(text.data()), text.size(), back, proto));
  EXPECT_EQ(proto, 2);
  EXPECT_EQ(back.nonce, h.nonce);
  EXPECT_EQ(back.kind, h.kind);
  EXPECT_EQ(back.name, h.name);
  EXPECT_EQ(back.rom, h.rom);
  EXPECT_EQ(back.bios, h.bios);
  EXPECT_EQ(back.mod, h.mod);
  EXPECT_EQ(back.frame, h.frame);
  EXPECT_EQ(back.clock, h.clock);
  EXPECT_EQ(back.panel_w, 248u);
  EXPECT_EQ(back.panel_h, 184u);

  // The text before the name's value already takes 50 characters, so a 2000-character name cannot
  // fit. The proto, nonce and kind lines come first and must survive the cut.
  h.name = std::string(2000, 'n');
  const std::string cut = hello_text(h);
  EXPECT_EQ(cut.size(), 1023u);
  EXPECT_EQ(cut.rfind("proto=2\nnonce=deadbeef00c0ffee\nkind=exchange\nname=nnn", 0), 0u);
}

// A line is split at its first '=', so "name=a=b" gives "a=b". Keys are case-sensitive, and
// unknown keys or lines without '=' are skipped. The result depends on proto alone:
// "kind=vs\nname=x\n" fails, yet its name is still stored. A panel side without a number keeps its
// old value: "248x" changes 7x5 to 248x5.
TEST(VsHello, ParseCases) {
  struct Case {
    std::string text;
    bool ok;
    int proto;
    std::string kind, name;
    uint32_t panel_w, panel_h;
  };
  // Every case starts from kind "vs", name "keep", panel 7x5.
  const Case cases[] = {
      {"kind=exchange\nproto=2", true, 2, "exchange", "keep", 7, 5},
      {"proto=-1", false, -1, "vs", "keep", 7, 5},
      {"name=a=b\nproto=0", true, 0, "vs", "a=b", 7, 5},
      {"", false, -1, "vs", "keep", 7, 5},
      {"kind=vs\nname=x\n", false, -1, "vs", "x", 7, 5},
      {"\n\n\nproto=7\n\n", true, 7, "vs", "keep", 7, 5},
      {"proto=x", true, 0, "vs", "keep", 7, 5},  // no leading number: 0
      {"PROTO=2\nProto=2", false, -1, "vs", "keep", 7, 5},
      {"proto=2\r\nkind=vs\r", true, 2, "vs\r", "keep", 7, 5},  // a carriage return is text
      {"proto=2\npanel=248x", true, 2, "vs", "keep", 248, 5},
      {"proto=2\npanel=x9", true, 2, "vs", "keep", 7, 5},
      {"proto=2\npanel=248x184\nname=\n", true, 2, "vs", "", 248, 184},
      {"proto\nproto=3\nnoequals\nunknown=1", true, 3, "vs", "keep", 7, 5},
      {"proto=99999999999999999999", true, 2147483647, "vs", "keep", 7, 5},
  };
  for (const Case& c : cases) {
    VsHello h;
    h.name = "keep";
    h.panel_w = 7;
    h.panel_h = 5;
    // A value no case expects, so the parser must write proto itself, also when it fails: -1 then.
    int proto = 55;
    EXPECT_EQ(parse_hello(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), h, proto), c.ok) << c.text;
    EXPECT_EQ(proto, c.proto) << c.text;
    EXPECT_EQ(h.kind, c.kind) << c.text;
    EXPECT_EQ(h.name, c.name) << c.text;
    EXPECT_EQ(h.panel_w, c.panel_w) << c.text;
    EXPECT_EQ(h.panel_h, c.panel_h) << c.text;
  }
  VsHello h;
  int proto = 0;
  // The nonce is read as hex in either letter case, FF being 255, while frame and clock are
  // decimal. The clock is the largest 64-bit value, which a signed conversion could not hold.
  const std::string numbers = "nonce=00000000000000FF\nframe=12\nclock=18446744073709551615\nproto=2";
  ASSERT_TRUE(parse_hello(reinterpret_cast<const uint8_t*>(numbers.data()), numbers.size(), h, proto));
  EXPECT_EQ(h.nonce, 255u);
  EXPECT_EQ(h.frame, 12u);
  EXPECT_EQ(h.clock, ~0ull);
  // Empty input may come with a null pointer. The 2 left in proto by the call above must be
  // replaced by -1.
  EXPECT_FALSE(parse_hello(nullptr, 0, h, proto));
  EXPECT_EQ(proto, -1);
}

TEST(VsRecords, ButtonReadsAndHashesAreSixteenBytesLittleEndian) {
  uint8_t b[16];
  encode_button_read({0x0102030405060708ull, 0x3F7}, b);
  const Bytes want = {8, 7, 6, 5, 4, 3, 2, 1, 0xF7, 3, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(b, b + 16), want);
  // Decodes the hand-written bytes rather than the encoder's output, so a mistake shared by both
  // directions would still show.
  VsMessage m{5, want};
  VsButtonRead r;
  ASSERT_TRUE(decode_button_read(m, &r));
  EXPECT_EQ(r.read, 0x0102030405060708ull);
  EXPECT_EQ(r.buttons, 0x3F7u);
  encode_state_hash({64, 0xA1B2C3D4E5F60718ull}, b);
  VsStateHash s;
  ASSERT_TRUE(decode_state_hash(VsMessage{6, Bytes(b, b + 16)}, &s));
  EXPECT_EQ(s.read, 64u);
  EXPECT_EQ(s.hash, 0xA1B2C3D4E5F60718ull);
  // Only exactly 16 bytes decode. The kinds are right here, so the length alone causes the
  // refusal.
  for (size_t size : {0u, 15u, 17u}) {
    EXPECT_FALSE(decode_button_read(VsMessage{5, Bytes(size)}, &r)) << size;
    EXPECT_FALSE(decode_state_hash(VsMessage{6, Bytes(size)}, &s)) << size;
  }
}

// A record of the wrong length is refused by the decoder, not by the reader. The reader still
// consumes the 15 bytes its header announces, so the next header is found at the right place.
// Unknown kinds are delivered whole for the same reason.
TEST(VsReader, MessagesStayInStep) {
  Bytes stream;
  auto add = [&](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
  add(frame(5, Bytes(15, 0xAA), 0x7F));  // kind 5 with bytes 1-3 set, a length other than 16
  uint8_t record[16];
  encode_button_read({9, 0x3FE}, record);
  add(frame(5, Bytes(record, record + 16), 0xFF));
  add(frame(7, {}));
  add(frame(8, {}));
  add(frame(200, bytes_of("unknown kind")));
  // Chunks of 1 and 3 bytes force the reader to gather each 8-byte header over several calls; the
  // large chunk can fill a request at once.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{1} << 20}) {
    MemoryStream in{&stream, 0, chunk};
    VsMessage m;
    ASSERT_TRUE(read_message(MemoryStream::recv, &in, kVsPlayMaxLength, &m));
    EXPECT_EQ(m.kind, 5);
    EXPECT_EQ(m.payload.size(), 15u);
    VsButtonRead r;
    EXPECT_FALSE(decode_button_read(m, &r));  // dropped
    ASSERT_TRUE(read_message(MemoryStream::recv, &in, kVsPlayMaxLength, &m));
    EXPECT_EQ(m.kind, 5);
    ASSERT_TRUE(decode_button_read(m, &r));
    EXPECT_EQ(r.read, 9u);
    EXPECT_EQ(r.buttons, 0x3FEu);
    ASSERT_TRUE(read_message(MemoryStream::recv, &in, kVsPlayMaxLength, &m));
    EXPECT_EQ(m.kind, 7);
    EXPECT_TRUE(m.payload.empty());
    ASSERT_TRUE(read_message(MemoryStream::recv, &in, kVsPlayMaxLength, &m));
    EXPECT_EQ(m.kind, 8);
    ASSERT_TRUE(read_message(MemoryStream::recv, &in, kVsPlayMaxLength, &m));
    EXPECT_EQ(m.kind, 200);
    EXPECT_EQ(m.payload, bytes_of("unknown kind"));
    EXPECT_FALSE(read_message(MemoryStream::recv, &in, kVsPlayMaxLength, &m));  // the end: lost
  }
}

// The limit is inclusive and belongs to the caller: a payload of exactly the limit is read, one
// byte more is refused on the header alone.
TEST(VsReader, LengthLimitsAndCutStreams) {
  const struct {
    uint32_t length;
    uint32_t limit;
    bool ok;
  } cases[] = {
      {kVsPlayMaxLength, kVsPlayMaxLength, true},
      {kVsPlayMaxLength + 1, kVsPlayMaxLength, false},
      {kVsHelloMaxLength + 1, kVsHelloMaxLength, false},
  };
  for (const auto& c : cases) {
    Bytes stream(8);
    encode_header(2, c.length, stream.data());
    if (c.ok) stream.resize(8 + c.length, 0x5A);
    MemoryStream in{&stream};
    VsMessage m;
    EXPECT_EQ(read_message(MemoryStream::recv, &in, c.limit, &m), c.ok) << c.length;
    if (c.ok) {
      EXPECT_EQ(m.payload.size(), c.length);
    } else {
      EXPECT_EQ(in.pos, 8u);  // an oversized payload is not read
    }
  }
  // A header cut short, or a payload cut short, is a lost connection.
  const Bytes full = frame(4, bytes_of("settings"));
  // The message has 16 bytes, 8 of header and 8 of payload. Lengths 0-7 cut the header, 8 leaves a
  // whole header with no payload, and 9-15 cut the payload. The full 16 is left out because it
  // would succeed.
  for (size_t keep = 0; keep < full.size(); ++keep) {
    const Bytes cut(full.begin(), full.begin() + static_cast<long>(keep));
    MemoryStream in{&cut};
    VsMessage m;
    EXPECT_FALSE(read_message(MemoryStream::recv, &in, kVsPlayMaxLength, &m)) << keep;
  }
}

TEST(VsFileIdentity, NoneUnreadableAndTheHashOfTheBytes) {
  TempFolder folder;
  EXPECT_EQ(file_identity(""), "none");
  EXPECT_EQ(file_identity(folder.file("missing.gba")), "unreadable");
  EXPECT_EQ(file_identity(folder.path()), "unreadable");  // a folder is no file
  EXPECT_EQ(file_identity(folder.write("empty.gba", {})), "14650fb0739d0383");
  Bytes data(200000);
  // A fixed seed gives the same file contents on every run.
  std::mt19937 random(92);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  const uint64_t expected = fnv_by_hand(data);
  EXPECT_EQ(file_identity(folder.write("game.gba", data)), hex_u64(expected));
  EXPECT_EQ(vs_fnv1a(data.data(), data.size()), expected);
  // One bit of the last byte shows that the file is hashed to its end. The hash must change,
  // because multiplying by an odd number modulo 2^64 never maps two values to one.
  data[199999] ^= 1;
  // Rewrites the same path, so an identity remembered by file name would fail here.
  EXPECT_NE(file_identity(folder.write("game.gba", data)), hex_u64(expected));
}

// Two threads sending at once over one connection: every message arrives
// whole, each thread's in its order.
TEST(VsSend, ConcurrentSendersNeverInterleave) {
  // Port 0 lets the system choose a free port, which socket_bound_port then reports.
  const int listener = platform::tcp_listen_loopback(0, 1);
  ASSERT_GE(listener, 0);
  // Connecting before accepting works on one thread because the listener's backlog holds the
  // finished connection.
  const int writer = platform::tcp_connect("127.0.0.1", platform::socket_bound_port(listener));
  ASSERT_GE(writer, 0);
  const int reader = platform::tcp_accept(listener);
  ASSERT_GE(reader, 0);
  platform::socket_close(listener);

  // The first bytes on the wire, exactly.
  std::mutex lock;
  // Every send on this socket, here and in both threads below, must take this same lock; it is
  // what keeps a header and its payload together.
  ASSERT_TRUE(send_message(writer, lock, VsMsgKind::Text, reinterpret_cast<const uint8_t*>("bye"), 3));
  uint8_t raw[11];
  // A stream socket may return fewer bytes than asked for, so this repeats until all 11 are in.
  for (size_t got = 0; got < sizeof raw;) got += static_cast<size_t>(platform::socket_recv(reader, raw + got, sizeof raw - got));
  EXPECT_EQ(Bytes(raw, raw + 11), (Bytes{7, 0, 0, 0, 3, 0, 0, 0, 'b', 'y', 'e'}));

  constexpr int kEach = 300;
  auto sender = [&](uint8_t tag) {
    for (int i = 0; i < kEach; ++i) {
      // Sizes vary between 1000 and 5999 bytes: message 135 has 5995, message 136 wraps round to
      // 1032. There is always room for the two number bytes and a tail of tag bytes.
      Bytes payload(static_cast<size_t>(1000 + i * 37 % 5000), tag);
      // The number needs two bytes since kEach exceeds 256: message 299 is stored as 43, 1.
      payload[0] = static_cast<uint8_t>(i);
      payload[1] = static_cast<uint8_t>(i >> 8);
      ASSERT_TRUE(send_message(writer, lock, VsMsgKind::Snapshot, payload.data(), payload.size()));
    }
  };
  std::thread a(sender, uint8_t{0xA0}), b(sender, uint8_t{0xB0});
  // The next number due from each sender: index 0 for tag 0xA0, index 1 for 0xB0.
  int next[2] = {0, 0};
  // Reading has to go on while the threads send. Joining them first could hang, with both blocked
  // on full socket buffers.
  for (int n = 0; n < 2 * kEach; ++n) {
    VsMessage m;
    ASSERT_TRUE(read_message(reader, kVsHelloMaxLength, &m));
    ASSERT_EQ(m.kind, 2);
    ASSERT_GE(m.payload.size(), 1000u);
    const uint8_t tag = m.payload.back();
    ASSERT_TRUE(tag == 0xA0 || tag == 0xB0);
    const int i = m.payload[0] | (m.payload[1] << 8);
    int& expected = next[tag == 0xB0];
    ASSERT_EQ(i, expected);
    ASSERT_EQ(m.payload.size(), static_cast<size_t>(1000 + i * 37 % 5000));
    // Bytes from the other thread inside this payload would carry the other tag.
    for (size_t k = 2; k < m.payload.size(); ++k) ASSERT_EQ(m.payload[k], tag);
    ++expected;
  }
  a.join();
  b.join();
  platform::socket_close(writer);
  VsMessage m;
  EXPECT_FALSE(read_message(reader, kVsHelloMaxLength, &m));  // closed
  // Sending to a closed peer fails, and raises no SIGPIPE that would end us.
  bool failed = false;
  // The first sends can still succeed, because TCP learns of the closed peer only from its answer
  // to them. Hence up to 100 tries, 5 ms apart.
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !send_message(reader, lock, VsMsgKind::KeepAlive, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(failed);
  platform::socket_close(reader);
}

TEST(VsWireFuzz, ParseHelloAndReaderOnRandomInput) {
  std::mt19937_64 random(0x92);
  // The added lines repeat name and panel and give numbers at or past their limits: a panel side
  // one above 32 bits, a nonce of more than sixteen digits and a negative frame.
  const std::string valid =
      hello_text(VsHello{}) + "name=x=y\npanel=4294967295x4294967296\nnonce=ffffffffffffffffff\nframe=-1\n";
  for (int round = 0; round < 100000; ++round) {
    // A hello: random bytes, or a valid text with random bytes changed.
    Bytes input;
    if (round % 2) {
      input = bytes_of(valid);
      // Changes one to eight bytes; the resize below then cuts the text at a random length,
      // possibly to nothing.
      for (int k = static_cast<int>(random() % 8); k >= 0; --k) input[random() % input.size()] = static_cast<uint8_t>(random());
      input.resize(random() % (input.size() + 1));
    } else {
      input.resize(random() % 96);
      // About a quarter of the bytes come from the seven characters of "=\nproto", so that
      // separators and pieces of the key turn up often enough to reach the parser's branches.
      for (uint8_t& b : input) b = static_cast<uint8_t>(random() % 4 == 0 ? "=\nproto"[random() % 7] : random());
    }
    VsHello h;
    int proto = 0;
    const bool ok = parse_hello(input.data(), input.size(), h, proto);
    // A hello is accepted exactly when proto is not negative, whatever the input.
    ASSERT_EQ(ok, proto >= 0);

    // A stream: random headers with small lengths, random payloads, cut
    // anywhere, read in random chunks.
    Bytes stream;
    for (int k = static_cast<int>(random() % 4); k >= 0; --k) {
      uint8_t header[8];
      // One length in eight is any 32-bit number, mostly far over the limit of 64; the rest are
      // 0-39 and readable.
      const uint32_t length = random() % 8 == 0 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random() % 40);
      encode_header(static_cast<uint8_t>(random()), length, header);
      header[1] = static_cast<uint8_t>(random());
      stream.insert(stream.end(), header, header + 8);
      // At most 40 bytes are written even when the header claims billions, which keeps the stream
      // small.
      for (uint32_t i = 0; i < std::min<uint32_t>(length, 40); ++i) stream.push_back(static_cast<uint8_t>(random()));
    }
    stream.resize(random() % (stream.size() + 1));
    // The chunk is 1-16, never 0, since a recv of 0 bytes would look like the end of the stream.
    MemoryStream in{&stream, 0, 1 + random() % 16};
    VsMessage m;
    size_t consumed = 0;
    while (read_message(MemoryStream::recv, &in, 64, &m)) {
      ASSERT_LE(m.payload.size(), 64u);
      consumed += 8 + m.payload.size();
      // After each message the reader stands exactly behind its payload: nothing read ahead,
      // nothing left over.
      ASSERT_EQ(in.pos, consumed);
    }
    // The failed last read may have taken part of a message, so only the upper bound still holds
    // here.
    ASSERT_LE(in.pos, stream.size());
  }
}

}  // namespace
