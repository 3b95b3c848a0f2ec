/*
 * Gives the shared host values their storage and start values: hooks start null, window requests
 * start as none and the controller id starts at -1. The input poll and the present read them
 * directly without a lock; the controller id is atomic because rumble calls load it from other
 * threads.
 */
#include "host/host_globals.h"

char* g_data_dir = nullptr;
int32_t g_host_keymap[14] = {};
uint32_t g_window_size_request = 0;
int32_t g_fullscreen_request = -1;
int g_host_input_grabbed = 0;
HostTextHookFn g_host_text_hook = nullptr;
HostKeyHookFn g_host_key_hook = nullptr;
int g_host_pad_overrides_keyboard = 0;
HostFrameOverlayFn g_host_frame_overlay = nullptr;

int32_t g_fast_forward_toggle = 0;
int32_t g_fast_forward_speed = 4;
int32_t g_present_scaling = -1;
int32_t g_vsync_wanted = -1;

HostPauseHookFn g_host_pause_hook = nullptr;
int g_host_hold = 0;
int g_rewind_disabled = 0;
int g_speed_factor = 1;
InputEventHookFn g_input_event_hook = nullptr;
float g_dof_strength = 0.0f;
float g_dof_radius = 0.0f;
int g_dof_layer_mask = 0;
int g_warp_scene_copy = 0;
uint32_t g_host_clear_color = 0x070B14;
PresentCaptureHookFn g_present_capture_hook = nullptr;

HostRect g_picture_rect = {0, 0, 0, 0};
uint64_t g_run_frame = 0;
std::atomic<int32_t> g_host_controller_id{-1};
