#include "zan/hooks/actions.h"

#include "runtime/host_globals.h"

namespace zan {
namespace {
bool g_swap_face = false;
}  // namespace

void set_swap_face(bool on) {
  g_swap_face = on;
  // Game-controller numbering: button 0 is A, 1 is B.
  g_pad_button_map[0] = on ? 1 : 0;
  g_pad_button_map[1] = on ? 0 : 1;
}

bool swap_face_on() { return g_swap_face; }

}  // namespace zan
