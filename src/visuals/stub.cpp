// Placeholder until the visuals land; replaced by the real routines.
#include "visuals/visuals.h"
void compose_texture(uint8_t) {}
void draw_rotozoom() {}
void fade_palette() {}
void upload_palette() {}
void draw_next_glyph() {}
