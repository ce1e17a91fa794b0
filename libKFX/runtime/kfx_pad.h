// kfx_pad: gamepads through SDL's game-controller API, and which device the player used last.
// Pads come and go at any time and are known by their instance id; their buttons, d-pad and left
// stick become pad actions, events of the engine's own type that the screens read as they read keys.
#pragma once
#include <cstdint>

union SDL_Event;

// What a pad did, as the screens see it. The four directions come from the d-pad or the left stick
// and repeat while held, as a held key does; the buttons are named by their place on the pad (south
// is A on most pads). PAD_LOST: the pad last used was detached; it goes to the top screen, and when
// the bottom screen was covered then (by a panel or another layer) that screen is told once it is
// uncovered (the game under a dialog or a passing animation hears it when it is back), unless the
// player goes on by a key, a click or a pad first.
enum pad_action : int {
    PAD_NONE = 0,
    PAD_UP,
    PAD_DOWN,
    PAD_LEFT,
    PAD_RIGHT,
    PAD_SOUTH,
    PAD_EAST,
    PAD_WEST,
    PAD_NORTH,
    PAD_START,
    PAD_BACK,
    PAD_LOST,
};

// The left stick counts as pushed past half its travel and as let go below a third of it, so a worn
// stick resting off centre does nothing and one held near the edge of the dead zone does not flicker.
constexpr int16_t PAD_STICK_PRESS = 16384;
constexpr int16_t PAD_STICK_RELEASE = 10923;
// A held direction repeats after this delay and then at this interval, like a held key.
constexpr uint32_t PAD_REPEAT_DELAY_MS = 400;
constexpr uint32_t PAD_REPEAT_MS = 100;

// Starts SDL's game-controller subsystem (after SDL_Init); the pads already attached then arrive
// as attach events. Mappings come from SDL's own database and from SDL_GAMECONTROLLERCONFIG, which
// SDL reads itself. Returns 0 when the subsystem cannot start (the game then plays without pads).
int pad_init();
// Closes every open pad and the subsystem (the shutdown, and tests).
void pad_shutdown();
// Adds the mappings of a gamecontrollerdb.txt file when the file exists, and opens the attached
// joysticks it makes known as pads. Returns the number of mappings added (0 for no file, -1 for a
// file SDL could not read).
int pad_add_mappings_file(const char *path);

// The engine's intake of SDL's controller events: attaches, detaches, buttons and axes update the
// pads, and the pad actions they make go to the screens at once (the loop's event pass). Returns 0
// for the events it takes (they go no further), 1 for every other event.
int pad_handle_event(const SDL_Event *event);
// Once a pass: hands on the repeat of a held direction when it is due (real-clock milliseconds),
// and a lost pad to the bottom screen once nothing covers it.
void pad_step(uint32_t now);

// The pad action an event carries; PAD_NONE for every other event (and a null one).
int pad_action_of(const SDL_Event *event);
// Whether a pad action is the repeat of a held direction.
int pad_action_repeated(const SDL_Event *event);

// The pads open now, and the instance id of the one last used (-1 when none is).
int pad_count();
int32_t pad_active();

// The device the player used last, for prompts that name keys or buttons.
enum kfx_input_device : int { KFX_DEVICE_MOUSE = 0, KFX_DEVICE_KEYS, KFX_DEVICE_PAD };
int kfx_last_device();
// The event intake notes every mouse motion or button, key press and pad action.
void kfx_note_device(const SDL_Event *event);
// Sets the device used last without an event: for drawing a movie as a player with that device
// sees it (kfx-view --device). Anything but a device's number is left alone.
void kfx_set_last_device(int device);
