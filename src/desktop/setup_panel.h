// The setup screen's one view: the title (with the release selector around
// it when both releases are installed), the ROM, BIOS and Mod cards, the
// drag hint, the BIOS paragraph, the message line and the Remove mod and
// Play buttons. Everything is laid out in fractions of the output and in
// lengths multiplied by the view's scale.
#pragma once
#include "desktop/setup_status.h"

// Palette of the panel.
inline constexpr Rgb kSetupBackground{245, 245, 245};
inline constexpr Rgb kSetupWhite{255, 255, 255};
inline constexpr Rgb kSetupText{33, 33, 33};
inline constexpr Rgb kSetupSecondary{97, 97, 97};
inline constexpr Rgb kSetupDisabled{158, 158, 158};
inline constexpr Rgb kSetupBorder{189, 189, 189};
inline constexpr Rgb kSetupDisabledFill{224, 224, 224};
inline constexpr Rgb kSetupAccent{25, 118, 210};
inline constexpr Rgb kSetupError{211, 47, 47};

// The release selector is shown (and acts) only when both releases have
// their program at hand and their ROM installed.
bool setup_selector_available(const SetupState& state);

// Draws the whole panel on the state's view and stores the cards', the
// buttons' and the selector's rectangles in the state (the selector's all
// zero while it is not shown), where clicks are tested against them.
void draw_setup_panel(SetupState& state);
