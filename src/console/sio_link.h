// The link cable: two running programs joined as the two consoles of a
// Multi-Player cable, exchanging 16-byte messages over one TCP connection.
// Times on the link are guest cycles of the sender; the child keeps a whole
// number of frames as its clock offset onto the parent's clock.
#pragma once
#include <cstdint>
#include <string>

namespace gba {

// The wire record, 16 bytes little-endian.
struct LinkMessage {
  uint8_t kind = 0;       // 1..7; other values are ignored on receipt
  uint8_t flag = 0;       // Multi-Player mode for kinds 2 and 6
  uint16_t word = 0;      // data word for kinds 4 and 5
  uint32_t reserved = 0;  // the session token in kinds 1 and 2 when one is set
  uint64_t clock = 0;     // cycles for kinds 1, 3, 4, 6, 7
};
static_assert(sizeof(LinkMessage) == 16);

enum LinkKind : uint8_t {
  kLinkHello = 1,
  kLinkHelloReply = 2,
  kLinkTime = 3,
  kLinkStart = 4,
  kLinkReply = 5,
  kLinkMode = 6,
  kLinkChildTime = 7,
};

void encode_link_message(const LinkMessage& m, uint8_t out[16]);
LinkMessage decode_link_message(const uint8_t in[16]);

// Guest clocks on the link are cycle counts from a console's start; none
// reaches this (about eight years of play), so a clock at or past it is no
// console's.
constexpr uint64_t kLinkClockLimit = 1ull << 52;
// A message as the protocol sends it to a receiver of this role: a known
// kind, the fields its kind does not use zero (the token aside, which the
// hello exchange checks), a flag of 0 or 1, a clock under the limit, and
// the hello and its reply only in their own direction. Only such messages
// show that the peer is alive; anything else is ignored.
bool link_message_well_formed(const LinkMessage& m, bool receiver_is_parent);

class SioLink {
 public:
  virtual ~SioLink() = default;
  virtual bool linked() = 0;
  virtual void wait_for_peer(int ms) = 0;
  virtual bool is_parent() = 0;
  virtual bool peer_in_multi() = 0;
  virtual bool peer_mode_at(uint64_t clock) = 0;
  virtual void advance(uint64_t clock) = 0;
  virtual void set_mode(bool on, uint64_t clock) = 0;
  virtual void send_time(uint64_t clock) = 0;
  virtual bool peer_time_reached(uint64_t t) = 0;
  virtual void send_start(uint64_t clock, uint16_t word) = 0;
  virtual bool wait_reply(uint64_t clock, uint16_t* word) = 0;
  virtual bool peek_start(uint64_t* clock, uint16_t* word) = 0;
  virtual void pop_start() = 0;
  virtual void send_reply(uint16_t word) = 0;
  virtual uint64_t peer_time() = 0;
  virtual void child_send_time(uint64_t clock) = 0;
  virtual void child_wait(uint64_t clock) = 0;
};

// The process-wide link: created from QUILLON_LINK on the first call.
SioLink* sio_link_instance();
void sio_link_stop();
// Start the process-wide link as the game asks for it. `token` is the
// session token's text; empty takes QUILLON_LINK_TOKEN's.
int sio_link_start_parent(uint64_t clock, int port, const std::string& token = {});
bool sio_link_start_child(int port, uint64_t clock, const std::string& token = {});

// A link from a QUILLON_LINK value ("parent:PORT" or "child:PORT[@HOST]"),
// null with a "[sio-link]" line when the value is refused, silently for an
// empty one. A child to a host outside 127.0.0.0/8 is refused unless
// QUILLON_LINK_ALLOW_REMOTE is set.
SioLink* sio_link_from_setting(const char* value);

// One link object with its worker, not published as the process-wide link
// (the start functions above use it; so do tests that join two links in one
// process). The object stays allocated for the rest of the process because
// its detached worker may still be inside a socket call.
// token: 0 = no session token, otherwise carried in the hello exchange.
SioLink* sio_link_create(bool parent, int port, const char* host, int listen_fd, uint32_t token);
// The stop steps for one link object: it is lost for good.
void sio_link_shutdown(SioLink* link);
// The session token of QUILLON_LINK_TOKEN (0 when unset or empty).
uint32_t sio_link_env_token();
uint32_t sio_link_token_from_text(const char* text);
// Clock offset of the child: the multiple of 280896 nearest to diff, halves
// away from zero.
int64_t sio_link_clock_offset(int64_t diff);

}  // namespace gba
