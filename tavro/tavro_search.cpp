// The move search: tries every row and column twist in both directions, in a shuffled order, and
// reports the first one that makes a run. It decides when the game is over and feeds the hints.
#include "tavro.h"

#include "kfx/kfx.h"

namespace {

constexpr int N = TAVRO_BOARD_SIZE;

int8_t &line_colour(bool row, int line, int i) { return row ? tavro_board[i][line].colour : tavro_board[line][i].colour; }

void push_cell(vec *cells, int x, int y) {
    uint16_t entry = static_cast<uint16_t>((x << 4) | y);
    vec_push_rec(cells, &entry, sizeof entry);
}

// The cells of the runs of three or more through (x, y): the horizontal run, then the vertical.
void collect_runs(vec *cells, int x, int y) {
    int c = tavro_board[x][y].colour;
    if (tavro_run_length(x, y, true) >= 3) {
        int first = x;
        while (first > 0 && tavro_board[first - 1][y].colour == c) first--;
        for (int i = first; i < N && tavro_board[i][y].colour == c; i++) push_cell(cells, i, y);
    }
    if (tavro_run_length(x, y, false) >= 3) {
        int first = y;
        while (first > 0 && tavro_board[x][first - 1].colour == c) first--;
        for (int i = first; i < N && tavro_board[x][i].colour == c; i++) push_cell(cells, x, i);
    }
}

// Steps the line's colours one place forward or back; colour 0 (no tile) stays as it is.
void step_line(bool row, int line, const int8_t saved[N], bool forward) {
    for (int i = 0; i < N; i++) {
        int c = saved[i];
        if (c >= 1 && c <= TAVRO_COLOURS) line_colour(row, line, i) = static_cast<int8_t>(forward ? c % 7 + 1 : (c + 5) % 7 + 1);
    }
}

bool try_line(bool row, int line, vec *hint_cells, uint16_t *move_flags) {
    int8_t saved[N];
    for (int i = 0; i < N; i++) saved[i] = line_colour(row, line, i);
    bool found = false;
    for (int pass = 0; pass < 2 && !found; pass++) {
        bool forward = pass == 0;
        step_line(row, line, saved, forward);
        for (int i = 0; i < N; i++) {
            int x = row ? i : line, y = row ? line : i;
            if (!tavro_match_at(x, y)) continue;
            if (move_flags)
                *move_flags = static_cast<uint16_t>((row ? TAVRO_MOVE_ROW : 0) | (forward ? TAVRO_MOVE_FORWARD : 0) |
                                                    (x << 4) | y);
            if (hint_cells) collect_runs(hint_cells, x, y);
            found = true;
            break;
        }
    }
    for (int i = 0; i < N; i++) line_colour(row, line, i) = saved[i];
    return found;
}

}  // namespace

bool tavro_find_move(vec *hint_cells, uint16_t *move_flags) {
    if (hint_cells) hint_cells->count = 0;
    uint8_t order[N] = {0, 1, 2, 3, 4, 5, 6, 7};
    rand_shuffle_bytes(order, N);
    bool columns_first = rand_float(1.0f) > 0.5f;
    for (int kind = 0; kind < 2; kind++) {
        bool row = columns_first ? kind == 1 : kind == 0;
        for (uint8_t line : order)
            if (try_line(row, line, hint_cells, move_flags)) return true;
    }
    return false;
}
