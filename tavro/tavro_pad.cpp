// Pad play on the game screen through the keys of keyboard play, the player's pad mappings, the
// pad's buttons as a pause screen takes them, and the prompts that name the device in use. The
// engine (kfx_pad) turns a pad's buttons, d-pad and stick into pad actions with key-like repeats;
// this module gives them their meaning here.
#include "tavro_pad.h"

#include <SDL2/SDL_keycode.h>

#include <cctype>
#include <cstring>
#include <string>

#include "kfx_draw.h"
#include "kfx_draw_nodes.h"
#include "kfx_game_methods.h"
#include "kfx_lang.h"
#include "kfx_mem.h"
#include "kfx_node.h"
#include "kfx_pad.h"
#include "kfx_sched.h"
#include "kfx_text.h"
#include "tavro.h"
#include "tavro_files.h"

void tavro_pad_load_mappings() {
    char *path = tavro_file_path(TAVRO_PAD_MAPPINGS_FILE);
    pad_add_mappings_file(path);
    mem_free(path);
}

int tavro_pad_key(const SDL_Event *event) {
    switch (pad_action_of(event)) {
    case PAD_UP: return SDLK_UP;
    case PAD_DOWN: return SDLK_DOWN;
    case PAD_LEFT: return SDLK_LEFT;
    case PAD_RIGHT: return SDLK_RIGHT;
    case PAD_SOUTH: return SDLK_RETURN;
    case PAD_EAST: return SDLK_ESCAPE;
    case PAD_NORTH: return SDLK_h;
    case PAD_START: return SDLK_p;
    default: return 0;
    }
}

bool tavro_pad_lost(const SDL_Event *event) { return pad_action_of(event) == PAD_LOST; }

bool tavro_pad_button(const SDL_Event *event) {
    int action = pad_action_of(event);
    return action >= PAD_SOUTH && action <= PAD_BACK;
}

// ---------------------------------------------------------------------------------------------
// Prompts

namespace {

// What a prompt says to a player who used the mouse, the keys or a pad last.
const char *prompt_words(int prompt, int device) {
    switch (prompt) {
    case TAVRO_PROMPT_INTRO:
        switch (device) {
        case KFX_DEVICE_KEYS: return C_("prompt", "Press any key to play");
        case KFX_DEVICE_PAD: return C_("prompt", "Press any button to play");
        default: return C_("prompt", "Click to play");
        }
    case TAVRO_PROMPT_PAUSE:
        switch (device) {
        case KFX_DEVICE_KEYS: return C_("prompt", "Press any key to go on");
        case KFX_DEVICE_PAD: return C_("prompt", "Press any button to go on");
        default: return C_("prompt", "Click to go on");
        }
    default: return nullptr;
    }
}

const char *prompt_node(int prompt) { return prompt == TAVRO_PROMPT_INTRO ? "%Intro-Prompt" : "%Pause-Prompt"; }

}  // namespace

void tavro_pad_show_prompt(int prompt) {
    const char *words = prompt_words(prompt, kfx_last_device());
    if (!words || !kfx_methods->find_movie(prompt_node(prompt))) return;
    kfx_node *line = tavro_instance(prompt_node(prompt));   // the shared instance every showing draws
    if (line->text && std::strcmp(line->text, words) == 0) return;
    text_set(line, words);
    // The new glyphs take their places now: the pause cover's line changes while the game sleeps.
    nodes_start_all(&line->children, tavro_real_clock());
}

// ---------------------------------------------------------------------------------------------
// Letter picker

namespace {

// What a name field takes from the keys, in the order up steps through it.
constexpr const char PICKER_CHARS[] = "abcdefghijklmnopqrstuvwxyz0123456789 ";
constexpr int PICKER_COUNT = sizeof PICKER_CHARS - 1;
constexpr char PICKER_NEW = 'a';

// The picker's line: view pixels of its centre, the 8-pixel characters' pitch, its colours and
// depths (in front of the focus outline).
constexpr float LINE_Y = 586.0f;
constexpr float CHAR_PITCH = 8.0f;
constexpr float LINE_PAD = 6.0f;
constexpr uint32_t LINE_BACK = 0x101828FFu, LINE_TEXT = 0xFFFFFFFFu, LINE_PICKED = 0xFFD54AFFu;
constexpr int16_t LINE_BACK_DEPTH = -29400, LINE_TEXT_DEPTH = -29500;
constexpr float LINE_BACK_ALPHA = 0.85f;
constexpr const char *LINE_GAP = "   ";
// TRANSLATORS: the pad's buttons while it types a name, on one line of small fixed-width letters
// under the name; keep it about as short. X, A and B are the buttons' own letters.
constexpr const char *LINE_HELP = N_("D-pad: letter   X: delete   A: OK   B: back");

struct picker_state {
    const kfx_node *field = nullptr;   // compared only: a field the picker has not seen restarts it
    int at = 0;                        // the character picked
};
picker_state picker;

int field_len(const kfx_node *field) { return field->text ? static_cast<int>(std::strlen(field->text)) : 0; }

// The picker on this field, standing on one of its letters (or at 0 in an empty field).
int picked_at(const kfx_node *field) {
    int len = field_len(field);
    if (picker.field != field) picker = {field, len - 1};
    if (picker.at > len - 1) picker.at = len - 1;
    if (picker.at < 0) picker.at = 0;
    return picker.at;
}

// The field shows the text with its cursor on the picked letter (the cursor counts the laid-out
// glyphs, which leave spaces out).
void show(kfx_node *field, const std::string &text) {
    text_set(field, text.c_str());
    int glyph = 0;
    for (int i = 0; i < picker.at && i < static_cast<int>(text.size()); i++)
        if (text[static_cast<size_t>(i)] != ' ') glyph++;
    field->caret = glyph;
    text_layout(field);
}

// The character after (step 1) or before (step -1) c in the picker's order; one it does not hold
// (a capital of a name given before) steps from its lower case, anything else from before the first.
char stepped(char c, int step) {
    const char *p = std::strchr(PICKER_CHARS, std::tolower(static_cast<unsigned char>(c)));
    int index = c && p ? static_cast<int>(p - PICKER_CHARS) : (step > 0 ? -1 : 0);
    return PICKER_CHARS[(index + step + PICKER_COUNT) % PICKER_COUNT];
}

}  // namespace

bool tavro_pad_pick(const SDL_Event *event, kfx_node *field, int limit) {
    int action = pad_action_of(event);
    if (!field || (action != PAD_UP && action != PAD_DOWN && action != PAD_LEFT && action != PAD_RIGHT &&
                   action != PAD_WEST))
        return false;
    int at = picked_at(field);
    std::string text = field->text ? field->text : "";
    int len = static_cast<int>(text.size());
    switch (action) {
    case PAD_UP:
    case PAD_DOWN:
        if (len == 0)
            text.push_back(PICKER_NEW);
        else
            text[static_cast<size_t>(at)] = stepped(text[static_cast<size_t>(at)], action == PAD_UP ? 1 : -1);
        break;
    case PAD_RIGHT:
        if (at + 1 < len) {
            picker.at = at + 1;
        } else if (len < limit) {
            text.push_back(PICKER_NEW);
            picker.at = len;
        }
        break;
    case PAD_LEFT:
        if (at > 0) picker.at = at - 1;
        break;
    case PAD_WEST:
        if (len > 0) text.erase(static_cast<size_t>(at), 1);
        if (picker.at >= static_cast<int>(text.size())) picker.at = static_cast<int>(text.size()) - 1;
        if (picker.at < 0) picker.at = 0;
        break;
    default: break;
    }
    show(field, text);
    return true;
}

namespace {

// The buttons' line in the game's own face, which draws every language's letters; kept for the
// program's run (none when the movies have no such line: then the system font draws its ASCII).
kfx_node *help_line() {
    static kfx_node *line = nullptr;
    if (!line && kfx_methods->find_movie("Pad-Picker-Help")) {
        line = tavro_instance("Pad-Picker-Help");
        node_start(line, tavro_real_clock());
    }
    return line;
}

// The line's face draws every letter 10 pixels on from the last.
constexpr float HELP_ADVANCE = 10.0f;

}  // namespace

void tavro_pad_picker_draw(const kfx_node *field, draw_target *target) {
    if (!field || kfx_last_device() != KFX_DEVICE_PAD) return;
    int at = picked_at(field);
    std::string name = field->text ? field->text : "";
    bool bracket = !name.empty();
    if (bracket) {
        name.insert(static_cast<size_t>(at) + 1, "]");
        name.insert(static_cast<size_t>(at), "[");
    }
    name += LINE_GAP;
    const char *help = _(LINE_HELP);
    kfx_node *line = help_line();
    // Without the line's face, the system font draws the help after the name (ASCII only).
    if (!line) name += help;
    const float name_width = CHAR_PITCH * static_cast<float>(name.size());
    const float help_width = line ? HELP_ADVANCE * static_cast<float>(text_char_count(help, static_cast<int32_t>(std::strlen(help)))) : 0.0f;
    const float width = name_width + help_width;
    float x0 = draw_screen_x(400.0f) - width / 2, y = draw_screen_y(LINE_Y);
    draw_fill(x0 - LINE_PAD, y - HELP_ADVANCE, width + 2 * LINE_PAD, 2 * HELP_ADVANCE, target, LINE_BACK,
              LINE_BACK_DEPTH, LINE_BACK_ALPHA, 0, 0);
    for (size_t i = 0; i < name.size(); i++) {
        bool picked = bracket && i >= static_cast<size_t>(at) && i <= static_cast<size_t>(at) + 2;
        draw_char(static_cast<uint8_t>(name[i]), x0 + CHAR_PITCH * (static_cast<float>(i) + 0.5f), y, target,
                  picked ? LINE_PICKED : LINE_TEXT, LINE_TEXT_DEPTH, 1.0f);
    }
    if (!line) return;
    if (!line->text || std::strcmp(line->text, help) != 0) {
        text_set(line, help);
        nodes_start_all(&line->children, tavro_real_clock());   // the new glyphs take their places
    }
    // The line's words are centred in its box: its centre goes right of the name.
    const fpoint centre{400.0f - width / 2 + name_width + help_width / 2, LINE_Y};
    line->motion.start_pos = line->motion.pos = centre;
    node_draw(line, target);
}
