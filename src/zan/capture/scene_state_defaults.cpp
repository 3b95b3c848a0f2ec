// Weak defaults of what the capture-time scene state asks of features not
// in this build yet: the answer for "nothing there". A feature that lands
// deletes its default here (a weak definition in a static library can hide
// the real one).
#include "zan/lift/window_rooms.h"

namespace zan {

__attribute__((weak)) bool window_rooms_lit() { return false; }

}  // namespace zan
