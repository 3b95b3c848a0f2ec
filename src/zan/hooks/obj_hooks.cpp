/*
 * Holds one plain bool that its setter writes and getter returns.
 */
#include "zan/hooks/obj_hooks.h"

namespace zan {
namespace {
bool g_weather_repeat = true;
}  // namespace

void set_weather_repeat(bool on) { g_weather_repeat = on; }

bool weather_repeat_on() { return g_weather_repeat; }

}  // namespace zan
