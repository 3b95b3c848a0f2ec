#include "zan/hooks/highlight.h"

namespace zan {
namespace {
// Guest thread only, like the blend that reads it.
bool g_highlight_on = true;
}  // namespace

void highlight_set_enabled(bool on) { g_highlight_on = on; }

bool highlight_enabled() { return g_highlight_on; }

}  // namespace zan
