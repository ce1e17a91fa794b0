// Translated text in the game's own faces from the build's data.wad: German, French, Polish and
// Russian lines laid out and drawn by the engine through the real main loop, every character a
// glyph of its face and every line inked on screen (with TAVRO_SCREENSHOT=<prefix> the frame is
// saved as <prefix>-translated-text.png for looking at); and the build's glyph check passes such
// a catalog over the game's scripts and refuses a character no face has.
#include <gtest/gtest.h>

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content_world.h"
#include "test_files.h"
#include "kfx_assets.h"
#include "kfx_clone.h"
#include "kfx_draw.h"
#include "kfx_text.h"

namespace {

using namespace content_world;

class TranslatedText : public ContentWorld {};

struct sample {
    const char *face;
    const char *text;
    float y;
};

// Runs the build's glyph check over the game's scripts with one catalog of the given entries.
test_files::tool_result check_catalog(const std::string &po_name, const std::string &entries,
                                      const std::vector<std::string> &scripts) {
    std::ofstream(po_name, std::ios::binary) << "msgid \"\"\nmsgstr \"\"\n\n" << entries;
    std::vector<std::string> args = {"--catalogs", po_name, "--scripts"};
    args.insert(args.end(), scripts.begin(), scripts.end());
    return test_files::run_tool(KFX_BINARY_DIR "/tools/kfx-glyph-check/kfx-glyph-check", args,
                                std::filesystem::current_path());
}

// One line per face, in the languages whose letters the faces gained.
const sample SAMPLES[] = {
    {"Font-Big", "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C \xC3\x84rger \xE2\x80\x93 \xC2\xABvoil\xC3\xA0\xC2\xBB", 40},
    {"Font-Score", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 \xC5\xBB\xC3\x93\xC5\x81\xC4\x86", 100},
    {"Font-Gold", "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xD0\x81\xD0\x96\xD0\x98\xD0\x9A\xE2\x80\xA6", 150},
    {"Font-UI", "Neues Spiel \xC2\xB7 Nowa gra \xC2\xB7 \xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F \xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0 \xC2\xB7 Nouvelle partie", 200},
    {"Font-UI-Dark", "\xC2\xBFOtra vez? Ol\xC3\xA1, n\xC3\xA3o \xE2\x80\x98\xC3\xA9\xE2\x80\x99 \xC5\x9Bwietnie", 240},
    {"Font-ZNet", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x94 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x80\x94 K\xC3\xB6ln \xE2\x80\x94 Li\xC3\xA8ge", 280},
    {"Font-ZNet-Gold", "\xC3\x87" "a va \xC3\xA0 \xC3\xAAtre \xC5\x92uvre \xC3\xB8 \xC3\xA6 \xC3\xB1 \xC3\xBF", 310},
};

std::vector<kfx_node *> labels;
bool started = false;

void update(kfx_frame_context *clock) {
    if (!started)
        for (kfx_node *label : labels) node_start(label, clock);
    started = true;
    for (kfx_node *label : labels) node_update(label, clock);
}
void draw(draw_target *target) {
    for (kfx_node *label : labels) node_draw(label, target);
}
int report(vec *) { return 0; }
void event(const SDL_Event *) {}

// Pixels in the band of a line that are not the cleared screen's black.
int inked_pixels(SDL_Surface *screen, int y0, int y1) {
    SDL_LockSurface(screen);
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(screen->h, y1); y++)
        for (int x = 0; x < screen->w; x++) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, static_cast<uint8_t *>(screen->pixels) + y * screen->pitch + x * screen->format->BytesPerPixel,
                        screen->format->BytesPerPixel);
            if (pixel & (screen->format->Rmask | screen->format->Gmask | screen->format->Bmask)) count++;
        }
    SDL_UnlockSurface(screen);
    return count;
}

}  // namespace

TEST_F(TranslatedText, EveryFaceDrawsGermanFrenchPolishAndRussian) {
    for (const sample &s : SAMPLES) {
        kfx_node *font = movie(s.face);
        ASSERT_NE(font, nullptr);
        // The game loads every face's images at start-up ("Preload-Fonts").
        ASSERT_NE(asset_load_walk(font, kfx_game.wad), 0) << s.face;
        kfx_node *label = kfx_node_new(NODE_DISPLAY_TEXT);
        label->flags |= NF_INSTANCE;
        label->font = font;
        label->box_size = {780, 40};
        label->motion.start_pos = label->motion.pos = {400, s.y};
        text_set(label, s.text);
        // Every character but the spaces is a glyph of the face.
        int32_t len = label->text_len, spaces = 0;
        for (int32_t at = 0; uint32_t c = text_next_char(label->text, len, &at);) spaces += c == ' ';
        EXPECT_EQ(static_cast<int32_t>(label->children.count), text_char_count(label->text, len) - spaces) << s.face;
        labels.push_back(label);
    }

    layer_push(layer_new(screen_new(event, update, draw, report)));
    for (int frame = 0; frame < 3; frame++) {
        kfx_loop_pass();
        kfx_tick_advance(STEP_MS);
    }
    SDL_Surface *screen = kfx_game.screen;
    ASSERT_NE(screen, nullptr);
    if (const char *shot = std::getenv("TAVRO_SCREENSHOT"); shot && *shot)
        IMG_SavePNG(screen, (std::string(shot) + "-translated-text.png").c_str());
    for (const sample &s : SAMPLES) {
        int y = static_cast<int>(s.y);
        EXPECT_GT(inked_pixels(screen, y - 10, y + 10), 200) << s.face << " drew nothing";
    }
    layer_pop();
    for (kfx_node *label : labels) kfx_node_release(label);
    labels.clear();
}

TEST(TranslatedCatalogs, TheGamesFacesHoldEveryLanguageAndNothingBeyond) {
    test_files::scratch_dir dir("translated_catalogs");
    std::vector<std::string> scripts;
    for (const auto &e : std::filesystem::directory_iterator(KFX_BINARY_DIR "/content/root/mvs"))
        if (e.path().extension() == ".kmv") scripts.push_back(e.path().string());
    ASSERT_FALSE(scripts.empty()) << "the content build makes the scripts";
    // Messages of the code are checked against every face that draws text.
    const char *languages =
        "msgid \"Bonus round\"\nmsgstr \"\xE2\x80\x9E" "Bonusrunde\xE2\x80\x9C \xE2\x80\x93 Gr\xC3\xB6\xC3\x9F" "e \xC3\x84rger\"\n\n"
        "msgid \"Level up\"\nmsgstr \"\xC2\xAB" "Niveau sup\xC3\xA9rieur\xC2\xBB \xC3\xA7" "a\xE2\x80\xA6\"\n\n"
        "msgid \"Game over\"\nmsgstr \"Koniec gry: \xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 "
        "ja\xC5\xBA\xC5\x84\"\n\n"
        "msgid \"New game\"\nmsgstr \"\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F \xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0 "
        "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA \xE2\x80\x94 \xE2\x80\x98\xD1\x8A\xE2\x80\x99\"\n";
    test_files::tool_result r = check_catalog("xx.po", languages, scripts);
    EXPECT_EQ(r.status, 0) << r.err;

    r = check_catalog("el.po", "msgid \"Quit\"\nmsgstr \"\xCE\xA9\"\n", scripts);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("el: message \"Quit\": '\xCE\xA9' (U+03A9) is not in glyph-set Font-UI"), std::string::npos)
        << r.err;
}
