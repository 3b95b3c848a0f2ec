// The ghost unit: a blinking unit drawn steady and half transparent.
#pragma once

namespace zan {

// Once per process.
void ghost_install();

}  // namespace zan
