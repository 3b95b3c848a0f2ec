#include "host/gl_effects.h"

// No GL program is built yet: the disc blur is never ready and the present
// keeps to SDL's own drawing.
bool gl_effects_init(SDL_Renderer*) { return false; }
