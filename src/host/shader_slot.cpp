/*
 * Holds the two slots and the hand-over between threads: requests, overrides and parameter changes
 * are written under a slot's locks, while the chain itself is touched without a lock and so
 * belongs to the presenting thread. The free functions pick a slot and forward to it. The status
 * is atomic, so it can be polled without a lock.
 */
#include "host/shader_slot.h"
#include "runtime/env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

ShaderSlot g_shader_main;
ShaderSlot g_shader_second;

namespace {
constexpr const char* kSecondSuffix = " (second screen)";
}  // namespace

void ShaderSlot::request(const char* path) {
  {
    // The old chain's parameters vanish at once, so a set_param arriving before the new chain is
    // published finds no name to match. This lock is released before request_lock is taken, so the
    // two are not nested.
    std::lock_guard<std::mutex> lock(param_lock);
    published_params.clear();
  }
  std::lock_guard<std::mutex> lock(request_lock);
  requested_path = path ? path : "";
  // Set for an empty path too, so that choosing no preset also reaches the presenting thread.
  request_pending = true;
  error_text.clear();
  status.exchange(requested_path.empty() ? kShaderNone : kShaderRequested);
}

void ShaderSlot::fail(const std::string& text) {
  std::fprintf(stderr, "shader%s: %s\n", name_suffix.load(), text.c_str());
  std::fflush(stderr);
  std::lock_guard<std::mutex> lock(request_lock);
  // Text and status change under one lock, as they do in request(), so the two writers cannot
  // interleave and pair a failure with another request's text.
  error_text = text;
  status.exchange(kShaderFailed);
}

const char* ShaderSlot::error_message() {
  thread_local std::string copy;
  std::lock_guard<std::mutex> lock(request_lock);
  copy = error_text;
  return copy.c_str();
}

void ShaderSlot::set_param(const std::string& name, float value) {
  std::lock_guard<std::mutex> lock(param_lock);
  for (ShaderParam& param : published_params) {
    if (param.name != name) continue;
    // In a range of 0 to 1, 1.2 is stored as 1, in the parameter and in the override alike.
    const float v = std::min(std::max(value, param.minimum), param.maximum);
    param.value = v;
    overrides[name] = v;
    params_changed = true;
  }
}

void ShaderSlot::set_overrides(const std::vector<ShaderParamOverride>& items) {
  std::lock_guard<std::mutex> lock(param_lock);
  // A name listed twice keeps its last value. Published parameters are not touched, so a running
  // chain keeps its values.
  overrides.clear();
  for (const ShaderParamOverride& item : items) overrides[item.name] = item.value;
}

void shader_request_main(const char* path) { g_shader_main.request(path); }
void shader_request_second(const char* path) {
  // Stored before the request, so a failure of this load is already logged with the suffix.
  g_shader_second.name_suffix.store(kSecondSuffix);
  g_shader_second.request(path);
}
ShaderStatus shader_status_main() { return g_shader_main.status.load(); }
ShaderStatus shader_status_second() { return g_shader_second.status.load(); }
const char* shader_error_main() { return g_shader_main.error_message(); }
const char* shader_error_second() { return g_shader_second.error_message(); }
void shader_set_param_main(const std::string& name, float value) { g_shader_main.set_param(name, value); }
void shader_set_param_second(const std::string& name, float value) { g_shader_second.set_param(name, value); }
void shader_set_overrides_main(const std::vector<ShaderParamOverride>& items) { g_shader_main.set_overrides(items); }
void shader_set_overrides_second(const std::vector<ShaderParamOverride>& items) {
  g_shader_second.set_overrides(items);
}

namespace {
bool requested_or_active(const ShaderSlot& slot) {
  const ShaderStatus status = slot.status.load();
  return status == kShaderActive || status == kShaderRequested;
}
}  // namespace

bool shader_main_active() {
  // The host's present makes the first call, so a preset named here wins
  // over the one the settings asked for at start-up.
  static std::once_flag environment;
  std::call_once(environment, [] {
    const char* path = env_text("QUILLON_SHADER");
    if (path && *path) shader_request_main(path);
  });
  return requested_or_active(g_shader_main);
}

bool shader_second_active() { return requested_or_active(g_shader_second); }

void shader_release_renderer(SDL_Renderer* renderer) {
  ShaderSlot& slot = g_shader_main;
  if (!slot.chain || slot.chain->renderer != renderer) return;
  slot.chain.reset();  // its context is going away: no GL calls
  slot.loaded_path.clear();
}

void shader_second_release() {
  ShaderSlot& slot = g_shader_second;
  if (!slot.chain) return;
  slot.chain.reset();
  slot.loaded_path.clear();
  std::lock_guard<std::mutex> lock(slot.request_lock);
  // Queues the same preset again, but nothing when none is chosen; the lock is needed because
  // another thread may be writing a new path.
  slot.request_pending = !slot.requested_path.empty();
}
