#include "console/sio_link.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "runtime/env.h"

namespace gba {

void encode_link_message(const LinkMessage& m, uint8_t out[16]) {
  out[0] = m.kind;
  out[1] = m.flag;
  out[2] = static_cast<uint8_t>(m.word);
  out[3] = static_cast<uint8_t>(m.word >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(m.reserved >> (8 * i));
  for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(m.clock >> (8 * i));
}

LinkMessage decode_link_message(const uint8_t in[16]) {
  LinkMessage m;
  m.kind = in[0];
  m.flag = in[1];
  m.word = static_cast<uint16_t>(in[2] | (in[3] << 8));
  for (int i = 0; i < 4; ++i) m.reserved |= static_cast<uint32_t>(in[4 + i]) << (8 * i);
  for (int i = 0; i < 8; ++i) m.clock |= static_cast<uint64_t>(in[8 + i]) << (8 * i);
  return m;
}

bool link_message_well_formed(const LinkMessage& m, bool receiver_is_parent) {
  if (m.flag > 1 || m.clock >= kLinkClockLimit) return false;
  const bool plain = m.reserved == 0;
  switch (m.kind) {
    case kLinkHello: return !receiver_is_parent && m.flag == 0 && m.word == 0;
    case kLinkHelloReply: return receiver_is_parent && m.word == 0 && m.clock == 0;
    case kLinkTime:
    case kLinkChildTime: return plain && m.flag == 0 && m.word == 0;
    case kLinkStart: return plain && m.flag == 0;
    case kLinkReply: return plain && m.flag == 0 && m.clock == 0;
    case kLinkMode: return plain && m.word == 0;
    default: return false;
  }
}

int64_t sio_link_clock_offset(int64_t diff) {
  // Unsigned magnitudes: a peer's clock may be anything, and the rounding
  // must not overflow for the extreme differences.
  constexpr uint64_t kFrame = 280896;
  const uint64_t mag = diff >= 0 ? static_cast<uint64_t>(diff) : 0 - static_cast<uint64_t>(diff);
  const uint64_t rounded = (mag + kFrame / 2) / kFrame * kFrame;
  return static_cast<int64_t>(diff >= 0 ? rounded : 0 - rounded);
}

uint32_t sio_link_token_from_text(const char* text) {
  if (!text || !*text) return 0;
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char* p = text; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  return h ? h : 1;  // 0 means "no token"
}

uint32_t sio_link_env_token() {
  static const uint32_t token = sio_link_token_from_text(env_text("QUILLON_LINK_TOKEN"));
  return token;
}

namespace {

using Clock = std::chrono::steady_clock;

bool link_debug() {
  static const bool on = env_switch("QUILLON_LINK_DEBUG", EnvSwitch::OnWhenLeadingOne);
  return on;
}
bool link_stats() {
  static const bool on = env_switch("QUILLON_LINK_STATS", EnvSwitch::OnWhenLeadingOne);
  return on;
}

// A connected peer that sends nothing for this long is taken as gone, so a
// stalled peer cannot freeze the game for ever.
constexpr auto kPeerSilence = std::chrono::seconds(10);
// A parent has room for one child, so a peer that connected but has not
// answered the hello within this time is dropped and the parent listens
// again: a stray client must not keep the real child out for the whole run.
constexpr auto kHelloTimeout = kPeerSilence;
// A parent sends one start and then waits for its reply, so a longer queue
// means a misbehaving peer.
constexpr size_t kMaxQueuedStarts = 64;
constexpr size_t kMaxModeChanges = 4096;

class TcpLink final : public SioLink {
 public:
  TcpLink(bool parent, int port, std::string host, int listen_fd, uint32_t token)
      : is_parent_(parent), port_(port), host_(std::move(host)), listen_fd_(listen_fd), token_(token) {
    stats_start_ = Clock::now();
    std::thread([this] { worker(); }).detach();
  }

  bool linked() override { return linked_.load(); }
  bool is_parent() override { return is_parent_; }
  bool peer_in_multi() override { return peer_multi_.load(); }

  void wait_for_peer(int ms) override {
    std::unique_lock<std::mutex> lock(state_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!linked_.load()) {
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && !linked_.load()) {
        std::fprintf(stderr, "[sio-link] no peer after %d ms; running unlinked until one connects\n", ms);
        return;
      }
    }
  }

  bool peer_mode_at(uint64_t clock) override {
    const auto t0 = Clock::now();
    std::unique_lock<std::mutex> lock(state_);
    auto known = [&] {
      if (!linked_.load()) return true;
      if (is_parent_) return child_latest_ + 0x10000 >= clock;
      return peer_time_.load() >= clock;
    };
    bool waited = false;
    if (!known()) {
      if (!is_parent_) {
        lock.unlock();
        child_send_time(own_clock_.load());
        lock.lock();
      }
      if (link_debug())
        std::fprintf(stderr, "[sio-link] %s waits for the peer's time to read its mode at %llu\n", role(),
                     static_cast<unsigned long long>(clock));
      wait_while(lock, [&] { return !known(); });
      waited = true;
    }
    bool on = false;
    if (linked_.load()) {
      size_t last = 0;
      bool any = false;
      for (size_t i = 0; i < modes_.size() && modes_[i].first <= clock; ++i) {
        on = modes_[i].second != 0;
        last = i;
        any = true;
      }
      // Queries come at rising clocks, so changes before the last one that
      // already applies can never decide an answer again.
      if (any && last > 0) modes_.erase(modes_.begin(), modes_.begin() + static_cast<long>(last));
    }
    lock.unlock();
    if (waited) add_wait(mode_wait_, t0);
    return on;
  }

  void advance(uint64_t clock) override {
    own_clock_.store(clock);
    if (started_once_.exchange(true)) return;
    bool reply = false;
    {
      std::lock_guard<std::mutex> lock(state_);
      started_ = true;
      // A stopped link stays down whatever it heard before the stop.
      if (hello_pending_ && !stop_.load()) {
        hello_pending_ = false;
        link_child_locked();
        reply = true;
      }
    }
    cv_.notify_all();
    if (reply) send_hello_reply();
  }

  void set_mode(bool on, uint64_t clock) override {
    const bool is_linked = linked_.load();
    if (link_debug())
      std::fprintf(stderr, "[sio-link] %s: this port %s Multi-Player mode at %llu (%s)\n", role(),
                   on ? "enters" : "leaves", static_cast<unsigned long long>(clock),
                   is_linked ? "told the peer" : "not linked yet");
    own_multi_.store(on);
    if (is_linked) {
      LinkMessage m;
      m.kind = kLinkMode;
      m.flag = on ? 1 : 0;
      m.clock = clock + static_cast<uint64_t>(is_parent_ ? 0 : offset_.load());
      send(m);
    }
  }

  void send_time(uint64_t clock) override {
    if (!linked_.load()) return;
    LinkMessage m;
    m.kind = kLinkTime;
    m.clock = clock;
    send(m);
  }

  bool peer_time_reached(uint64_t t) override {
    std::lock_guard<std::mutex> lock(state_);
    return child_latest_ >= t;
  }

  void send_start(uint64_t clock, uint16_t word) override {
    {
      std::lock_guard<std::mutex> lock(state_);
      reply_ready_ = false;
    }
    if (!linked_.load()) return;
    LinkMessage m;
    m.kind = kLinkStart;
    m.word = word;
    m.clock = clock;
    send(m);
  }

  bool wait_reply(uint64_t clock, uint16_t* word) override {
    const auto t0 = Clock::now();
    send_time(clock);
    if (link_debug())
      std::fprintf(stderr, "[sio-link] parent waits for the reply at %llu\n", static_cast<unsigned long long>(clock));
    std::unique_lock<std::mutex> lock(state_);
    wait_while(lock, [&] { return !reply_ready_ && linked_.load(); });
    bool ok = reply_ready_;
    if (ok) {
      reply_ready_ = false;
      *word = reply_word_;
    } else {
      *word = 0xFFFF;
    }
    lock.unlock();
    add_wait(reply_wait_, t0);
    return ok;
  }

  bool peek_start(uint64_t* clock, uint16_t* word) override {
    std::lock_guard<std::mutex> lock(state_);
    if (starts_.empty()) return false;
    *clock = starts_.front().first;
    *word = starts_.front().second;
    return true;
  }

  void pop_start() override {
    std::lock_guard<std::mutex> lock(state_);
    if (!starts_.empty()) starts_.pop_front();
  }

  void send_reply(uint16_t word) override {
    if (!linked_.load()) return;
    LinkMessage m;
    m.kind = kLinkReply;
    m.word = word;
    send(m);
  }

  uint64_t peer_time() override { return peer_time_.load(); }

  void child_send_time(uint64_t clock) override {
    if (is_parent_ || !linked_.load()) return;
    if (last_child_sent_.exchange(clock) == clock) return;
    LinkMessage m;
    m.kind = kLinkChildTime;
    m.clock = clock + static_cast<uint64_t>(offset_.load());
    send(m);
  }

  void child_wait(uint64_t clock) override {
    const auto t0 = Clock::now();
    child_send_time(clock);
    std::unique_lock<std::mutex> lock(state_);
    if (link_debug())
      std::fprintf(stderr, "[sio-link] child waits at %llu (parent at %llu, %zu starts queued)\n",
                   static_cast<unsigned long long>(clock), static_cast<unsigned long long>(peer_time_.load()),
                   starts_.size());
    wait_while(lock, [&] { return peer_time_.load() < clock && starts_.empty() && linked_.load(); });
    lock.unlock();
    add_wait(parent_wait_, t0);
  }

  void shutdown() {
    bool was;
    {
      std::lock_guard<std::mutex> send_lock(send_);
      stop_.store(true);
      if (data_fd_ >= 0) platform::socket_shutdown(data_fd_);
      std::lock_guard<std::mutex> lock(state_);
      was = linked_.exchange(false);
      peer_multi_.store(false);
    }
    if (was) std::fprintf(stderr, "[sio-link] link lost (%s)\n", "stopped");
    cv_.notify_all();
  }

 private:
  struct WaitTotal {
    long long us = 0;
    long count = 0;
  };

  const char* role() const { return is_parent_ ? "parent" : "child"; }

  // Waits on the condition variable while `pending` holds, in slices, so that
  // a connected peer gone silent ends the wait by ending the link.
  template <class Pred>
  void wait_while(std::unique_lock<std::mutex>& lock, Pred pending) {
    while (pending()) {
      cv_.wait_for(lock, std::chrono::milliseconds(250));
      if (pending() && linked_.load() && Clock::now() - last_rx() > kPeerSilence) {
        lose_locked("no message from the peer for 10 s");
        lock.unlock();
        cv_.notify_all();
        drop_socket();
        lock.lock();
      }
    }
  }

  Clock::time_point last_rx() const { return Clock::time_point(Clock::duration(last_rx_.load())); }
  void touch_rx() { last_rx_.store(Clock::now().time_since_epoch().count()); }

  // Under the state lock: the link is down for good.
  void lose_locked(const char* why) {
    const bool was = linked_.exchange(false);
    peer_multi_.store(false);
    if (was) std::fprintf(stderr, "[sio-link] link lost (%s)\n", why);
  }

  void drop_socket() {
    std::lock_guard<std::mutex> send_lock(send_);
    if (data_fd_ >= 0) platform::socket_shutdown(data_fd_);
  }

  void add_wait(WaitTotal& total, Clock::time_point t0) {
    if (!link_stats()) return;
    std::lock_guard<std::mutex> lock(stats_);
    const auto now = Clock::now();
    total.us += std::chrono::duration_cast<std::chrono::microseconds>(now - t0).count();
    total.count += 1;
    if (now - stats_start_ > std::chrono::nanoseconds(999999999)) {
      const long sent = messages_sent_.exchange(0);
      std::fprintf(stderr,
                   "[sio-link] %s waited per second: reply %lld us (%ld), parent's time %lld us (%ld), mode %lld us "
                   "(%ld); %ld messages sent\n",
                   role(), reply_wait_.us, reply_wait_.count, parent_wait_.us, parent_wait_.count, mode_wait_.us,
                   mode_wait_.count, sent);
      reply_wait_ = parent_wait_ = mode_wait_ = WaitTotal{};
      stats_start_ = now;
    }
  }

  void send(const LinkMessage& m) {
    if (link_stats()) messages_sent_.fetch_add(1);
    uint8_t bytes[16];
    encode_link_message(m, bytes);
    std::lock_guard<std::mutex> send_lock(send_);
    if (data_fd_ < 0) return;
    size_t done = 0;
    while (done < sizeof bytes) {
      const long n = platform::socket_send(data_fd_, bytes + done, sizeof bytes - done);
      if (n < 1) {
        {
          std::lock_guard<std::mutex> lock(state_);
          lose_locked("send failed");
        }
        cv_.notify_all();
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

  void send_hello_reply() {
    LinkMessage m;
    m.kind = kLinkHelloReply;
    m.flag = own_multi_.load() ? 1 : 0;
    m.reserved = token_;
    send(m);
  }

  // Under the state lock.
  void link_child_locked() {
    has_linked_ = true;
    const int64_t diff = static_cast<int64_t>(hello_clock_ - own_clock_.load());
    offset_.store(sio_link_clock_offset(diff));
    peer_time_.store(own_clock_.load());
    linked_.store(true);
    std::fprintf(stderr, "[sio-link] child: linked to the parent (clock offset %lld)\n",
                 static_cast<long long>(offset_.load()));
  }

  // Applies one received message under the state lock; true when the hello
  // reply is now due. False in `keep` means the peer must be dropped.
  bool apply_locked(const LinkMessage& m, bool* keep) {
    const uint64_t off = static_cast<uint64_t>(offset_.load());
    auto child_time = [&](uint64_t clock) { return clock > off ? clock - off : 0; };
    auto raise_peer_time = [&](uint64_t t) {
      if (t > peer_time_.load()) peer_time_.store(t);
    };
    switch (m.kind) {
      case kLinkHello:
        if (token_ && m.reserved != token_) {
          *keep = false;
          return false;
        }
        if (stop_.load()) return false;
        hello_clock_ = m.clock;
        hello_seen_ = true;
        if (started_) {
          link_child_locked();
          return true;
        }
        hello_pending_ = true;
        return false;
      case kLinkHelloReply:
        if (token_ && m.reserved != token_) {
          *keep = false;
          return false;
        }
        peer_multi_.store(m.flag != 0);
        linked_.store(true);
        std::fprintf(stderr, "[sio-link] parent: the child is linked\n");
        return false;
      case kLinkTime:
        raise_peer_time(child_time(m.clock));
        return false;
      case kLinkStart: {
        const uint64_t t = child_time(m.clock);
        if (starts_.size() < kMaxQueuedStarts) {
          starts_.emplace_back(t, m.word);
        } else if (!start_overflow_reported_) {
          start_overflow_reported_ = true;
          std::fprintf(stderr, "[sio-link] too many starts queued by the peer; dropping starts\n");
        }
        raise_peer_time(t);
        return false;
      }
      case kLinkReply:
        reply_ready_ = true;
        reply_word_ = m.word;
        return false;
      case kLinkMode: {
        if (link_debug())
          std::fprintf(stderr, "[sio-link] the peer's port %s Multi-Player mode at %llu\n", m.flag ? "is in" : "left",
                       static_cast<unsigned long long>(m.clock));
        peer_multi_.store(m.flag != 0);
        uint64_t at;
        if (is_parent_) {
          at = m.clock + 0x10000;
          if (m.clock > child_latest_) child_latest_ = m.clock;
        } else {
          at = child_time(m.clock);
          raise_peer_time(at);
        }
        if (modes_.size() >= kMaxModeChanges) modes_.erase(modes_.begin());
        modes_.emplace_back(at, m.flag != 0 ? 1 : 0);
        return false;
      }
      case kLinkChildTime:
        if (m.clock > child_latest_) child_latest_ = m.clock;
        return false;
      default:
        return false;
    }
  }

  enum class Read { Done, Closed, Late };

  // Reads exactly `size` bytes. With a deadline, a read still short when it
  // passes gives Late, however many bytes came before.
  Read recv_exact(int fd, uint8_t* out, size_t size, const Clock::time_point* deadline) {
    size_t done = 0;
    while (done < size) {
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0) return Read::Late;
        if (!platform::socket_poll_readable(fd, static_cast<int>(std::min<long long>(left, 1000)))) continue;
      }
      const long n = platform::socket_recv(fd, out + done, size - done);
      if (n < 1) return Read::Closed;
      done += static_cast<size_t>(n);
    }
    return Read::Done;
  }

  // The parent's listening socket stays open until a child has linked, so
  // that another peer can connect while one that never answers is waited
  // out. `again`: a connection ended before the link was made, and the
  // parent listens on, or the child connects again.
  int open_connection(bool again) {
    if (is_parent_) {
      if (listen_fd_ < 0) {
        listen_fd_ = platform::tcp_listen_loopback(port_, 1);
        if (listen_fd_ < 0) {
          std::fprintf(stderr, "[sio-link] parent: cannot listen on port %d\n", port_);
          return -1;
        }
      }
      if (!again) std::fprintf(stderr, "[sio-link] parent: waiting for the child on port %d\n", port_);
      for (;;) {
        if (stop_.load()) return -1;
        if (!platform::socket_poll_readable(listen_fd_, 200)) continue;
        const int fd = platform::tcp_accept(listen_fd_);
        if (fd >= 0) return fd;
      }
    }
    // A peer that accepts and closes at once must not keep the child in a
    // tight loop.
    if (again) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (;;) {
      if (stop_.load()) return -1;
      const int fd = platform::tcp_connect(host_.c_str(), port_);
      if (fd >= 0) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  void close_listening() {
    if (listen_fd_ < 0) return;
    platform::socket_close(listen_fd_);
    listen_fd_ = -1;
  }

  void worker() {
    bool again = false;
    for (;;) {
      const int fd = open_connection(again);
      if (fd < 0) break;
      if (!serve(fd)) break;
      again = true;
    }
    close_listening();
  }

  // Under the state lock: what a peer told this side on a connection that
  // ended before the link was made is forgotten (the child's hello with its
  // clock too), so the next connection starts from nothing.
  void forget_peer_locked() {
    hello_pending_ = false;
    hello_seen_ = false;
    hello_clock_ = 0;
    peer_multi_.store(false);
    peer_time_.store(0);
    starts_.clear();
    start_overflow_reported_ = false;
    modes_.clear();
    child_latest_ = 0;
    reply_ready_ = false;
    reply_word_ = 0xFFFF;
  }

  // Runs one connection to its end. True when it ended before the link was
  // made and the link goes on: the parent listens for another child, the
  // child connects again.
  bool serve(int fd) {
    {
      std::lock_guard<std::mutex> send_lock(send_);
      data_fd_ = fd;
      if (stop_.load()) platform::socket_shutdown(fd);
    }
    platform::socket_set_nodelay(fd);
    touch_rx();
    // Parent: from its hello until the child's reply links them.
    bool awaiting_reply = false;
    Clock::time_point reply_deadline;
    if (is_parent_) {
      {
        std::unique_lock<std::mutex> lock(state_);
        cv_.wait(lock, [&] { return started_ || stop_.load(); });
      }
      LinkMessage hello;
      hello.kind = kLinkHello;
      hello.clock = own_clock_.load();
      hello.reserved = token_;
      send(hello);
      awaiting_reply = true;
      reply_deadline = Clock::now() + kHelloTimeout;
    }
    const char* why = "closed";
    Read ended = Read::Closed;
    bool refused = false;  // the peer is of another session
    for (;;) {
      uint8_t bytes[16];
      ended = recv_exact(fd, bytes, sizeof bytes, awaiting_reply ? &reply_deadline : nullptr);
      if (ended != Read::Done) break;
      const LinkMessage m = decode_link_message(bytes);
      bool keep = true;
      bool reply = false;
      bool life;
      {
        std::lock_guard<std::mutex> lock(state_);
        // The parent sends one hello: a later one would move the offset
        // the child's clock was set by.
        life = link_message_well_formed(m, is_parent_) && !(m.kind == kLinkHello && hello_seen_);
        if (life) reply = apply_locked(m, &keep);
      }
      // Only the protocol's own messages hold off the silence limit, so a
      // peer sending junk cannot stall the game for as long as it likes.
      if (!life) continue;
      touch_rx();
      cv_.notify_all();
      if (!keep) {
        std::fprintf(stderr, "[sio-link] %s: the peer's session token differs; dropping it\n", role());
        why = "token mismatch";
        refused = true;
        break;
      }
      if (awaiting_reply && m.kind == kLinkHelloReply) {
        awaiting_reply = false;
        close_listening();  // only one child is ever linked
      }
      if (reply) send_hello_reply();
    }
    const bool listen_again = awaiting_reply && !stop_.load();
    if (listen_again && ended == Read::Late) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kHelloTimeout).count();
      std::fprintf(stderr,
                   "[sio-link] parent: no hello reply from the peer within %lld s; dropped it, waiting for another "
                   "on port %d\n",
                   static_cast<long long>(seconds), port_);
    } else if (listen_again && ended == Read::Closed) {
      std::fprintf(stderr,
                   "[sio-link] parent: the peer left before its hello reply; waiting for another on port %d\n",
                   port_);
    }
    bool connect_again = false;
    {
      std::lock_guard<std::mutex> lock(state_);
      // A pending hello ends with its connection. The first advance links on
      // one under this lock, so the child is never linked on a dead
      // connection; once linked, a lost link stays lost.
      connect_again = !is_parent_ && !has_linked_ && !refused && !stop_.load();
      hello_pending_ = false;
      lose_locked(why);
      if (listen_again || connect_again) forget_peer_locked();
    }
    cv_.notify_all();
    if (connect_again)
      std::fprintf(stderr,
                   "[sio-link] child: the parent closed the connection before the link was made; connecting again "
                   "to port %d\n",
                   port_);
    // Senders read the descriptor only under the send lock, so once it is -1
    // here a reused descriptor number can never receive link bytes.
    std::lock_guard<std::mutex> send_lock(send_);
    platform::socket_shutdown(fd);
    platform::socket_close(fd);
    data_fd_ = -1;
    return listen_again || connect_again;
  }

  std::mutex stats_;
  WaitTotal reply_wait_, parent_wait_, mode_wait_;
  std::atomic<long> messages_sent_{0};
  Clock::time_point stats_start_;

  const bool is_parent_;
  const int port_;
  const std::string host_;
  int listen_fd_;
  int data_fd_ = -1;  // guarded by send_
  const uint32_t token_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> started_once_{false};
  bool started_ = false;        // state_
  bool hello_pending_ = false;  // state_
  bool hello_seen_ = false;     // state_
  bool has_linked_ = false;     // state_; once linked, the child never connects again
  uint64_t hello_clock_ = 0;    // state_
  std::atomic<int64_t> offset_{0};

  std::atomic<bool> linked_{false};
  std::atomic<bool> peer_multi_{false};
  std::atomic<bool> own_multi_{false};
  std::atomic<uint64_t> own_clock_{0};
  std::atomic<uint64_t> peer_time_{0};
  std::atomic<Clock::rep> last_rx_{0};

  std::mutex send_;
  std::mutex state_;
  std::condition_variable cv_;
  std::deque<std::pair<uint64_t, uint16_t>> starts_;
  bool start_overflow_reported_ = false;
  std::vector<std::pair<uint64_t, uint8_t>> modes_;
  uint64_t child_latest_ = 0;
  std::atomic<uint64_t> last_child_sent_{~0ull};
  bool reply_ready_ = false;
  uint16_t reply_word_ = 0xFFFF;
};

std::atomic<TcpLink*> g_sio_link{nullptr};

// Links are never freed (a detached worker may still use one); they stay
// listed here for the life of the process.
TcpLink* keep_link(TcpLink* link) {
  static std::mutex lock;
  static auto* all = new std::vector<TcpLink*>;  // outlives static destruction
  std::lock_guard<std::mutex> hold(lock);
  all->push_back(link);
  return link;
}

}  // namespace

SioLink* sio_link_from_setting(const char* value) {
  if (!value || !*value) return nullptr;
  const char* colon = std::strchr(value, ':');
  const std::string role = colon ? std::string(value, colon) : std::string();
  if (!colon || (role != "parent" && role != "child")) {
    std::fprintf(stderr, "[sio-link] QUILLON_LINK=%s: expected parent:PORT or child:PORT[@HOST]\n", value);
    return nullptr;
  }
  std::string rest(colon + 1);
  std::string host = "127.0.0.1";
  const size_t at = rest.find('@');
  if (at != std::string::npos) {
    host = rest.substr(at + 1);
    rest.resize(at);
  }
  const int port = std::atoi(rest.c_str());
  if (port < 1 || port > 65535) {
    std::fprintf(stderr, "[sio-link] QUILLON_LINK=%s: bad port\n", value);
    return nullptr;
  }
  const bool parent = role == "parent";
  // The cable carries no authentication of its own, so a child talks to
  // another machine only when that is asked for explicitly.
  if (!parent && !env_switch("QUILLON_LINK_ALLOW_REMOTE", EnvSwitch::OnUnlessLeadingZero) &&
      !platform::host_is_loopback(host.c_str())) {
    std::fprintf(stderr,
                 "[sio-link] QUILLON_LINK=%s: %s is not a loopback address; set QUILLON_LINK_ALLOW_REMOTE=1 to "
                 "link to another machine\n",
                 value, host.c_str());
    return nullptr;
  }
  std::fprintf(stderr, "[sio-link] %s on port %d (Multi-Player mode, two GBAs)\n", role.c_str(), port);
  return keep_link(new TcpLink(parent, port, host, -1, sio_link_env_token()));
}

SioLink* sio_link_create(bool parent, int port, const char* host, int listen_fd, uint32_t token) {
  return keep_link(new TcpLink(parent, port, host ? host : "127.0.0.1", listen_fd, token));
}

void sio_link_shutdown(SioLink* link) {
  if (auto* tcp = dynamic_cast<TcpLink*>(link)) tcp->shutdown();
}

SioLink* sio_link_instance() {
  // Asked at every hardware step: after the first call, one flag test.
  static std::atomic<bool> ready{false};
  if (ready.load(std::memory_order_acquire)) return g_sio_link.load();
  static std::once_flag once;
  std::call_once(once, [] {
    g_sio_link.store(static_cast<TcpLink*>(sio_link_from_setting(env_text("QUILLON_LINK"))));
  });
  ready.store(true, std::memory_order_release);
  return g_sio_link.load();
}

void sio_link_stop() {
  sio_link_instance();
  TcpLink* link = g_sio_link.exchange(nullptr);
  if (link) link->shutdown();
}

namespace {

uint32_t session_token(const std::string& text) {
  return text.empty() ? sio_link_env_token() : sio_link_token_from_text(text.c_str());
}

}  // namespace

int sio_link_start_parent(uint64_t clock, int port, const std::string& token) {
  sio_link_instance();
  sio_link_stop();
  const int fd = platform::tcp_listen_loopback(port, 1);
  if (fd < 0) {
    std::fprintf(stderr, "[sio-link] parent: no local socket to listen on\n");
    return -1;
  }
  const int bound = platform::socket_bound_port(fd);
  if (bound < 0) {
    platform::socket_close(fd);
    return -1;
  }
  auto* link = keep_link(new TcpLink(true, bound, "127.0.0.1", fd, session_token(token)));
  link->advance(clock);
  g_sio_link.store(link);
  std::fprintf(stderr, "[sio-link] parent on port %d (started by the game; Multi-Player mode, two GBAs)\n", bound);
  return bound;
}

bool sio_link_start_child(int port, uint64_t clock, const std::string& token) {
  sio_link_instance();
  sio_link_stop();
  if (port < 1 || port > 65535) return false;
  auto* link = keep_link(new TcpLink(false, port, "127.0.0.1", -1, session_token(token)));
  link->advance(clock);
  g_sio_link.store(link);
  std::fprintf(stderr, "[sio-link] child of port %d (started by the game; Multi-Player mode, two GBAs)\n", port);
  return true;
}

}  // namespace gba
