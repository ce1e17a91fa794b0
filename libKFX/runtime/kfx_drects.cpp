// kfx_drects: the dirty-rectangle grid. Cells compare this frame's commands with last frame's copies
// in draw order; changed cells become row runs, and runs over the same columns of consecutive rows
// merge into taller rectangles.
#include "kfx_drects.h"

#include <SDL2/SDL_rect.h>
#include <algorithm>
#include <cmath>

#include "kfx_draw.h"
#include "kfx_error.h"
#include "kfx_mem.h"

drect_grid drect_state = {nullptr, 0, 0};

namespace {

constexpr uint32_t CELL_LIST_STEP = 256;
constexpr uint32_t CELL_LIST_ROOM = 512;
// The grid size comes from the command line. Every cell keeps two lists of up to hundreds of
// commands, so the grid is bounded; a grid this fine is already smaller than any sprite.
constexpr uint32_t GRID_MAX = 64;
// Grids up to this many cells reserve their lists at once, so that no frame allocates; finer ones
// let the lists grow on first use instead of reserving memory for cells that stay empty.
constexpr uint32_t GRID_RESERVE_CELLS = 256;

vec drect_runs = {0, 0, 64, nullptr};     // frect records: row runs of changed cells
vec drect_merged = {0, 0, 64, nullptr};   // frect records: runs merged down the columns

inline drect_cell *cell_at(uint32_t col, uint32_t row) { return &drect_state.cells[row * drect_state.cols + col]; }

// The range of cell indices that may overlap [lo, hi] along one axis, one cell of margin either
// side; frect_overlap makes the exact decision.
void candidate_range(float lo, float hi, float size, uint32_t count, uint32_t *first, uint32_t *last) {
    if (!(size > 0) || !(lo == lo) || !(hi == hi)) {
        *first = 0, *last = count - 1;
        return;
    }
    double a = std::clamp(std::floor(lo / size) - 1.0, 0.0, static_cast<double>(count - 1));
    double b = std::clamp(std::floor(hi / size) + 1.0, 0.0, static_cast<double>(count - 1));
    *first = static_cast<uint32_t>(a), *last = static_cast<uint32_t>(b);
}

bool cell_changed(const drect_cell *cell) {
    if (cell->previous.count != cell->current.count) return true;
    for (uint32_t i = 0; i < cell->current.count; i++) {
        const draw_cmd *before = static_cast<const draw_cmd *>(vec_rec(&cell->previous, i, sizeof(draw_cmd)));
        if (draw_cmd_differs(before, vec_at<draw_cmd>(&cell->current, i))) return true;
    }
    return false;
}

}  // namespace

void drect_release() {
    if (!drect_state.cells) return;
    uint32_t n = drect_state.cols * drect_state.rows;
    for (uint32_t i = 0; i < n; i++) {
        vec_release(&drect_state.cells[i].previous);
        vec_release(&drect_state.cells[i].current);
    }
    mem_free(drect_state.cells);
    drect_state = {nullptr, 0, 0};
}

void drect_init(uint32_t cols, uint32_t rows, uint32_t width, uint32_t height) {
    if (drect_state.cells) {
        KFX_WARN("Possible memory leak on drect_init() multiple calls.\n");
        drect_release();
    }
    cols = std::clamp(cols, 1u, std::clamp(width, 1u, GRID_MAX));
    rows = std::clamp(rows, 1u, std::clamp(height, 1u, GRID_MAX));
    uint32_t cw = width / cols, ch = height / rows;
    drect_state.cols = cols;
    drect_state.rows = rows;
    drect_state.cells = static_cast<drect_cell *>(mem_calloc(static_cast<size_t>(cols) * rows, sizeof(drect_cell)));
    bool reserve = cols * rows <= GRID_RESERVE_CELLS;
    for (uint32_t row = 0; row < rows; row++) {
        for (uint32_t col = 0; col < cols; col++) {
            drect_cell *cell = cell_at(col, row);
            cell->rect = {static_cast<float>(col * cw), static_cast<float>(row * ch), static_cast<float>(cw),
                          static_cast<float>(ch)};
            vec_init(&cell->previous);
            vec_init(&cell->current);
            cell->previous.step = cell->current.step = CELL_LIST_STEP;
            if (reserve) {
                vec_reserve_rec(&cell->previous, CELL_LIST_ROOM, sizeof(draw_cmd));
                vec_reserve(&cell->current, CELL_LIST_ROOM);
            }
        }
    }
}

void drect_begin() {
    uint32_t n = drect_state.cols * drect_state.rows;
    for (uint32_t i = 0; i < n; i++) drect_state.cells[i].current.count = 0;
}

void drect_mark(vec *list) {
    if (!drect_state.cells) return;
    draw_cmd *cmds = static_cast<draw_cmd *>(list->items);
    float cw = drect_state.cells[0].rect.w, ch = drect_state.cells[0].rect.h;
    for (uint32_t i = 0; i < list->count; i++) {
        draw_cmd *cmd = &cmds[i];
        cmd->flags |= DRAW_SKIP;
        // The cells of every pixel the command may paint, so that a change anywhere in them is seen.
        SDL_Rect area;
        if (!draw_cmd_paint_area(cmd, &area)) continue;
        frect b = {float(area.x), float(area.y), float(area.w), float(area.h)};
        uint32_t c0, c1, r0, r1;
        candidate_range(b.x, b.x + b.w, cw, drect_state.cols, &c0, &c1);
        candidate_range(b.y, b.y + b.h, ch, drect_state.rows, &r0, &r1);
        for (uint32_t row = r0; row <= r1; row++) {
            for (uint32_t col = c0; col <= c1; col++) {
                drect_cell *cell = cell_at(col, row);
                if (frect_overlap(cell->rect, b)) vec_push(&cell->current, cmd);
            }
        }
    }
}

void drect_collect(vec *out) {
    uint32_t cols = drect_state.cols, rows = drect_state.rows;
    for (uint32_t i = 0; i < cols * rows; i++) {
        drect_cell *cell = &drect_state.cells[i];
        cell->changed = cell_changed(cell) ? 1 : 0;
        for (uint32_t k = 0; k < cell->current.count; k++) vec_at<draw_cmd>(&cell->current, k)->flags &= ~DRAW_SKIP;
    }

    drect_runs.count = 0;
    for (uint32_t row = 0; row < rows; row++) {
        bool left_changed = false;
        for (uint32_t col = 0; col < cols; col++) {
            drect_cell *cell = cell_at(col, row);
            if (cell->changed && left_changed) {
                frect *last = static_cast<frect *>(vec_top_rec(&drect_runs, sizeof(frect)));
                *last = frect_union(*last, cell->rect);
            } else if (cell->changed) {
                vec_push_rec(&drect_runs, &cell->rect, sizeof(frect));
            }
            left_changed = cell->changed != 0;
        }
    }

    drect_merged.count = 0;
    for (uint32_t i = 0; i < drect_runs.count; i++) {
        const frect *c = static_cast<const frect *>(vec_rec(&drect_runs, i, sizeof(frect)));
        frect *into = nullptr;
        for (uint32_t k = 0; k < drect_merged.count && !into; k++) {
            frect *r = static_cast<frect *>(vec_rec(&drect_merged, k, sizeof(frect)));
            if (r->x == c->x && r->w == c->w && r->y + r->h == c->y) into = r;
        }
        if (into) {
            into->h += c->h;
        } else {
            vec_push_rec(&drect_merged, c, sizeof(frect));
        }
    }

    for (uint32_t i = 0; i < drect_merged.count; i++) {
        SDL_Rect r = irect_to_sdl(frect_to_int(*static_cast<const frect *>(vec_rec(&drect_merged, i, sizeof(frect)))));
        vec_push_rec(out, &r, sizeof r);
    }

    for (uint32_t i = 0; i < cols * rows; i++) {
        drect_cell *cell = &drect_state.cells[i];
        cell->previous.count = 0;
        vec_reserve_rec(&cell->previous, cell->current.count, sizeof(draw_cmd));
        for (uint32_t k = 0; k < cell->current.count; k++) {
            vec_push_rec(&cell->previous, vec_at<draw_cmd>(&cell->current, k), sizeof(draw_cmd));
        }
    }
}
