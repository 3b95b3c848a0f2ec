// The GL programs the present draws with inside SDL's GL context.
#pragma once

struct SDL_Renderer;

// Builds the programs once per renderer; true when the disc blur is ready.
bool gl_effects_init(SDL_Renderer* renderer);
