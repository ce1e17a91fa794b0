// rules_board: the match rule, the deal without ready-made runs, and the move search that decides when
// a game is over and what a hint shows. The search tries the lines in a fixed order and draws nothing:
// whether some twist makes a run does not depend on the order it is looked for in.
#include <cstring>

#include "rules_internal.h"

namespace {

using board = int8_t[RULES_N][RULES_N];

int run_length(const board colour, int x, int y, bool horizontal) {
    const int c = colour[x][y];
    if (c < 1 || c > RULES_COLOURS) return 1;
    const int dx = horizontal ? 1 : 0, dy = horizontal ? 0 : 1;
    int run = 1;
    for (int k = 1; rules_on_board(x - k * dx, y - k * dy) && colour[x - k * dx][y - k * dy] == c; k++) run++;
    for (int k = 1; rules_on_board(x + k * dx, y + k * dy) && colour[x + k * dx][y + k * dy] == c; k++) run++;
    return run;
}

bool is_colour(int c) { return c >= 1 && c <= RULES_COLOURS; }

// A line of the board, a row or a column, with two empty cells beyond each end: cell i of the line is
// strip[i + EDGE], so the two neighbours on each side of any cell are read without a bounds check.
constexpr int EDGE = 2;
using strip = int8_t[RULES_N + 2 * EDGE];

void read_line(const board colour, bool row, int line, strip out) {
    std::memset(out, 0, sizeof(strip));
    for (int i = 0; i < RULES_N; i++) out[i + EDGE] = row ? colour[i][line] : colour[line][i];
}

// The colours that would put cell i of the line in a run of 3 along it, the other cells as they stand:
// bit c for colour c. A tile on each side, or two on one side, of one colour ask for that colour.
uint8_t wanted_colours(const strip line, int i) {
    const int8_t *at = line + i + EDGE;
    uint8_t wanted = 0;
    auto pair = [&](int c, int d) {
        if (c == d && is_colour(c)) wanted |= static_cast<uint8_t>(1u << c);
    };
    pair(at[-1], at[1]);
    pair(at[-2], at[-1]);
    pair(at[1], at[2]);
    return wanted;
}

bool wants(uint8_t colours, int c) { return is_colour(c) && ((colours >> c) & 1u) != 0; }

// The board with two empty cells beyond each edge, cell (x, y) at [(x + EDGE) * PAD + y + EDGE], read
// by the move search: the two neighbours on each side of any cell are read without a bounds check.
constexpr int PAD = RULES_N + 2 * EDGE;
struct padded_board {
    int8_t c[PAD * PAD];
};

void pad(const board colour, padded_board *p) {
    std::memset(p, 0, sizeof *p);
    for (int x = 0; x < RULES_N; x++) std::memcpy(&p->c[(x + EDGE) * PAD + EDGE], colour[x], RULES_N);
}

// Bit c when two cells hold the same colour c.
inline uint8_t pair_bit(int c, int d) { return c == d && is_colour(c) ? static_cast<uint8_t>(1u << c) : 0; }

// The colours that would put (x, y) in a run of 3 along its row (or column), the other cells as
// they stand: what wanted_colours answers for that line at that cell.
inline uint8_t wanted_at(const padded_board &p, int x, int y, bool along_row) {
    const int8_t *at = &p.c[(x + EDGE) * PAD + y + EDGE];
    const int step = along_row ? PAD : 1;
    const int l2 = at[-2 * step], l1 = at[-step], r1 = at[step], r2 = at[2 * step];
    return pair_bit(l1, r1) | pair_bit(l2, l1) | pair_bit(r1, r2);
}

int8_t &line_colour(board colour, bool row, int line, int i) { return row ? colour[i][line] : colour[line][i]; }

// Steps every tile of the line one place forward or back; an empty cell stays empty.
void step_line(board colour, bool row, int line, bool forward) {
    for (int i = 0; i < RULES_N; i++) {
        int8_t &c = line_colour(colour, row, line, i);
        if (is_colour(c)) c = rules_step_colour(c, forward ? 1 : -1);
    }
}

// Whether twisting the line (forward first, then back) makes a run; the first matching cell's move
// flags when given. The twist steps every tile of the line alike (an empty cell stays empty), so the
// runs along the line stay as they are; across it, each tile's new colour meets the untouched tiles
// beside it. So the colours each cell of the line wants, along it and across it on the board as it
// stands, answer for both twists without twisting a copy; only the lines looked at are read, and
// the search mostly stops at one of the first.
bool line_move(const board colour, const padded_board &p, bool row, int line, uint16_t *flags) {
    uint8_t along[RULES_N], across[RULES_N];
    for (bool forward : {true, false})
        for (int i = 0; i < RULES_N; i++) {
            const int x = row ? i : line, y = row ? line : i;
            // The forward pass reads the wants; the way back, which comes only when the forward
            // pass found nothing, reuses them.
            if (forward) {
                along[i] = wanted_at(p, x, y, row);
                across[i] = wanted_at(p, x, y, !row);
            }
            const int c = colour[x][y];
            const int twisted = is_colour(c) ? rules_step_colour(c, forward ? 1 : -1) : c;
            if (!wants(along[i], c) && !wants(across[i], twisted)) continue;
            if (flags) *flags = static_cast<uint16_t>((row ? RULES_MOVE_ROW : 0) | (forward ? RULES_MOVE_FORWARD : 0) | (x << 4) | y);
            return true;
        }
    return false;
}

void push_run(uint8_t cells[16], int *count, int x, int y) {
    if (*count < 16) cells[(*count)++] = static_cast<uint8_t>((x << 4) | y);
}

}  // namespace

bool rules_match_at(const int8_t colour[RULES_BOARD][RULES_BOARD], int x, int y) {
    if (!rules_on_board(x, y)) return false;
    strip row, column;
    read_line(colour, true, y, row);
    read_line(colour, false, x, column);
    const int c = colour[x][y];
    return wants(wanted_colours(row, x), c) || wants(wanted_colours(column, y), c);
}

// Runs of three, eight cells at a time: a column of the board ([x][0..7]) is one 64-bit word, byte y
// the cell of row y. A horizontal run compares three neighbouring columns byte by byte; a vertical one
// compares a column with itself shifted by one and two rows.
namespace {

uint64_t column_word(const int8_t column[RULES_N]) {
    uint64_t v = 0;
    for (int y = 0; y < RULES_N; y++) v |= static_cast<uint64_t>(static_cast<uint8_t>(column[y])) << (8 * y);
    return v;
}

// 0x80 in every byte of v that is 0, else 0 (no carry crosses a byte).
uint64_t zero_bytes(uint64_t v) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & LOW7) + LOW7) | v | LOW7);
}

// 0x80 in every byte that holds a colour, 1..RULES_COLOURS.
uint64_t colour_bytes(uint64_t v) { return zero_bytes(v & 0xF8F8F8F8F8F8F8F8ull) & ~zero_bytes(v); }

// 0x80 in every byte where a and b are equal.
uint64_t equal_bytes(uint64_t a, uint64_t b) { return zero_bytes(a ^ b); }

// The first cells of the runs starting in column x: vertical runs of the column, horizontal runs of
// columns x, x + 1, x + 2 (0x80 in the byte of the first cell's row).
uint64_t vertical_starts(const uint64_t col[RULES_N], int x) {
    const uint64_t v = col[x];
    const uint64_t next = equal_bytes(v, v >> 8);   // byte y: rows y and y + 1 agree
    return next & (next >> 8) & colour_bytes(v) & 0x0000808080808080ull;
}

uint64_t horizontal_starts(const uint64_t col[RULES_N], int x) {
    if (x + 2 >= RULES_N) return 0;
    return equal_bytes(col[x], col[x + 1]) & equal_bytes(col[x + 1], col[x + 2]) & colour_bytes(col[x]);
}

void read_columns(const int8_t colour[RULES_BOARD][RULES_BOARD], uint64_t col[RULES_N]) {
    for (int x = 0; x < RULES_N; x++) col[x] = column_word(colour[x]);
}

}  // namespace

// Some cell matches exactly when three equal colours stand side by side in a row or a column.
bool rules_board_has_match(const int8_t colour[RULES_BOARD][RULES_BOARD]) {
    uint64_t col[RULES_N];
    read_columns(colour, col);
    for (int x = 0; x < RULES_N; x++)
        if (vertical_starts(col, x) | horizontal_starts(col, x)) return true;
    return false;
}

bool rules_mark_matches(const int8_t colour[RULES_BOARD][RULES_BOARD], uint8_t matched[RULES_BOARD][RULES_BOARD]) {
    uint64_t col[RULES_N], marks[RULES_N] = {};
    read_columns(colour, col);
    for (int x = 0; x < RULES_N; x++) {
        const uint64_t v = vertical_starts(col, x), h = horizontal_starts(col, x);
        marks[x] |= v | v << 8 | v << 16 | h;
        if (h) {
            marks[x + 1] |= h;
            marks[x + 2] |= h;
        }
    }
    bool any = false;
    for (int x = 0; x < RULES_N; x++) {
        for (int y = 0; y < RULES_N; y++) matched[x][y] = static_cast<uint8_t>((marks[x] >> (8 * y + 7)) & 1u);
        any |= marks[x] != 0;
    }
    return any;
}

bool rules_line_move(const int8_t colour[RULES_BOARD][RULES_BOARD], bool row, int line, uint16_t *flags) {
    if (line < 0 || line >= RULES_N) return false;
    padded_board p;
    pad(colour, &p);
    return line_move(colour, p, row, line, flags);
}

bool rules_find_move(const int8_t colour[RULES_BOARD][RULES_BOARD], uint16_t *flags) {
    padded_board p;
    pad(colour, &p);
    for (bool row : {true, false})
        for (int line = 0; line < RULES_N; line++)
            if (line_move(colour, p, row, line, flags)) return true;
    return false;
}

int rules_hint_cells(const int8_t colour[RULES_BOARD][RULES_BOARD], uint16_t flags, uint8_t cells[16]) {
    const int x = (flags >> 4) & 0xF, y = flags & 0xF;
    if (!rules_on_board(x, y)) return 0;
    const bool row = (flags & RULES_MOVE_ROW) != 0;
    board twisted;
    std::memcpy(twisted, colour, sizeof twisted);
    step_line(twisted, row, row ? y : x, (flags & RULES_MOVE_FORWARD) != 0);
    const int c = twisted[x][y];
    int count = 0;
    if (run_length(twisted, x, y, true) >= 3) {
        int first = x;
        while (first > 0 && twisted[first - 1][y] == c) first--;
        for (int i = first; i < RULES_N && twisted[i][y] == c; i++) push_run(cells, &count, i, y);
    }
    if (run_length(twisted, x, y, false) >= 3) {
        int first = y;
        while (first > 0 && twisted[x][first - 1] == c) first--;
        for (int i = first; i < RULES_N && twisted[x][i] == c; i++) push_run(cells, &count, x, i);
    }
    return count;
}

// Row by row, each cell takes the first colour of a list that makes no run with the cells dealt before
// it (the rest are still empty). The list is shuffled again for every cell and never reset: each place
// from the first to the last swaps with a place drawn from the whole list.
void rules_deal(rules_state *s, rules_rng *rng) {
    int8_t list[RULES_COLOURS] = {1, 2, 3, 4, 5, 6, 7};
    std::memset(s->colour, 0, sizeof s->colour);
    for (int y = 0; y < RULES_N; y++)
        for (int x = 0; x < RULES_N; x++) {
            for (int i = 0; i < RULES_COLOURS; i++) {
                const uint32_t j = rules_rng_below(rng, RULES_COLOURS);
                const int8_t kept = list[i];
                list[i] = list[j];
                list[j] = kept;
            }
            for (int8_t c : list) {
                s->colour[x][y] = c;
                if (!rules_match_at(s->colour, x, y)) break;
            }
        }
}
