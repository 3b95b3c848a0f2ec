// The network session: search, hello exchange and checks, the play loop and
// its end, and the operations the game layer reaches the session by.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "zan/versus/vs_find.h"
#include "zan/versus/vs_net.h"

namespace zan::vsnet {

namespace {

// Runs a two-player network session on a detached thread and gives the game layer the calls to
// start, watch, feed and stop it. The thread finds a player, sends its hello from a helper thread
// while reading the peer's, compares the two, then reads play messages until one side ends. Button
// reads pass from the match socket to a local channel, or wait in a list until one is set; state
// hashes wait in a map until taken. g_vs_net_mutex guards which session is current, mutex a
// session's shared fields, and send_mutex the writes to the match socket and its release.
int64_t real_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// While this is null, now_ns uses the steady clock; a replacement also drives the silence and
// keep-alive checks.
std::atomic<VsClockFn> g_clock{nullptr};

struct Net {
  std::mutex mutex;
  // Goes from Searching to Hello to Playing, or to Failed from either of the first two. It stays
  // Playing after the play loop ends, so the end of a match shows through session_ended, not here.
  std::atomic<int> state{static_cast<int>(VsNetState::Searching)};
  std::string message;
  const VsHello own;
  VsHello peer;
  std::atomic<bool> stop{false};
  std::atomic<int> socket{-1};
  std::mutex send_mutex;
  // Guarded by send_mutex, unlike last_receive, which is guarded by mutex.
  int64_t last_send;
  int channel = -1;
  std::vector<VsButtonRead> pending_reads;
  // Keyed by read number, so begin() is the lowest read and the one dropped when the map is over
  // its limit.
  std::map<uint64_t, uint64_t> peer_hashes;
  // Whoever sets this first, the play loop or session_ended, also sets end_text; the other then
  // leaves both alone.
  bool ended = false;
  std::string end_text;
  int64_t last_receive;

  explicit Net(VsHello hello) : own(std::move(hello)), last_send(now_ns()), last_receive(now_ns()) {}
  // Closes nothing: run releases the match socket, the channel is closed by
  // whoever takes it away.
  ~Net() = default;

  // Under send_mutex. A send that fails (a peer that stopped reading trips
  // the send time-out) shuts the socket down, so the play loop sees the
  // connection closed instead of the guest thread blocking again.
  bool send_locked(VsMsgKind kind, const uint8_t* data, size_t size) {
    // Loaded again under the lock, because run may have swapped the socket for -1 since the caller
    // looked.
    const int fd = socket.load();
    if (fd < 0) return false;
    last_send = now_ns();
    uint8_t header[kVsHeaderBytes];
    encode_header(static_cast<uint8_t>(kind), static_cast<uint32_t>(size), header);
    // Header and payload go out under one hold of send_mutex; otherwise messages from two threads
    // could mix and the peer would lose the message boundaries.
    bool ok = vs_send_all(fd, header, sizeof header) && (size == 0 || vs_send_all(fd, data, size));
    if (!ok) platform::socket_shutdown(fd);
    return ok;
  }
  bool send_message(VsMsgKind kind, const uint8_t* data, size_t size) {
    if (socket.load() < 0) return false;
    std::lock_guard<std::mutex> lock(send_mutex);
    return send_locked(kind, data, size);
  }
};

std::mutex g_vs_net_mutex;
std::shared_ptr<Net> g_vs_net;
std::atomic<void (*)()> g_vs_net_on_end{nullptr};

// Hands out a counted reference, so the session outlives a stop_session that runs while the caller
// still uses it.
std::shared_ptr<Net> current() {
  std::lock_guard<std::mutex> lock(g_vs_net_mutex);
  return g_vs_net;
}

// Channel writes: failures are the copy's to notice (it ends on a missing read).
void channel_write(int fd, const uint8_t* data, size_t size) { (void)vs_send_all(fd, data, size); }

bool read_header(int fd, uint8_t* kind, uint32_t* length) {
  uint8_t h[kVsHeaderBytes];
  // Bytes 1 to 3 are not looked at. The length is little-endian: 34 12 00 00 in bytes 4 to 7 gives
  // 0x1234.
  if (!vs_recv_all(fd, h, sizeof h)) return false;
  *kind = h[0];
  *length = static_cast<uint32_t>(h[4]) | static_cast<uint32_t>(h[5]) << 8 | static_cast<uint32_t>(h[6]) << 16 |
            static_cast<uint32_t>(h[7]) << 24;
  return true;
}

// The largest hello part of each kind this side takes; 0 for kinds without one.
uint32_t hello_part_limit(uint8_t kind, const char** what) {
  switch (static_cast<VsMsgKind>(kind)) {
    case VsMsgKind::Hello: *what = "hello text"; return kVsHelloTextMax;
    case VsMsgKind::Save: *what = "save"; return kVsSaveMax;
    case VsMsgKind::Settings: *what = "settings"; return kVsSettingsMax;
    // A snapshot lands here too, so it is bounded by kVsHelloMaxLength alone. *what stays unset,
    // and the caller reads it for nonzero limits only.
    default: return 0;
  }
}

// The message is stored before the state, so a caller that sees Failed also finds the text.
void fail(Net& net, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(net.mutex);
    net.message = text;
  }
  std::fprintf(stderr, "vs-net: %s\n", text.c_str());
  net.state.store(static_cast<int>(VsNetState::Failed));
}

// Shuts down without closing: a blocked read or send returns, while the descriptor number stays
// taken until run closes it.
void shutdown_match(Net& net) {
  const int fd = net.socket.load();
  if (fd >= 0) platform::socket_shutdown(fd);
}

// Has its own thread because both sides send first; if neither read meanwhile, two large hellos
// could fill the buffers and block each other. The raw pointer holds because run joins this thread
// before it lets go of the session.
void hello_sender(Net* net) {
  const std::string text = hello_text(net->own);
  struct Part {
    VsMsgKind kind;
    const uint8_t* data;
    size_t size;
  } parts[] = {
      {VsMsgKind::Hello, reinterpret_cast<const uint8_t*>(text.data()), text.size()},
      {VsMsgKind::Snapshot, net->own.snapshot_bytes.data(), net->own.snapshot_bytes.size()},
      {VsMsgKind::Save, net->own.save_bytes.data(), net->own.save_bytes.size()},
      {VsMsgKind::Settings, reinterpret_cast<const uint8_t*>(net->own.settings_text.data()),
       net->own.settings_text.size()},
  };
  for (const Part& p : parts) {
    if (net->socket.load() < 0) return;
    if (!net->send_message(p.kind, p.data, p.size)) return;
  }
}

// The other side's hello parts; false when the phase ended without all four.
bool receive_hello(Net& net, VsHello& peer, int& proto, std::string& text) {
  const int fd = net.socket.load();
  bool have[4] = {false, false, false, false};
  for (;;) {
    uint8_t kind = 0;
    uint32_t length = 0;
    // The length is checked before the payload is read, so an oversized claim ends the phase at
    // the header.
    if (!read_header(fd, &kind, &length) || length > kVsHelloMaxLength) return false;
    const char* what = nullptr;
    const uint32_t limit = hello_part_limit(kind, &what);
    if (limit != 0 && length > limit) {
      std::fprintf(stderr, "vs-net: the other player's game sent a %s of %u bytes; refused\n", what, length);
      return false;
    }
    std::vector<uint8_t> payload;
    // The payload grows as it arrives, so a header alone reserves little.
    size_t got = 0;
    while (got < length) {
      // Steps of at most 1 MiB: a payload of 2.5 MiB is read as 1, 1 and 0.5 MiB.
      const size_t chunk = std::min<size_t>(length - got, 1 << 20);
      payload.resize(got + chunk);
      if (!vs_recv_all(fd, payload.data() + got, chunk)) return false;
      got += chunk;
    }
    switch (static_cast<VsMsgKind>(kind)) {
      // A hello that doesn't parse leaves have[0] false and the loop reads on; a repeated part
      // replaces the earlier one.
      case VsMsgKind::Hello: have[0] = parse_hello(payload.data(), payload.size(), peer, proto); break;
      case VsMsgKind::Snapshot:
        peer.snapshot_bytes = std::move(payload);
        have[1] = true;
        break;
      case VsMsgKind::Save:
        peer.save_bytes = std::move(payload);
        have[2] = true;
        break;
      case VsMsgKind::Settings:
        peer.settings_text.assign(payload.begin(), payload.end());
        have[3] = true;
        break;
      case VsMsgKind::Text: text.assign(payload.begin(), payload.end()); return false;
      // An unknown kind has already been read in full, so dropping it leaves the stream at the
      // next header.
      default: break;
    }
    if (have[0] && have[1] && have[2] && have[3]) return true;
  }
}

// Gives the first difference found, or null when the two games match. The words must fit after
// both "not the same game: " and "the other player's game has ", since run uses them for the peer
// and for this side.
const char* refusal(const VsHello& own, const VsHello& peer, int proto) {
  if (proto != kVsProtocol) return "another version of this program";
  if (peer.kind != own.kind) return peer.kind == "exchange" ? "Exchange chosen" : "VS chosen";
  if (peer.rom != own.rom) return "another ROM";
  if (peer.mod != own.mod) return "another mod";
  if (peer.bios != own.bios) return "another BIOS";
  return nullptr;
}

// One message of play; false ends the loop with *reason as it stands or set.
bool play_message(Net& net, int fd, std::string* reason) {
  uint8_t kind = 0;
  uint32_t length = 0;
  if (!read_header(fd, &kind, &length) || length > kVsPlayMaxLength) return false;
  std::vector<uint8_t> payload(length);
  if (length > 0 && !vs_recv_all(fd, payload.data(), length)) return false;
  VsMessage m;
  m.kind = kind;
  m.payload = std::move(payload);
  // Taken after the payload has arrived, so callers needing the lock don't wait on the network.
  std::lock_guard<std::mutex> lock(net.mutex);
  // A complete message of whatever kind, a keep-alive or an unknown one included, counts as a sign
  // of life.
  net.last_receive = now_ns();
  switch (static_cast<VsMsgKind>(kind)) {
    case VsMsgKind::Buttons: {
      VsButtonRead r;
      // A record that doesn't decode is dropped and play goes on.
      if (!decode_button_read(m, &r)) break;
      if (net.channel >= 0) {
        channel_write(net.channel, m.payload.data(), m.payload.size());
      } else if (net.pending_reads.size() >= kVsPendingReadsMax) {
        *reason = "the other player sent too many button reads";
        return false;
      } else {
        net.pending_reads.push_back(r);
      }
      break;
    }
    case VsMsgKind::Hash: {
      VsStateHash h;
      if (!decode_state_hash(m, &h)) break;
      net.peer_hashes[h.read] = h.hash;
      while (net.peer_hashes.size() > kVsPeerHashesMax) net.peer_hashes.erase(net.peer_hashes.begin());
      break;
    }
    case VsMsgKind::Text:
      *reason = "the other player: " + std::string(m.payload.begin(), m.payload.end());
      return false;
    default: break;
  }
  return true;
}

void play(const std::shared_ptr<Net>& net) {
  const int fd = net->socket.load();
  std::string reason = "the connection closed";
  while (!net->stop.load()) {
    // Waits at most 500 ms, so a quiet connection still gets its stop, silence and keep-alive
    // checks about twice a second.
    const bool readable = platform::socket_poll_readable_set(&fd, 1, 500) != 0;
    {
      std::lock_guard<std::mutex> lock(net->mutex);
      if (now_ns() - net->last_receive > kVsSilenceNs) {
        reason = "nothing from the other player for 15 s";
        break;
      }
    }
    if (readable) {
      if (!play_message(*net, fd, &reason)) break;
      continue;
    }
    std::lock_guard<std::mutex> lock(net->send_mutex);
    // With checks 500 ms apart, the first one past 1000 ms since the last send writes the
    // keep-alive. The test and the send share one hold of send_mutex, as last_send needs it.
    if (now_ns() - net->last_send > 1'000'000'000 && net->socket.load() >= 0)
      (void)net->send_locked(VsMsgKind::KeepAlive, nullptr, 0);
  }
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(net->mutex);
    // No report when this side asked for the stop or session_ended has already noted the end.
    report = !net->stop.load() && !net->ended;
    if (report) {
      net->ended = true;
      net->end_text = reason;
      std::fprintf(stderr, "vs-net: %s\n", reason.c_str());
    }
    if (net->channel >= 0) platform::socket_close(net->channel);
    net->channel = -1;
  }
  shutdown_match(*net);
  if (report) {
    // Called on the session thread with neither lock held, so the callback can use this file's
    // functions without deadlock.
    if (void (*on_end)() = g_vs_net_on_end.load()) on_end();
  }
}

void run(std::shared_ptr<Net> net) {
  std::string no_network;
  const int fd = find_player(net->own.nonce, net->own.rom, net->own.kind, net->stop, &no_network);
  if (fd < 0) {
    if (!no_network.empty() && !net->stop.load()) fail(*net, no_network);
    return;
  }
  // Set before the socket is published, so the first send already has the time-out.
  platform::socket_set_send_timeout(fd, kVsSendTimeoutMs);
  net->socket.store(fd);
  // stop_session sets stop and then looks for the socket, while this thread stores the socket and
  // then looks at stop. Whichever order they run in, at least one sees the other, so a stop just
  // after the search isn't lost.
  if (net->stop.load()) platform::socket_shutdown(fd);
  platform::socket_set_nodelay(fd);
  net->state.store(static_cast<int>(VsNetState::Hello));

  std::thread sender(hello_sender, net.get());
  VsHello peer;
  int proto = -1;
  std::string text;
  const bool complete = receive_hello(*net, peer, proto, text);
  if (!complete) shutdown_match(*net);  // a sender blocked on a full buffer stops too
  sender.join();

  if (!complete) {
    if (!net->stop.load())
      fail(*net, text.empty() ? "the other player's game left before the start" : "the other player: " + text);
  } else if (const char* why = refusal(net->own, peer, proto)) {
    const std::string sent = std::string("not the same game: ") + why;
    (void)net->send_message(VsMsgKind::Text, reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
    fail(*net, std::string("the other player's game has ") + why);
  } else {
    const std::string name = printable_name(peer.name);
    const unsigned long long frame = peer.frame;
    // Both sides compare the same two nonces and reach opposite answers: with 5 and 9, the side
    // with 5 logs parent and the side with 9 child.
    const bool parent = net->own.nonce < peer.nonce;
    {
      std::lock_guard<std::mutex> lock(net->mutex);
      net->peer = std::move(peer);
      // The hello phase doesn't update this time, so without the restart a long snapshot transfer
      // would count as silence.
      net->last_receive = now_ns();
    }
    std::fprintf(stderr, "vs-net: playing %s (frame %llu; this game is the link's %s)\n", name.c_str(), frame,
                 parent ? "parent" : "child");
    // Stored after peer is filled in: peer_hello reads peer without the mutex once it sees
    // Playing, and peer isn't written again.
    net->state.store(static_cast<int>(VsNetState::Playing));
    play(net);
  }
  // Also frees a sender blocked inside send_locked, which would otherwise hold up the lock below.
  shutdown_match(*net);
  // Released under send_mutex, so that no sender writes into a reused descriptor.
  std::lock_guard<std::mutex> lock(net->send_mutex);
  const int old = net->socket.exchange(-1);
  if (old >= 0) platform::socket_close(old);
}

}  // namespace

void set_clock(VsClockFn clock) { g_clock.store(clock); }
int64_t now_ns() {
  const VsClockFn clock = g_clock.load();
  return clock ? clock() : real_now_ns();
}

std::string printable_name(const std::string& name) {
  std::string out = name.substr(0, 64);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return out;
}

// Returns before a player is found; a failed search shows later through net_state and net_message.
bool start_session(VsHello own) {
  stop_session("a new try");
  auto net = std::make_shared<Net>(std::move(own));
  {
    std::lock_guard<std::mutex> lock(g_vs_net_mutex);
    g_vs_net = net;
  }
  std::thread(run, net).detach();
  return true;
}

int net_state() {
  const auto net = current();
  return net ? net->state.load() : 0;
}

std::string net_message() {
  const auto net = current();
  if (!net) return {};
  std::lock_guard<std::mutex> lock(net->mutex);
  return net->message;
}

std::shared_ptr<const VsHello> peer_hello() {
  static const auto empty = std::make_shared<const VsHello>();
  const auto net = current();
  if (!net || net->state.load() != static_cast<int>(VsNetState::Playing)) return empty;
  // Points at the peer member but shares ownership of the whole session, so the hello stays valid
  // after stop_session.
  return std::shared_ptr<const VsHello>(net, &net->peer);
}

bool session_ended(std::string* text) {
  const auto net = current();
  if (!net || net->state.load() != static_cast<int>(VsNetState::Playing)) return false;
  std::lock_guard<std::mutex> lock(net->mutex);
  // The caller checks the silence itself, because the play loop may be blocked inside a
  // half-received message.
  if (!net->ended && now_ns() - net->last_receive > kVsSilenceNs) {
    net->ended = true;
    net->end_text = "nothing from the other player for 15 s";
  }
  if (net->ended && text) *text = net->end_text;
  return net->ended;
}

void stop_session(const char* text) {
  std::shared_ptr<Net> net;
  {
    std::lock_guard<std::mutex> lock(g_vs_net_mutex);
    // The session is taken out first, so a second call finds none and returns.
    net.swap(g_vs_net);
  }
  if (!net) return;
  // Set before the farewell and the shutdown, so the play loop takes the closed connection as
  // asked for and reports nothing.
  net->stop.store(true);
  const int state = net->state.load();
  if (state == static_cast<int>(VsNetState::Hello) || state == static_cast<int>(VsNetState::Playing)) {
    std::lock_guard<std::mutex> lock(net->send_mutex);
    const size_t size = text ? std::strlen(text) : 0;
    (void)net->send_locked(VsMsgKind::Text, reinterpret_cast<const uint8_t*>(text), size);
  }
  {
    // The session thread exchanges the socket for -1 under send_mutex only.
    std::lock_guard<std::mutex> lock(net->send_mutex);
    shutdown_match(*net);
  }
  std::lock_guard<std::mutex> lock(net->mutex);
  if (net->channel >= 0) platform::socket_close(net->channel);
  net->channel = -1;
}

// Takes over the socket and closes it at once when there is no session. A negative value drops the
// present channel, and later reads wait in pending_reads again.
void set_channel(int socket) {
  const auto net = current();
  if (!net) {
    if (socket >= 0) platform::socket_close(socket);
    return;
  }
  if (socket >= 0) platform::socket_set_send_timeout(socket, kVsSendTimeoutMs);
  std::lock_guard<std::mutex> lock(net->mutex);
  if (net->channel >= 0 && net->channel != socket) platform::socket_close(net->channel);
  net->channel = socket;
  if (socket < 0) return;
  // Written under the same lock that play_message takes, so the waiting reads reach the channel
  // ahead of newer ones.
  for (const VsButtonRead& r : net->pending_reads) {
    uint8_t bytes[kVsRecordBytes];
    encode_button_read(r, bytes);
    channel_write(socket, bytes, sizeof bytes);
  }
  net->pending_reads.clear();
}

void send_buttons(uint64_t read, uint16_t buttons) {
  const auto net = current();
  if (!net) return;
  uint8_t bytes[kVsRecordBytes];
  encode_button_read(VsButtonRead{read, buttons}, bytes);
  (void)net->send_message(VsMsgKind::Buttons, bytes, sizeof bytes);
}

void send_hash(uint64_t read, uint64_t hash) {
  const auto net = current();
  if (!net) return;
  uint8_t bytes[kVsRecordBytes];
  encode_state_hash(VsStateHash{read, hash}, bytes);
  (void)net->send_message(VsMsgKind::Hash, bytes, sizeof bytes);
}

// Removes what it returns, so a hash is handed out once. False means the peer's hash hasn't come,
// was already taken or was dropped at the limit.
bool take_peer_hash(uint64_t read, uint64_t* hash) {
  const auto net = current();
  if (!net) return false;
  std::lock_guard<std::mutex> lock(net->mutex);
  const auto it = net->peer_hashes.find(read);
  if (it == net->peer_hashes.end()) return false;
  if (hash) *hash = it->second;
  net->peer_hashes.erase(it);
  return true;
}

void set_on_end(void (*fn)()) { g_vs_net_on_end.store(fn); }

// The per-frame tick drains the channel under the session's lock; it lives
// here because only this file knows the session.
size_t drain_channel(std::vector<uint8_t>& bytes, size_t max_bytes) {
  const auto net = current();
  if (!net) return 0;
  std::lock_guard<std::mutex> lock(net->mutex);
  if (net->channel < 0) return 0;
  size_t total = 0;
  uint8_t buffer[512];
  while (total < max_bytes) {
    if (platform::socket_poll_readable_set(&net->channel, 1, 0) == 0) break;
    // Asks for no more than the room left: with max_bytes 700, a full 512 is followed by a request
    // for at most 188.
    const long n = platform::socket_recv_now(net->channel, buffer, std::min(sizeof buffer, max_bytes - total));
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    total += static_cast<size_t>(n);
  }
  return total;
}

}  // namespace zan::vsnet
