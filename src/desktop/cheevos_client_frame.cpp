// The client's frame: the trigger runtime evaluated against guest memory,
// unlocks raised and sent, and unlocks the service did not answer sent again.
#include <rcheevos/rc_api_runtime.h>

#include <algorithm>
#include <ctime>

#include "desktop/cheevos_client_core.h"
#include "desktop/cheevos_client_layer.h"

namespace achievement_client {

using detail::AchievementRecord;
using detail::Core;
using detail::PendingAward;
using detail::Reply;

namespace {

// rc_runtime's event handler takes no user data; the frame being evaluated
// on this thread collects into this list.
thread_local std::vector<rc_runtime_event_t>* t_frame_events = nullptr;

// Copies the event, since the list is read only after the runtime call has returned.
void collect_runtime_event(const rc_runtime_event_t* event) {
  if (t_frame_events && event) t_frame_events->push_back(*event);
}

// The runtime's memory reader; `ud` is the core that do_frame passes in. It runs with the core's
// mutex held, so the registered reader must not call back into the client.
unsigned peek(unsigned address, unsigned num_bytes, void* ud) {
  const Core& core = *static_cast<const Core*>(ud);
  uint8_t bytes[4] = {};
  if (num_bytes > 4) num_bytes = 4;
  const uint32_t got = core.read_memory(address, bytes, num_bytes);
  unsigned value = 0;
  // Lowest address first: the bytes 34 12 read as 0x1234. Bytes the reader did not deliver count
  // as zero.
  for (uint32_t i = 0; i < got && i < num_bytes; ++i) value |= static_cast<unsigned>(bytes[i]) << (8 * i);
  return value;
}

// Retries wait 1 s after the first miss, doubling up to 128 s.
std::chrono::steady_clock::duration retry_delay(int attempts) {
  // One miss gives 1 s, four give 8 s, and from the eighth on it stays at 128 s. `attempts` is at
  // least 1 here, because the caller counts the miss first.
  const int shift = std::min(attempts - 1, 7);
  return std::chrono::seconds(int64_t{1} << shift);
}

void send_award(const std::shared_ptr<Core>& core, const PendingAward& award);

// Settles one award, found by its serial because the list may have changed since it was sent. What
// happened is noted in flags under the lock and raised as events afterwards, since raise_event
// must not run with the mutex held.
void on_award_reply(Core& core, uint64_t serial, uint32_t achievement_id, const Reply& reply) {
  rc_api_award_achievement_response_t response{};
  const int parsed = rc_api_process_award_achievement_response(&response, reply.body.c_str());
  std::string message;
  const int result = detail::reply_outcome(reply, parsed, response.response, message);
  const uint32_t hard_score = response.new_player_score;
  rc_api_destroy_award_achievement_response(&response);

  bool known = false, went_offline = false, came_back = false;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    auto it = std::find_if(core.awards.begin(), core.awards.end(),
                           [serial](const PendingAward& a) { return a.serial == serial; });
    known = it != core.awards.end();
    if (known && result == kNoResponse) {
      // The award stays in the list, and do_frame sends it again once `due` has passed.
      it->in_flight = false;
      ++it->attempts;
      it->due = std::chrono::steady_clock::now() + retry_delay(it->attempts);
      // True only for the first miss, so several unanswered awards raise one disconnect event
      // between them.
      went_offline = !core.disconnected;
      core.disconnected = true;
    } else if (known) {
      // Any usable answer, even a refusal, ends the award and shows that the service can be
      // reached again; a refused unlock is not repeated.
      core.awards.erase(it);
      came_back = core.disconnected;
      core.disconnected = false;
      if (result == kOk && core.user_state == detail::kUserLoggedIn) {
        core.user.score = hard_score;
        detail::json_unsigned_field(reply.body, "SoftcoreScore", core.user.score_softcore);
      }
    }
  }
  // Unlocks of a user who logged out since are nobody's business any more.
  if (!known) return;
  if (went_offline) {
    detail::log_message(core, kLogLevelWarn, "unlock of achievement %u not answered; sending it again later",
                        achievement_id);
    Event event{kEventDisconnected, nullptr, nullptr};
    detail::raise_event(core, event);
  }
  if (came_back) {
    Event event{kEventReconnected, nullptr, nullptr};
    detail::raise_event(core, event);
  }
  if (result != kOk && result != kNoResponse) {
    detail::log_message(core, kLogLevelWarn, "unlock of achievement %u refused: %s", achievement_id, message.c_str());
    // `error` and its text are locals, valid only while the event is being raised.
    ServerError error{message.c_str(), "award_achievement", result, achievement_id};
    Event event{kEventServerError, nullptr, &error};
    detail::raise_event(core, event);
  }
}

// Must be called without the core's mutex: the failure path locks it.
void send_award(const std::shared_ptr<Core>& core, const PendingAward& award) {
  rc_api_award_achievement_request_t params{};
  params.username = award.username.c_str();
  params.api_token = award.token.c_str();
  params.achievement_id = award.achievement_id;
  params.hardcore = 0;
  params.game_hash = award.hash.c_str();
  rc_api_request_t request{};
  // A request that cannot be built would fail the same way at every retry, so the award is
  // dropped.
  if (rc_api_init_award_achievement_request(&request, &params) != RC_OK) {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->awards.erase(std::remove_if(core->awards.begin(), core->awards.end(),
                                      [&](const PendingAward& a) { return a.serial == award.serial; }),
                       core->awards.end());
    return;
  }
  const uint64_t serial = award.serial;
  const uint32_t id = award.achievement_id;
  detail::send_request(core, request,
                       [serial, id](Core& c, const Reply& reply) { on_award_reply(c, serial, id, reply); });
  rc_api_destroy_request(&request);
}

}  // namespace

// Evaluates one frame in two parts: under the lock it updates the records and collects what to
// raise and send, then it raises the events and sends the awards from copies with the lock
// released.
void do_frame(Client* client) {
  std::shared_ptr<Core> core = detail::core_of(client);
  if (!core) return;
  std::vector<Achievement> triggered;
  std::vector<PendingAward> to_send;
  bool completed = false;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->game_state == detail::kGameLoaded) {
      std::vector<rc_runtime_event_t> events;
      // Set only around the runtime call, so the pointer never outlives the local list.
      t_frame_events = &events;
      rc_runtime_do_frame(&core->runtime, collect_runtime_event, peek, core.get(), nullptr);
      t_frame_events = nullptr;
      std::vector<uint32_t> fired;
      for (const rc_runtime_event_t& e : events) {
        if (e.type == RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED) fired.push_back(e.id);
        if (e.type != RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED) continue;
        for (AchievementRecord& r : core->achievements) {
          if (r.info.id != e.id || r.info.unlocked) continue;
          // Taken out of the runtime, and marked so that the lists and the summary count it as
          // unsupported.
          rc_runtime_deactivate_achievement(&core->runtime, r.info.id);
          r.info.state = kAchievementStateDisabled;
          r.info.bucket = kAchievementBucketUnsupported;
        }
      }
      // Unlocks of one frame are raised in the game's order, not the runtime's.
      for (AchievementRecord& r : core->achievements) {
        Achievement& a = r.info;
        // An achievement already unlocked is passed over, so it is not raised or sent a second
        // time.
        if (a.unlocked || std::find(fired.begin(), fired.end(), a.id) == fired.end()) continue;
        rc_runtime_deactivate_achievement(&core->runtime, a.id);
        a.unlocked = 1;
        a.state = kAchievementStateUnlocked;
        a.bucket = kAchievementBucketUnlocked;
        a.unlock_time = std::time(nullptr);
        triggered.push_back(a);
        // Unofficial achievements are raised for the player but never sent to the service.
        if (a.category != kAchievementCategoryCore) continue;
        PendingAward award;
        award.serial = core->next_award_serial++;
        award.achievement_id = a.id;
        award.username = core->user.username;
        award.token = core->user.token;
        award.hash = core->game.hash;
        // Set before the award joins the list; otherwise the loop over due awards below would pick
        // it up and send it twice.
        award.in_flight = true;
        core->awards.push_back(award);
        to_send.push_back(award);
      }
      if (!triggered.empty()) {
        bool any_core = false, all_unlocked = true;
        for (const AchievementRecord& r : core->achievements) {
          if (r.info.category != kAchievementCategoryCore) continue;
          any_core = true;
          all_unlocked &= r.info.unlocked != 0;
        }
        const bool core_triggered = std::any_of(triggered.begin(), triggered.end(), [](const Achievement& a) {
          return a.category == kAchievementCategoryCore;
        });
        // Needs a core unlock in this very frame, so a game that was loaded already complete
        // raises nothing. A disabled core achievement that is still locked also prevents
        // completion.
        completed = any_core && all_unlocked && core_triggered;
      }
    }
    // Outside the game check, so waiting awards are still sent again when no game is loaded.
    const auto now = std::chrono::steady_clock::now();
    for (PendingAward& award : core->awards) {
      if (award.in_flight || award.due > now) continue;
      award.in_flight = true;
      to_send.push_back(award);
    }
  }
  for (const Achievement& a : triggered) {
    Event event{kEventAchievementTriggered, &a, nullptr};
    detail::raise_event(*core, event);
  }
  if (completed) {
    Event event{kEventGameCompleted, nullptr, nullptr};
    detail::raise_event(*core, event);
  }
  // Sent after the events, so the player's unlock notice is raised before any answer to it can be
  // handled.
  for (const PendingAward& award : to_send) send_award(core, award);
}

// Does nothing unless a game is fully loaded; unlocks and waiting awards are left alone.
void reset(Client* client) {
  std::shared_ptr<Core> core = detail::core_of(client);
  if (!core) return;
  std::lock_guard<std::mutex> lock(core->mutex);
  if (core->game_state == detail::kGameLoaded) rc_runtime_reset(&core->runtime);
}

}  // namespace achievement_client
