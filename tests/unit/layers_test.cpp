// The layer stack: the order of handlers and instances in the update pass and which of them are
// covered, stack changes stopping a pass, deferred panel commands run newest first, the passes
// reaching only the top layer, and reports delivered once through the real main loop.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_layers.h"
#include "kfx_mouse.h"
#include "kfx_sched.h"
#include "kfx_reports.h"
#include "kfx_tick.h"
#include "kfx_video.h"
#include "kfx_xsdl.h"

namespace {

std::vector<std::string> log_lines;

kfx_node *delay(uint32_t ms) { return kfx_new_delay(ms); }

kfx_node *with(kfx_node *container, std::initializer_list<kfx_node *> children) {
    for (kfx_node *c : children) kfx_node_add_child(container, c);
    return container;
}

kfx_node *sequence() {
    kfx_node *n = kfx_node_new(NODE_SEQUENCE);
    n->flags |= NF_INSTANCE;
    return n;
}

kfx_node *first_instance(const kfx_screen *screen) { return vec_at<kfx_node>(&screen->instances, 0); }

std::string state_of(const kfx_screen *screen) {
    return node_is_finished(first_instance(screen)) ? "done" : "running";
}

// Handlers record who ran, how deeply covered, and whether the screen's one instance had already
// been advanced past its end in this pass.
kfx_screen *base_screen, *lower_panel, *upper_panel;

void log_update(const char *who, const kfx_screen *screen) {
    log_lines.push_back(std::string(who) + " covered " + std::to_string(layer_covered_depth) + " " + state_of(screen));
}
void base_update(kfx_frame_context *) { log_update("base", base_screen); }
void lower_update(kfx_frame_context *) { log_update("lower", lower_panel); }
void upper_update(kfx_frame_context *) { log_update("upper", upper_panel); }
void base_event(const SDL_Event *) { log_lines.push_back("base event"); }
void upper_event(const SDL_Event *) { log_lines.push_back("upper event"); }
void base_draw(draw_target *) { log_lines.push_back("base draw"); }
void upper_draw(draw_target *) { log_lines.push_back("upper draw"); }
int base_report(vec *r) {
    log_lines.push_back("base report " + std::to_string(r->count));
    return 0;
}
int upper_report(vec *r) {
    log_lines.push_back("upper report " + std::to_string(r->count));
    return 0;
}

class Layers : public testing::Test {
protected:
    kfx_frame_context clock{};

    void SetUp() override {
        layers_reset();
        reports_clear();
        placement_stack.count = 0;
        log_lines.clear();
        kfx_game.real_clock = kfx_frame_context{};
        kfx_game.game_clock = kfx_frame_context{};
    }
    void TearDown() override {
        layers_reset();
        reports_clear();
        placement_stack.count = 0;
    }
    // Both clocks move together, as the main loop keeps them.
    void at(uint32_t now) {
        clock.now = now;
        kfx_game.real_clock.now = now;
        kfx_game.game_clock.now = now;
    }
    int update(uint32_t now) {
        at(now);
        return layer_frame_update_pass(&kfx_game.real_clock);
    }
    std::vector<kfx_screen *> panels() {
        std::vector<kfx_screen *> out;
        kfx_layer *top = layer_top();
        for (uint32_t i = 0; top && i < top->panels.count; i++) out.push_back(vec_at<kfx_screen>(&top->panels, i));
        return out;
    }
};

TEST_F(Layers, UpdatePassRunsBaseHandlerFirstAndCoversAllButTheTopPanel) {
    base_screen = screen_new_with(base_event, base_update, base_draw, base_report, delay(100));
    lower_panel = screen_new_with(nullptr, lower_update, nullptr, nullptr, delay(100));
    upper_panel = screen_new_with(upper_event, upper_update, upper_draw, upper_report, delay(100));
    at(0);
    layer_push(layer_new(base_screen));
    EXPECT_EQ(update(50), 0);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"base covered 0 running"}));

    at(0);
    panel_push(lower_panel);
    panel_push(upper_panel);
    log_lines.clear();
    EXPECT_EQ(update(100), 0);
    // The base screen's handler runs before its instance, a panel's after its own.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"base covered 1 running", "lower covered 1 done",
                                                   "upper covered 0 done"}));
    EXPECT_EQ(layer_covered_depth, 0);
    EXPECT_TRUE(node_is_finished(first_instance(base_screen)));

    // Events go to the top panel only; drawing and reports reach every screen of the layer.
    log_lines.clear();
    layer_frame_event_pass(nullptr);
    layer_frame_draw_pass(&kfx_screen_context);
    layer_frame_report_pass(&report_list);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"upper event", "base draw", "upper draw", "base report 0",
                                                   "upper report 0"}));
    panel_pop();
    panel_pop();
    log_lines.clear();
    layer_frame_event_pass(nullptr);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"base event"}));
}

kfx_screen *pushed_from_handler;
void push_panel_update(kfx_frame_context *) {
    if (!pushed_from_handler) return;
    panel_push(pushed_from_handler);
    pushed_from_handler = nullptr;
}
int push_panel_report(vec *) {
    log_lines.push_back("first report");
    panel_push(screen_new(nullptr, nullptr, nullptr, nullptr));
    return 0;
}
int pop_own_layer_report(vec *) {
    log_lines.push_back("popping report");
    layer_pop();
    return 0;
}
void pop_own_layer_update(kfx_frame_context *) { layer_pop(); }
void pop_own_layer_draw(draw_target *) { layer_pop(); }
int later_report(vec *) {
    log_lines.push_back("later report");
    return 0;
}

TEST_F(Layers, StackChangeStopsThePassAtOnce) {
    kfx_screen *base = screen_new_with(nullptr, push_panel_update, nullptr, nullptr, delay(10));
    at(1000);
    layer_push(layer_new(base));
    kfx_node *panel_delay = delay(10);
    pushed_from_handler = screen_new_with(nullptr, nullptr, nullptr, nullptr, panel_delay);
    EXPECT_EQ(update(1500), 1);
    // The base screen's instance was not advanced after the push; the panel's instance started with
    // the real clock at the push.
    EXPECT_FALSE(node_is_finished(first_instance(base)));
    EXPECT_EQ(panel_delay->motion.t_start, 1500u);
    EXPECT_EQ(update(1510), 0);
    EXPECT_TRUE(node_is_finished(panel_delay));

    // A report handler that changes the stack keeps the others from running.
    layer_replace(layer_new(screen_new(nullptr, nullptr, nullptr, push_panel_report)));
    panel_push(screen_new(nullptr, nullptr, nullptr, later_report));
    EXPECT_EQ(layer_frame_report_pass(&report_list), 1);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"first report"}));
    EXPECT_EQ(layer_frame_report_pass(&report_list), 1);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"first report", "first report"}));

    // Handlers that free their own layer: no pass looks at it again (the sanitizer build checks).
    layer_replace(layer_new(screen_new(nullptr, nullptr, nullptr, pop_own_layer_report)));
    panel_push(screen_new(nullptr, nullptr, nullptr, later_report));
    log_lines.clear();
    EXPECT_EQ(layer_frame_report_pass(&report_list), 1);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"popping report"}));
    layer_push(layer_new(screen_new_with(nullptr, pop_own_layer_update, nullptr, nullptr, delay(10))));
    panel_push(screen_new_with(nullptr, nullptr, nullptr, nullptr, delay(10)));
    EXPECT_EQ(update(2000), 1);
    layer_push(layer_new(screen_new_with(nullptr, nullptr, pop_own_layer_draw, nullptr, delay(10))));
    panel_push(screen_new_with(nullptr, nullptr, nullptr, nullptr, delay(10)));
    EXPECT_EQ(layer_frame_draw_pass(&kfx_screen_context), 1);
    EXPECT_EQ(layer_top(), nullptr);
}

TEST_F(Layers, OnlyTheTopLayerLives) {
    kfx_node *below = delay(100);
    at(0);
    layer_push(layer_new(screen_new_with(nullptr, nullptr, nullptr, nullptr, below)));
    kfx_node *above = delay(100);
    layer_push(layer_new(screen_new_with(nullptr, nullptr, nullptr, nullptr, above)));
    update(200);
    EXPECT_TRUE(node_is_finished(above));
    EXPECT_FALSE(node_is_finished(below));
    layer_pop();
    update(300);
    EXPECT_TRUE(node_is_finished(below));
    EXPECT_FALSE(layer_has_panel());
    layer_pop();
    layer_pop();   // nothing left: no effect
    EXPECT_EQ(layer_top(), nullptr);
    EXPECT_FALSE(layer_has_panel());
    EXPECT_EQ(update(400), 0);
}

TEST_F(Layers, DeferredCommandsRunNewestFirst) {
    at(0);
    layer_push(layer_new(screen_new(nullptr, nullptr, nullptr, nullptr)));
    kfx_screen *current = screen_new_with(nullptr, nullptr, nullptr, nullptr, delay(100));
    panel_push(current);
    kfx_screen *a = screen_new_with(nullptr, nullptr, nullptr, nullptr, delay(1000));
    kfx_screen *b = screen_new_with(nullptr, nullptr, nullptr, nullptr, delay(50));
    // Queued as push A, wait-and-pop, push B, wait-and-pop: they run the other way round.
    panel_push_deferred(a);
    panel_pop_when_done();
    panel_push_deferred(b);
    panel_pop_when_done();

    EXPECT_EQ(update(50), 0);   // the current panel still runs: everything waits
    EXPECT_EQ(panels(), std::vector<kfx_screen *>{current});
    EXPECT_EQ(layer_deferred.count, 4u);

    EXPECT_EQ(update(100), 1);   // it ended in this pass: popped, B pushed, now waiting for B
    EXPECT_EQ(panels(), std::vector<kfx_screen *>{b});
    EXPECT_EQ(layer_deferred.count, 2u);
    EXPECT_EQ(first_instance(b)->motion.t_start, 100u);

    EXPECT_EQ(update(120), 0);
    EXPECT_EQ(panels(), std::vector<kfx_screen *>{b});

    EXPECT_EQ(update(150), 1);   // B done: popped, then A pushed
    EXPECT_EQ(panels(), std::vector<kfx_screen *>{a});
    EXPECT_EQ(layer_deferred.count, 0u);

    // Wait-and-pop on a layer without panels pops nothing and does not wait.
    panel_pop();
    panel_pop_when_done();
    panel_push_deferred(screen_new(nullptr, nullptr, nullptr, nullptr));
    panel_pop_when_done();
    EXPECT_EQ(update(200), 1);   // the empty panel is done at once: pushed, popped, and the last pop passes
    EXPECT_TRUE(panels().empty());
    EXPECT_EQ(layer_deferred.count, 0u);
}

// A 100 x 100 button on (100, 100) whose five states show waits.
kfx_node *button() {
    kfx_node *b = kfx_node_new(NODE_MOUSE_ACTION);
    b->flags |= NF_INSTANCE;
    b->motion.start_pos = {100, 100};
    b->hit_size = {100, 100};
    for (uint32_t i = 0; i < MOUSE_STATES; i++) {
        kfx_node *w = kfx_node_new(NODE_WAIT);
        w->flags |= NF_INSTANCE;
        kfx_node_add_child(b, w);
    }
    return b;
}

TEST_F(Layers, OnlyTheTopPanelsButtonsReact) {
    kfx_game.real_clock.view_x = kfx_game.real_clock.view_y = 100;
    kfx_node *on_base = button(), *on_lower = button(), *on_upper = button();
    at(0);
    layer_push(layer_new(screen_new_with(nullptr, nullptr, nullptr, nullptr, on_base)));
    panel_push(screen_new_with(nullptr, nullptr, nullptr, nullptr, on_lower));
    panel_push(screen_new_with(nullptr, nullptr, nullptr, nullptr, on_upper));
    EXPECT_EQ(on_base->state, MOUSE_HOVER);   // a start looks at the pointer, covered or not

    kfx_game.real_clock.view_x = 500;
    update(10);
    EXPECT_EQ(on_base->state, MOUSE_HOVER);
    EXPECT_EQ(on_lower->state, MOUSE_HOVER);
    EXPECT_EQ(on_upper->state, MOUSE_LEFT);

    panel_pop();
    update(20);
    EXPECT_EQ(on_base->state, MOUSE_HOVER);   // still under the lower panel
    EXPECT_EQ(on_lower->state, MOUSE_LEFT);
    panel_pop();
    update(30);
    EXPECT_EQ(on_base->state, MOUSE_LEFT);
    EXPECT_EQ(layer_covered_depth, 0);
}

TEST_F(Layers, PanelWithoutLayerIsDropped) {
    panel_push_deferred(screen_new_with(nullptr, nullptr, nullptr, nullptr, delay(10)));
    EXPECT_EQ(update(10), 0);
    EXPECT_EQ(layer_deferred.count, 0u);
    EXPECT_EQ(layer_top(), nullptr);
}

// --- Reports through the real main loop -----------------------------------------------------

struct delivered {
    uint32_t now;
    std::vector<std::string> texts;
};
std::vector<delivered> deliveries;

int record_reports(vec *reports) {
    delivered d{kfx_game.real_clock.now, {}};
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *r = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        d.texts.push_back(r->text ? r->text : "(callback)");
    }
    if (!d.texts.empty()) deliveries.push_back(d);
    return static_cast<int>(reports->count);
}

std::vector<intptr_t> calls;
void note_call(intptr_t a, intptr_t b, intptr_t c) {
    calls.push_back(a);
    calls.push_back(b);
    calls.push_back(c);
}

class LayersLoop : public Layers {
protected:
    void SetUp() override {
        Layers::SetUp();
        deliveries.clear();
        calls.clear();
        kfx_frame_passes = kfx_frame_hooks{};
        layers_install();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        kfx_tick_use_virtual(5000);
        kfx_clocks_set(kfx_ticks());
        kfx_loop_begin();
    }
    void TearDown() override {
        kfx_frame_passes = kfx_frame_hooks{};
        kfx_tick_use_system();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        Layers::TearDown();
    }
    void pass(uint32_t ms) {
        kfx_tick_advance(ms);
        kfx_loop_pass();
    }
};

int record_and_call(vec *reports) {
    record_reports(reports);
    return reports_call_callbacks(reports);
}

TEST_F(LayersLoop, ReportsReachTheHandlersOnceInStartOrder) {
    kfx_node *wait = kfx_node_new(NODE_WAIT);
    wait->flags |= NF_INSTANCE;
    kfx_node *movie = with(sequence(), {kfx_new_report("a"), kfx_new_report("ignore"), kfx_new_report("b"),
                                        delay(20), kfx_new_report("c"), kfx_new_call_report(note_call, 7, 8, 9),
                                        wait});
    layer_push(layer_new(screen_new_with(nullptr, nullptr, nullptr, record_and_call, movie)));
    pass(1);
    pass(9);
    pass(10);
    pass(10);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].now, 5001u);
    EXPECT_EQ(deliveries[0].texts, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(deliveries[1].now, 5020u);
    EXPECT_EQ(deliveries[1].texts, (std::vector<std::string>{"c", "(callback)"}));
    EXPECT_EQ(calls, (std::vector<intptr_t>{7, 8, 9}));
    EXPECT_EQ(report_list.count, 0u);
}

// A button played by the real loop in a window of the dummy driver: the pointer's events reach the
// mouse action through the clocks, and the click's report reaches the handlers in the same pass.
class LayersWindow : public LayersLoop {
protected:
    void SetUp() override {
        LayersLoop::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        kfx_game.full_screen = 0;
        video_set_mode(800, 600, 0, nullptr);
        kfx_tick_advance(KFX_FOCUS_IGNORE_MS);   // past the mode change's guard time
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        kfx_loop_begin();
    }
    void TearDown() override {
        layers_reset();
        video_close();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        LayersLoop::TearDown();
    }
    static void push(uint32_t type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
};

TEST_F(LayersWindow, ClickOnAButtonReportsInThePassThatSawTheRelease) {
    kfx_node *b = button();
    b->motion.start_pos = {400, 300};
    kfx_node *clicked = with(sequence(), {kfx_new_report("clicked"), delay(50)});
    kfx_node_release(vec_at<kfx_node>(&b->children, MOUSE_RELEASED));
    vec_set(&b->children, MOUSE_RELEASED, clicked);
    layer_push(layer_new(screen_new_with(nullptr, nullptr, nullptr, record_reports, b)));
    EXPECT_EQ(b->state, MOUSE_IDLE);

    push(SDL_MOUSEMOTION, 410, 310);
    pass(10);   // the events are taken at the end of the pass
    pass(10);
    EXPECT_EQ(b->state, MOUSE_HOVER);
    push(SDL_MOUSEBUTTONDOWN, 410, 310);
    push(SDL_MOUSEBUTTONUP, 410, 310);
    pass(10);   // takes the press only: a button event ends the batch
    pass(10);
    EXPECT_EQ(b->state, MOUSE_PRESSED);
    EXPECT_TRUE(deliveries.empty());
    pass(10);
    EXPECT_EQ(b->state, MOUSE_RELEASED);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].texts, std::vector<std::string>{"clicked"});
    uint32_t click = deliveries[0].now;
    while (kfx_game.real_clock.now < click + 50) pass(10);
    pass(10);
    EXPECT_EQ(b->state, MOUSE_HOVER);
    EXPECT_EQ(deliveries.size(), 1u);
}

}  // namespace
