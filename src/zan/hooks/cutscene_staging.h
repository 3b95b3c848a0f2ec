// Cutscene staging for the wide view: what the frame driver calls of it.
#pragma once

namespace zan {

// Installs the staging hooks (the first call only).
void gulls_install();
// The view's right margin (negative values count as 0).
void gulls_set_margin(int right_margin);
// Once a frame outside look-ahead excursions: fades and the map rules.
void gulls_frame();

}  // namespace zan
