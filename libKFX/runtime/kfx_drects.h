// kfx_drects: dirty rectangles. The screen is a fixed grid of cells; every cell remembers the draw
// commands that touched it last frame, and the cells whose commands changed are merged into a few
// rectangles, the only parts of the screen sent to the display in dirty-rectangle mode.
#pragma once
#include <cstdint>

#include "kfx_geom.h"
#include "kfx_vec.h"

struct drect_cell {
    frect rect;        // screen pixels
    vec previous;      // draw_cmd records: what touched the cell last frame, in draw order
    vec current;       // draw_cmd pointers into this frame's draw lists, in draw order
    uint32_t changed;  // result of the last comparison
};

struct drect_grid {
    drect_cell *cells;   // cols x rows, row by row
    uint32_t cols;
    uint32_t rows;
};

extern drect_grid drect_state;

// Builds the grid for a screen of width x height pixels (cells of width div cols by height div rows).
// A second call warns and replaces the previous grid.
void drect_init(uint32_t cols, uint32_t rows, uint32_t width, uint32_t height);
// Frees the grid (tests and shutdown); drect_init may follow.
void drect_release();

// One frame, after the draw lists are filled and sorted and before they are rendered:
// drect_begin(); drect_mark(main list); drect_mark(overlay list); drect_collect(out).
void drect_begin();
// Marks every command of a draw list as skipped and files it under each cell its paint area
// (draw_cmd_paint_area: every pixel it may paint) overlaps.
void drect_mark(vec *list);
// Finds the changed cells, unmarks the commands that touch any cell, appends the merged dirty
// rectangles to out (a record vec of SDL_Rect the caller owns and empties) and keeps this frame's
// commands for the next comparison.
void drect_collect(vec *out);
