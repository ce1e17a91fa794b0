// Pad play: a pad's actions on the game screen stand for the keys of keyboard play (tavro_keys), so
// a twist by pad scores, plays and fails exactly as one by keys or by a drag; the pad mappings in
// the player's data folder; a pad button that resumes from the pause screen; the prompts that name
// the device in use; and the letter picker with which a pad types a name.
#pragma once

union SDL_Event;
struct kfx_node;
struct draw_target;

// The player's own mappings: gamecontrollerdb.txt in the game's data folder, when it is there.
constexpr const char *TAVRO_PAD_MAPPINGS_FILE = "gamecontrollerdb.txt";
void tavro_pad_load_mappings();

// The key (a kfx_key_code value) a pad action plays on the game screen: the d-pad and the stick
// are the arrows, south is Enter (picks a tile up or puts it down), east is Esc (puts a picked
// tile down, or leaves the board for the menu), north is H (a hint) and Start is P (pause). 0 for
// any other event.
int tavro_pad_key(const SDL_Event *event);
// The pad last used was detached.
bool tavro_pad_lost(const SDL_Event *event);
// A pad button, not a direction: what resumes from the pause screen.
bool tavro_pad_button(const SDL_Event *event);

// The lines that tell the player how to go on name the click, the key or the button of the device
// used last (kfx_last_device): the intro's "%Intro-Prompt" and the pause cover's "%Pause-Prompt",
// shared instances whose words are set here when the device changes.
enum tavro_prompt : int { TAVRO_PROMPT_INTRO, TAVRO_PROMPT_PAUSE };
void tavro_pad_show_prompt(int prompt);

// The letter picker of a name being typed (the high-score table's and the online dialogs'), where
// a pad types what the keys would: its letters a to z, the digits and the space. The picker stands
// on one letter of the field, shown by the field's own cursor: up and down step that letter through
// the characters, right moves to the next letter (past the last one it adds an "a" while the field
// has room), left to the one before, and west deletes the letter it stands on. A field the picker
// has not seen starts it on its last letter; an empty field gets its first letter by up or down.
// Returns true when the event was one of these pad actions (taken even where it changed nothing).
bool tavro_pad_pick(const SDL_Event *event, kfx_node *field, int limit);
// The picker's line across the foot of the screen while the pad is the device last used: the
// name with the picked letter in brackets, and what the pad's buttons do. Nothing for no field.
void tavro_pad_picker_draw(const kfx_node *field, draw_target *target);
