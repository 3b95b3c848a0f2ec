// The two screens' shader slots: where the threads that choose presets and
// tune parameters (menu, settings, start-up) meet the thread that presents,
// which alone builds, draws and destroys chains. A request only stores a
// path and never waits for GL; the present takes it at its next frame.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/shader_chain.h"
#include "host/shader_preset.h"

struct SDL_Renderer;

enum ShaderStatus : int32_t {
  kShaderFailed = -1,     // the error text says why
  kShaderNone = 0,        // no preset, or the empty path
  kShaderActive = 1,      // a chain is built and drawn
  kShaderRequested = 2,   // a load is pending
};

// One saved parameter value handed in by the menu back end.
struct ShaderParamOverride {
  std::string name;
  float value = 0.0f;
};

struct ShaderSlot {
  // Written after "shader" in the slot's log lines ("" or " (second
  // screen)"); static text, set from any thread.
  std::atomic<const char*> name_suffix{""};

  std::mutex request_lock;  // guards requested_path, request_pending, error_text
  std::string requested_path;
  bool request_pending = false;
  std::atomic<ShaderStatus> status{kShaderNone};
  std::string error_text;

  std::mutex param_lock;  // guards published_params, overrides, params_changed
  std::vector<ShaderParam> published_params;
  std::map<std::string, float> overrides;
  bool params_changed = false;

  // Present thread only.
  std::unique_ptr<ShaderChain> chain;
  std::string loaded_path;

  // Asks for the preset at `path` (null or empty: none).
  void request(const char* path);
  // Logs the text and marks the slot failed with it.
  void fail(const std::string& text);
  // The latest failure's text, in a string of the calling thread that stays
  // valid until that thread asks again (for either screen).
  const char* error_message();
  // Sets a published parameter, clamped into its range, and keeps it as an
  // override; names the active chain lacks are ignored.
  void set_param(const std::string& name, float value);
  // Replaces the overrides a newly built chain starts from.
  void set_overrides(const std::vector<ShaderParamOverride>& items);
};

extern ShaderSlot g_shader_main;
extern ShaderSlot g_shader_second;

void shader_request_main(const char* path);
void shader_request_second(const char* path);
ShaderStatus shader_status_main();
ShaderStatus shader_status_second();
const char* shader_error_main();
const char* shader_error_second();
void shader_set_param_main(const std::string& name, float value);
void shader_set_param_second(const std::string& name, float value);
void shader_set_overrides_main(const std::vector<ShaderParamOverride>& items);
void shader_set_overrides_second(const std::vector<ShaderParamOverride>& items);
// Whether the screen's status is requested or active. The main screen's
// first call requests the preset named by QUILLON_SHADER, when set.
bool shader_main_active();
bool shader_second_active();
// Drops the main chain, without GL calls, when it was built for `renderer`
// (whose context is going away).
void shader_release_renderer(SDL_Renderer* renderer);
// Drops the second screen's chain without GL calls; its next draw builds it
// again.
void shader_second_release();
