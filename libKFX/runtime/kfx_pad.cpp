// Gamepads: the pads open now (by instance id), the d-pad and left stick turned into directions
// that repeat while held, the buttons into pad actions handed to the screens as events of the
// engine's own type, and the device the player used last.
#include "kfx_pad.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_layers.h"

namespace {

// More pads than this at once are left closed; one player needs one.
constexpr int MAX_PADS = 8;

struct open_pad {
    int32_t id;
    SDL_GameController *controller;
    int lx, ly;      // the left stick's last values
    int stick_dir;   // the direction the stick holds, PAD_NONE in its dead zone
};
open_pad pads[MAX_PADS];
int pad_total = 0;
int32_t active_pad = -1;

// The direction held now, from which pad and source, and when it next repeats.
enum held_source { FROM_DPAD, FROM_STICK };
struct held_direction {
    int action = PAD_NONE;
    int32_t pad = -1;
    held_source source = FROM_DPAD;
    uint32_t next_at = 0;
};
held_direction held;

int last_device = KFX_DEVICE_MOUSE;

// The pad in use went while something covered the bottom screen (a panel, or another layer over it):
// its id until that screen is uncovered and hears of it, -1 otherwise. A key, a click or a pad's
// action in between forgets it: the player has gone on without that pad.
int32_t lost_unheard = -1;

bool bottom_screen_covered() { return layer_stack.count > 1 || layer_has_panel(); }

// SDL hands out user event numbers once per process; the pads take one for their actions.
uint32_t action_event_type() {
    static uint32_t type = SDL_RegisterEvents(1);
    return type == static_cast<uint32_t>(-1) ? 0 : type;
}

// An action goes to the screens at once, as the loop hands on an event it took: through SDL's queue
// it would wait for the next pass, behind the poll's end-of-cycle mark.
void hand_on(int action, int32_t pad, bool repeat) {
    uint32_t type = action_event_type();
    if (!type) return;
    SDL_Event e{};
    e.type = type;
    e.user.timestamp = SDL_GetTicks();
    e.user.code = action;
    e.user.data1 = reinterpret_cast<void *>(static_cast<intptr_t>(pad));
    e.user.data2 = reinterpret_cast<void *>(static_cast<intptr_t>(repeat ? 1 : 0));
    kfx_note_device(&e);
    if (kfx_frame_passes.event_pass) kfx_frame_passes.event_pass(&e);
    kfx_tick();
}

open_pad *find_pad(int32_t id) {
    for (int i = 0; i < pad_total; i++)
        if (pads[i].id == id) return &pads[i];
    return nullptr;
}

// A joystick SDL knows a mapping for is opened as a pad, once.
void open_device(int index) {
    if (!SDL_IsGameController(index)) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (id < 0 || find_pad(id) || pad_total == MAX_PADS) return;
    SDL_GameController *controller = SDL_GameControllerOpen(index);
    if (!controller) {
        KFX_WARN("Could not open the pad \"%s\": %s", SDL_GameControllerNameForIndex(index), SDL_GetError());
        return;
    }
    pads[pad_total++] = {id, controller, 0, 0, PAD_NONE};
}

// A detached pad is closed; when it was the one in use the screens hear that it is gone.
void close_pad(int32_t id) {
    open_pad *p = find_pad(id);
    if (!p) return;
    SDL_GameControllerClose(p->controller);
    *p = pads[--pad_total];
    if (held.pad == id) held = held_direction{};
    if (active_pad == id) {
        active_pad = -1;
        if (bottom_screen_covered()) lost_unheard = id;
        hand_on(PAD_LOST, id, false);
    }
}

int button_action(uint8_t button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PAD_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PAD_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PAD_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PAD_RIGHT;
    case SDL_CONTROLLER_BUTTON_A: return PAD_SOUTH;
    case SDL_CONTROLLER_BUTTON_B: return PAD_EAST;
    case SDL_CONTROLLER_BUTTON_X: return PAD_WEST;
    case SDL_CONTROLLER_BUTTON_Y: return PAD_NORTH;
    case SDL_CONTROLLER_BUTTON_START: return PAD_START;
    case SDL_CONTROLLER_BUTTON_BACK: return PAD_BACK;
    default: return PAD_NONE;
    }
}

bool is_direction(int action) { return action >= PAD_UP && action <= PAD_RIGHT; }

void press_direction(int action, int32_t pad, held_source source) {
    hand_on(action, pad, false);
    held = {action, pad, source, kfx_game.real_clock.now + PAD_REPEAT_DELAY_MS};
}

void let_go(int action, int32_t pad, held_source source) {
    if (held.action == action && held.pad == pad && held.source == source) held = held_direction{};
}

void button_event(const SDL_ControllerButtonEvent &b) {
    int action = button_action(b.button);
    if (action == PAD_NONE || !find_pad(b.which)) return;
    if (b.type == SDL_CONTROLLERBUTTONUP) {
        if (is_direction(action)) let_go(action, b.which, FROM_DPAD);
        return;
    }
    active_pad = b.which;
    if (is_direction(action)) press_direction(action, b.which, FROM_DPAD);
    else hand_on(action, b.which, false);
}

// The stick's direction: its longer axis once past the press threshold; a direction held keeps
// on while its own axis stays past the release threshold that way. The axes arrive one event at a
// time, so a stick let go from a diagonal passes through one axis alone: that is no new press
// unless it reaches the press threshold. SDL's y axis grows downwards.
int stick_direction(const open_pad &p) {
    int ax = std::abs(p.lx), ay = std::abs(p.ly);
    if (ax >= ay && ax >= PAD_STICK_PRESS) return p.lx < 0 ? PAD_LEFT : PAD_RIGHT;
    if (ay > ax && ay >= PAD_STICK_PRESS) return p.ly < 0 ? PAD_UP : PAD_DOWN;
    switch (p.stick_dir) {
    case PAD_LEFT: return p.lx <= -PAD_STICK_RELEASE ? PAD_LEFT : PAD_NONE;
    case PAD_RIGHT: return p.lx >= PAD_STICK_RELEASE ? PAD_RIGHT : PAD_NONE;
    case PAD_UP: return p.ly <= -PAD_STICK_RELEASE ? PAD_UP : PAD_NONE;
    case PAD_DOWN: return p.ly >= PAD_STICK_RELEASE ? PAD_DOWN : PAD_NONE;
    default: return PAD_NONE;
    }
}

void axis_event(const SDL_ControllerAxisEvent &a) {
    open_pad *p = find_pad(a.which);
    if (!p) return;
    if (a.axis == SDL_CONTROLLER_AXIS_LEFTX) p->lx = a.value;
    else if (a.axis == SDL_CONTROLLER_AXIS_LEFTY) p->ly = a.value;
    else return;
    int dir = stick_direction(*p);
    if (dir == p->stick_dir) return;
    let_go(p->stick_dir, p->id, FROM_STICK);
    p->stick_dir = dir;
    if (dir == PAD_NONE) return;
    active_pad = p->id;
    press_direction(dir, p->id, FROM_STICK);
}

}  // namespace

int pad_init() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return 1;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        KFX_WARN("Gamepads are not available: %s", SDL_GetError());
        return 0;
    }
    action_event_type();
    return 1;
}

void pad_shutdown() {
    while (pad_total) {
        SDL_GameControllerClose(pads[pad_total - 1].controller);
        pad_total--;
    }
    active_pad = -1;
    lost_unheard = -1;
    held = held_direction{};
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int pad_add_mappings_file(const char *path) {
    SDL_RWops *file = path ? SDL_RWFromFile(path, "rb") : nullptr;
    if (!file) return 0;
    int added = SDL_GameControllerAddMappingsFromRW(file, 1);
    if (added < 0) KFX_WARN("Could not read the pad mappings in \"%s\": %s", path, SDL_GetError());
    // A pad attached before its mapping was known was no pad to SDL then: it is opened now.
    for (int i = 0; i < SDL_NumJoysticks(); i++) open_device(i);
    return added;
}

int pad_handle_event(const SDL_Event *e) {
    switch (e->type) {
    // A joystick's own attach and detach go on to the screens as before; the pad's are taken here.
    case SDL_JOYDEVICEADDED: open_device(e->jdevice.which); return 1;
    case SDL_JOYDEVICEREMOVED: close_pad(e->jdevice.which); return 1;
    case SDL_CONTROLLERDEVICEADDED: open_device(e->cdevice.which); return 0;
    case SDL_CONTROLLERDEVICEREMOVED: close_pad(e->cdevice.which); return 0;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: button_event(e->cbutton); return 0;
    case SDL_CONTROLLERAXISMOTION: axis_event(e->caxis); return 0;
    case SDL_CONTROLLERDEVICEREMAPPED: return 0;
    default: return 1;
    }
}

void pad_step(uint32_t now) {
    if (lost_unheard >= 0 && !bottom_screen_covered()) {
        int32_t id = lost_unheard;
        lost_unheard = -1;
        hand_on(PAD_LOST, id, false);
    }
    if (held.action == PAD_NONE || static_cast<int32_t>(now - held.next_at) < 0) return;
    hand_on(held.action, held.pad, true);
    held.next_at = now + PAD_REPEAT_MS;
}

int pad_action_of(const SDL_Event *e) {
    uint32_t type = action_event_type();
    return e && type && e->type == type ? e->user.code : PAD_NONE;
}

int pad_action_repeated(const SDL_Event *e) {
    return pad_action_of(e) != PAD_NONE && e->user.data2 != nullptr;
}

int pad_count() { return pad_total; }

int32_t pad_active() { return active_pad; }

int kfx_last_device() { return last_device; }

void kfx_set_last_device(int device) {
    if (device >= KFX_DEVICE_MOUSE && device <= KFX_DEVICE_PAD) last_device = device;
}

void kfx_note_device(const SDL_Event *e) {
    switch (e->type) {
    case SDL_MOUSEMOTION: last_device = KFX_DEVICE_MOUSE; break;
    case SDL_MOUSEBUTTONDOWN:
        last_device = KFX_DEVICE_MOUSE;
        lost_unheard = -1;
        break;
    case SDL_KEYDOWN:
        last_device = KFX_DEVICE_KEYS;
        lost_unheard = -1;
        break;
    default:
        if (int action = pad_action_of(e); action != PAD_NONE && action != PAD_LOST) {
            last_device = KFX_DEVICE_PAD;
            lost_unheard = -1;
        }
        break;
    }
}
