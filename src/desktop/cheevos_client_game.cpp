// Loading a game on the service and what the client tells about it: the
// game record, the user's summary and the achievement lists.
#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_api_user.h>

#include <cstdio>
#include <cstring>

#include "desktop/cheevos_client_core.h"
#include "desktop/cheevos_client_layer.h"

namespace achievement_client {

using detail::AchievementRecord;
using detail::Core;
using detail::Reply;

namespace {

// The service's achievement categories.
constexpr unsigned kServiceCore = 3;
constexpr unsigned kServiceUnofficial = 5;

// One game load: its generation (a newer load or an unload makes it stale),
// the credentials it runs with and what the steps gathered so far.
struct GameLoad {
  // Keeps the core alive for as long as a step of this load is still waiting for its answer.
  std::shared_ptr<Core> core;
  uint64_t generation = 0;
  // Copied when the load begins, so the later steps do not depend on who is logged in by then.
  std::string username;
  std::string token;
  CallbackFn callback = nullptr;
  void* userdata = nullptr;
  // Filled step by step: the hash at the start, the id from the resolve answer, the rest from the
  // game data. Each step starts from the previous one's answer, so these fields need no lock until
  // activate hands them over.
  Game game;
  std::vector<AchievementRecord> achievements;
};

using LoadPtr = std::shared_ptr<GameLoad>;

// Asked between steps to stop a stale load early. The answer can be outdated as soon as the lock
// is released, so finish_load and activate check again under their own lock.
bool load_current(const GameLoad& load) {
  std::lock_guard<std::mutex> lock(load.core->mutex);
  return load.core->game_generation == load.generation && load.core->game_state == detail::kGameLoading;
}

// Ends a load that did not reach activation and tells its callback. Callers return straight after
// it, so the callback runs once per load. It locks the core's mutex, so it must be called without
// it.
void finish_load(const LoadPtr& load, int result, const std::string& message) {
  Core& core = *load->core;
  Client* handle = nullptr;
  bool current = false;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    handle = core.handle;
    current = core.game_generation == load->generation && core.game_state == detail::kGameLoading;
    // Only a load that is still current may clear the game; a stale one would wipe out the load
    // that replaced it.
    if (current && result != kOk) detail::clear_game_locked(core);
  }
  // A stale load reports kAborted with a text of its own, whatever its step came back with, which
  // is why callers that find it stale pass an empty message.
  int reported = current ? result : kAborted;
  std::string text = current ? message : "the game load was replaced or cancelled";
  if (reported != kOk) detail::log_message(core, kLogLevelError, "game load failed: %s", text.c_str());
  // Runs without the lock, so the callback may use the client. The text is valid only during the
  // call.
  if (load->callback) load->callback(reported, reported == kOk ? nullptr : text.c_str(), handle, load->userdata);
}

// Everything gathered: the game becomes the loaded one and its locked
// achievements go into the runtime.
void activate(const LoadPtr& load, const std::vector<uint32_t>& unlocked_ids) {
  Core& core = *load->core;
  std::vector<std::string> refused;
  bool current = false;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // Checked under the same lock that installs the game, so no unload or newer load can slip in
    // between.
    current = core.game_generation == load->generation && core.game_state == detail::kGameLoading;
    if (current) {
      core.game = load->game;
      core.achievements = std::move(load->achievements);
      for (AchievementRecord& record : core.achievements) {
        Achievement& a = record.info;
        // Ids that this game does not have are ignored, and a repeated id changes nothing.
        for (uint32_t id : unlocked_ids) {
          if (id == a.id) {
            a.unlocked = 1;
            a.state = kAchievementStateUnlocked;
            a.bucket = kAchievementBucketUnlocked;
          }
        }
        // Unlocked achievements never enter the runtime, so they cannot trigger again.
        if (a.unlocked) continue;
        // Stays in the list as inactive, but is not evaluated.
        if (a.category == kAchievementCategoryUnofficial && !core.unofficial) continue;
        const int activated = rc_runtime_activate_achievement(&core.runtime, a.id, record.definition.c_str(), nullptr, 0);
        if (activated == RC_OK) {
          a.state = kAchievementStateActive;
        } else {
          // A definition the runtime refuses costs only this achievement, not the load; it is
          // listed as unsupported. The reason is kept and logged after the lock is released.
          a.state = kAchievementStateDisabled;
          a.bucket = kAchievementBucketUnsupported;
          refused.push_back(std::to_string(a.id) + ": " + rc_error_str(activated));
        }
      }
      // Set under the same lock as everything above, so do_frame sees either no loaded game or a
      // complete one.
      core.game_state = detail::kGameLoaded;
    }
  }
  for (const std::string& r : refused) detail::log_message(core, kLogLevelWarn, "achievement %s", r.c_str());
  if (!current) {
    finish_load(load, kAborted, {});
    return;
  }
  Client* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    handle = core.handle;
  }
  if (load->callback) load->callback(kOk, nullptr, handle, load->userdata);
}

// The last request of the chain, asking for the softcore unlocks. It makes no check for a stale
// load, because activate does that itself.
void fetch_unlocks(const LoadPtr& load) {
  rc_api_fetch_user_unlocks_request_t params{};
  params.username = load->username.c_str();
  params.api_token = load->token.c_str();
  params.game_id = load->game.id;
  params.hardcore = 0;
  rc_api_request_t request{};
  // Without a request there will be no answer to carry the load on, so it has to be ended here;
  // otherwise the game would stay in the loading state.
  if (const int built = rc_api_init_fetch_user_unlocks_request(&request, &params); built != RC_OK) {
    finish_load(load, built, rc_error_str(built));
    return;
  }
  detail::send_request(load->core, request, [load](Core&, const Reply& reply) {
    rc_api_fetch_user_unlocks_response_t response{};
    const int parsed = rc_api_process_fetch_user_unlocks_response(&response, reply.body.c_str());
    std::string message;
    const int result = detail::reply_outcome(reply, parsed, response.response, message);
    std::vector<uint32_t> ids;
    // Copied before the response, which owns the array, is destroyed.
    if (result == kOk) ids.assign(response.achievement_ids, response.achievement_ids + response.num_achievement_ids);
    rc_api_destroy_fetch_user_unlocks_response(&response);
    if (result != kOk) {
      finish_load(load, result, message);
      return;
    }
    activate(load, ids);
  });
  rc_api_destroy_request(&request);
}

// Opens the play session on the service. Nothing from the answer is kept; the load only goes on if
// the service accepted it.
void start_session(const LoadPtr& load) {
  rc_api_start_session_request_t params{};
  params.username = load->username.c_str();
  params.api_token = load->token.c_str();
  params.game_id = load->game.id;
  rc_api_request_t request{};
  if (const int built = rc_api_init_start_session_request(&request, &params); built != RC_OK) {
    finish_load(load, built, rc_error_str(built));
    return;
  }
  detail::send_request(load->core, request, [load](Core&, const Reply& reply) {
    rc_api_start_session_response_t response{};
    const int parsed = rc_api_process_start_session_response(&response, reply.body.c_str());
    std::string message;
    const int result = detail::reply_outcome(reply, parsed, response.response, message);
    rc_api_destroy_start_session_response(&response);
    if (result != kOk) {
      finish_load(load, result, message);
      return;
    }
    if (!load_current(*load)) {
      finish_load(load, kAborted, {});
      return;
    }
    fetch_unlocks(load);
  });
  rc_api_destroy_request(&request);
}

// Fetches the title, the badge and the achievement definitions into the load. The core's own game
// is not touched until activate, so a failure halfway leaves no half-filled list there.
void fetch_game_data(const LoadPtr& load) {
  rc_api_fetch_game_data_request_t params{};
  params.username = load->username.c_str();
  params.api_token = load->token.c_str();
  params.game_id = load->game.id;
  rc_api_request_t request{};
  if (const int built = rc_api_init_fetch_game_data_request(&request, &params); built != RC_OK) {
    finish_load(load, built, rc_error_str(built));
    return;
  }
  detail::send_request(load->core, request, [load](Core&, const Reply& reply) {
    rc_api_fetch_game_data_response_t response{};
    const int parsed = rc_api_process_fetch_game_data_response(&response, reply.body.c_str());
    std::string message;
    const int result = detail::reply_outcome(reply, parsed, response.response, message);
    if (result == kOk) {
      // Everything kept is copied here, because the response's strings go away with the destroy
      // call below; a null string becomes empty text.
      load->game.console_id = response.console_id;
      load->game.title = response.title ? response.title : "";
      load->game.badge_name = response.image_name ? response.image_name : "";
      for (unsigned i = 0; i < response.num_achievements; ++i) {
        const rc_api_achievement_definition_t& d = response.achievements[i];
        // Definitions of any other category are left out of the game entirely, so they show up in
        // no list or total.
        if (d.category != kServiceCore && d.category != kServiceUnofficial) continue;
        AchievementRecord record;
        Achievement& a = record.info;
        a.id = d.id;
        a.points = d.points;
        a.title = d.title ? d.title : "";
        a.description = d.description ? d.description : "";
        if (d.badge_name) std::snprintf(a.badge_name, sizeof a.badge_name, "%s", d.badge_name);
        a.category = d.category == kServiceCore ? kAchievementCategoryCore : kAchievementCategoryUnofficial;
        // Only a starting value: activate later turns it into active, unlocked or disabled.
        a.state = kAchievementStateInactive;
        a.bucket = a.category == kAchievementCategoryCore ? kAchievementBucketLocked : kAchievementBucketUnofficial;
        record.definition = d.definition ? d.definition : "";
        load->achievements.push_back(std::move(record));
      }
    }
    rc_api_destroy_fetch_game_data_response(&response);
    if (result != kOk) {
      finish_load(load, result, message);
      return;
    }
    // Saves the remaining requests when the game was unloaded or replaced while this answer was on
    // its way.
    if (!load_current(*load)) {
      finish_load(load, kAborted, {});
      return;
    }
    start_session(load);
  });
  rc_api_destroy_request(&request);
}

}  // namespace

// Starts the chain: resolve the hash, fetch the game data, start the session, fetch the unlocks,
// activate. A missing hash or login is reported through the callback on the caller's thread before
// this returns; later results arrive on the thread that delivers the answer.
void begin_load_game(Client* client, const char* hash, CallbackFn callback, void* userdata) {
  std::shared_ptr<Core> core = detail::core_of(client);
  if (!core) return;
  if (!hash || !*hash) {
    if (callback) callback(kInvalidState, "no game hash", client, userdata);
    return;
  }
  auto load = std::make_shared<GameLoad>();
  load->core = core;
  load->callback = callback;
  load->userdata = userdata;
  load->game.hash = hash;
  bool logged_in = false;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    logged_in = core->user_state == detail::kUserLoggedIn;
    if (logged_in) {
      // The previous game goes at once, so it does not come back if this load fails. Without a
      // login it is left untouched.
      detail::clear_game_locked(*core);
      core->game_state = detail::kGameLoading;
      core->game.hash = hash;
      // Read after the clearing and under the same lock, so it is the generation this load is
      // compared with from now on.
      load->generation = core->game_generation;
      load->username = core->user.username;
      load->token = core->user.token;
    }
  }
  if (!logged_in) {
    if (callback) callback(kLoginRequired, "login required", client, userdata);
    return;
  }
  rc_api_resolve_hash_request_t params{};
  params.game_hash = hash;
  rc_api_request_t request{};
  if (const int built = rc_api_init_resolve_hash_request(&request, &params); built != RC_OK) {
    finish_load(load, built, rc_error_str(built));
    return;
  }
  detail::send_request(core, request, [load](Core&, const Reply& reply) {
    rc_api_resolve_hash_response_t response{};
    const int parsed = rc_api_process_resolve_hash_response(&response, reply.body.c_str());
    std::string message;
    int result = detail::reply_outcome(reply, parsed, response.response, message);
    const uint32_t game_id = result == kOk ? response.game_id : 0;
    rc_api_destroy_resolve_hash_response(&response);
    // A successful answer with id 0 means that the service does not know the hash; without this
    // check the next steps would ask for game 0.
    if (result == kOk && game_id == 0) {
      result = kNoGameLoaded;
      message = "Unknown game";
    }
    if (result != kOk) {
      finish_load(load, result, message);
      return;
    }
    load->game.id = game_id;
    if (!load_current(*load)) {
      finish_load(load, kAborted, {});
      return;
    }
    fetch_game_data(load);
  });
  rc_api_destroy_request(&request);
}

// `out` is written only when the result is true; a game still loading counts as none.
bool get_game_info(Client* client, Game& out) {
  std::shared_ptr<Core> core = detail::core_of(client);
  if (!core) return false;
  std::lock_guard<std::mutex> lock(core->mutex);
  if (core->game_state != detail::kGameLoaded) return false;
  out = core->game;
  return true;
}

// `out` is zeroed first, so it holds zeros when there is no client or no loaded game.
void get_user_game_summary(Client* client, UserGameSummary& out) {
  out = UserGameSummary{};
  std::shared_ptr<Core> core = detail::core_of(client);
  if (!core) return;
  std::lock_guard<std::mutex> lock(core->mutex);
  if (core->game_state != detail::kGameLoaded) return;
  for (const AchievementRecord& record : core->achievements) {
    const Achievement& a = record.info;
    if (a.category == kAchievementCategoryUnofficial) {
      ++out.num_unofficial_achievements;
      continue;
    }
    // Core achievements of 5, 10 and 25 points, with the first unlocked and the last disabled,
    // give 3 achievements and 40 points, 1 unlocked with 5 points, and 1 unsupported.
    ++out.num_core_achievements;
    out.points_core += a.points;
    if (a.unlocked) {
      ++out.num_unlocked_achievements;
      out.points_unlocked += a.points;
    } else if (a.state == kAchievementStateDisabled) {
      ++out.num_unsupported_achievements;
    }
  }
}

// A load still under way becomes stale by this and reports kAborted through its callback when its
// next answer arrives.
void unload_game(Client* client) {
  std::shared_ptr<Core> core = detail::core_of(client);
  if (!core) return;
  std::lock_guard<std::mutex> lock(core->mutex);
  detail::clear_game_locked(*core);
}

// Builds a snapshot that the caller owns and returns through destroy_achievement_list; later
// frames do not change it. `category` is a bit mask, and the grouping argument is ignored: the
// buckets follow the lock state. Null when no game is loaded.
AchievementList* create_achievement_list(Client* client, int category, int /*grouping*/) {
  std::shared_ptr<Core> core = detail::core_of(client);
  if (!core) return nullptr;
  const bool want_core = category & kAchievementCategoryCore;
  const bool want_unofficial = category & kAchievementCategoryUnofficial;
  std::vector<Achievement> unlocked, locked, unsupported, unofficial;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->game_state != detail::kGameLoaded) return nullptr;
    for (const AchievementRecord& record : core->achievements) {
      // A copy, so the progress filled in below stays out of the core's record.
      Achievement a = record.info;
      const bool is_core = a.category == kAchievementCategoryCore;
      if (is_core ? !want_core : !want_unofficial) continue;
      if (a.state == kAchievementStateActive) {
        unsigned value = 0, target = 0;
        // The target check also guards the division: a value of 3 with a target of 10 gives 30
        // percent. Achievements without a measured target keep their progress fields as they were.
        if (rc_runtime_get_achievement_measured(&core->runtime, a.id, &value, &target) && target > 0) {
          rc_runtime_format_achievement_measured(&core->runtime, a.id, a.measured_progress, sizeof a.measured_progress);
          a.measured_percent = 100.0f * static_cast<float>(value) / static_cast<float>(target);
        }
      }
      // Tested before the lock state, so unofficial achievements stay together whether they are
      // unlocked, disabled or neither.
      if (!is_core) {
        unofficial.push_back(a);
      } else if (a.unlocked) {
        unlocked.push_back(a);
      } else if (a.state == kAchievementStateDisabled) {
        unsupported.push_back(a);
      } else {
        locked.push_back(a);
      }
    }
  }
  auto* list = new AchievementList;
  const auto add = [list](std::vector<Achievement>& items, uint8_t type, const char* label) {
    // An empty group gets no bucket, so callers cannot rely on a fixed number or position of
    // buckets.
    if (items.empty()) return;
    AchievementBucket bucket;
    bucket.bucket_type = type;
    bucket.label = label;
    // Makes each entry agree with its bucket; a disabled unofficial achievement, for one, still
    // carries the unsupported mark from its record.
    for (Achievement& a : items) a.bucket = type;
    bucket.achievements = std::move(items);
    list->buckets.push_back(std::move(bucket));
  };
  add(unlocked, kAchievementBucketUnlocked, "Unlocked");
  add(locked, kAchievementBucketLocked, "Locked");
  add(unsupported, kAchievementBucketUnsupported, "Unsupported");
  add(unofficial, kAchievementBucketUnofficial, "Unofficial");
  return list;
}

// Null is accepted, as delete ignores it.
void destroy_achievement_list(AchievementList* list) { delete list; }

}  // namespace achievement_client
