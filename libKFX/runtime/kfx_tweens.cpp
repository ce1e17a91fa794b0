// kfx_tweens: the four tween kinds, containers that animate their subtree over their duration:
// a straight or falling move to a point, a path of cubic Bezier segments, a fade and a tint. The
// effect reaches the children through the tween's own placement; a finished tween draws nothing.
#include "kfx_tweens.h"

#include <cmath>

#include "kfx_game.h"
#include "kfx_sched.h"

namespace {

// The end rule shared by the four kinds: false when the children must not be advanced now.
bool tween_running(kfx_node *node, const kfx_frame_context *clock) {
    if (clock->now <= node->motion.t_start) return false;
    return !node_timed_rule(node, clock);
}

uint32_t elapsed(const kfx_node *node, const kfx_frame_context *clock) { return clock->now - node->motion.t_start; }

void linear_start(kfx_node *node, kfx_frame_context *clock) {
    if (node->duration == 0) {
        node->flags |= NF_FINISHED;
        return;
    }
    kfx_motion &m = node->motion;
    // Whatever the gravity, the node is at `to` exactly when the duration has passed.
    m.start_vel = motion_velocity_for(node, node->to.x - m.start_pos.x, node->to.y - m.start_pos.y,
                                      static_cast<float>(node->duration) * 0.001f);
    m.vel = m.start_vel;
    m.pos = m.start_pos;
    nodes_start_all(&node->children, clock);
}

void bezier_update(kfx_node *node, kfx_frame_context *clock) {
    float s = node->t0 + (1.0f - node->t0) * static_cast<float>(elapsed(node, clock)) /
                             static_cast<float>(node->duration);
    fpoint p = tween_bezier_eval(&node->segments, s);
    node->motion.pos = {node->motion.start_pos.x + p.x, node->motion.start_pos.y + p.y};
    // The children follow the path in this very update.
    placement_pop();
    placement_push_node(node);
}

}  // namespace

void tween_start(kfx_node *node, kfx_frame_context *clock) {
    switch (node->kind) {
    case NODE_TWEEN_LINEAR:
        linear_start(node, clock);
        return;
    case NODE_TWEEN_BEZIER:
        if (node->duration == 0) {
            node->flags |= NF_FINISHED;
            return;
        }
        break;
    case NODE_TWEEN_ALPHA:
        node->alpha = node->alpha_from;
        if (node->duration == 0) node->flags |= NF_FINISHED;
        break;
    case NODE_TWEEN_COLOR:
        node->now_color = node->color_from;
        if (node->duration == 0) node->flags |= NF_FINISHED;
        break;
    default:
        return;
    }
    nodes_start_all(&node->children, clock);
}

void tween_update(kfx_node *node, kfx_frame_context *clock) {
    if (!tween_running(node, clock)) return;
    if (node->duration == 0) {
        node->flags |= NF_FINISHED;
        return;
    }
    switch (node->kind) {
    case NODE_TWEEN_BEZIER:
        bezier_update(node, clock);
        break;
    case NODE_TWEEN_ALPHA:
        node->alpha = node->alpha_from + (node->alpha_to - node->alpha_from) / static_cast<float>(node->duration) *
                                             static_cast<float>(elapsed(node, clock));
        break;
    case NODE_TWEEN_COLOR:
        node->now_color = color_lerp(node->color_from, node->color_to,
                                     static_cast<float>(elapsed(node, clock)) / static_cast<float>(node->duration));
        break;
    default:   // tween-linear moves by its own motion integration
        break;
    }
    nodes_update_all(&node->children, clock);
}

fpoint tween_bezier_eval(const vec *segments, float t) {
    uint32_t n = segments ? segments->count : 0;
    if (n == 0) return {0.0f, 0.0f};
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    float f = t * static_cast<float>(n);
    uint32_t k = static_cast<uint32_t>(std::floor(f));
    float u;
    if (k < n) {
        u = f - static_cast<float>(k);
    } else {
        k = n - 1;
        u = 1.0f;
    }
    // Each segment is relative to the end of the one before; every segment takes an equal share.
    fpoint start = {0.0f, 0.0f};
    for (uint32_t i = 0; i < k; i++) {
        auto *seg = static_cast<const kfx_bezier_segment *>(vec_rec(segments, i, sizeof(kfx_bezier_segment)));
        start.x += seg->end.x;
        start.y += seg->end.y;
    }
    auto *seg = static_cast<const kfx_bezier_segment *>(vec_rec(segments, k, sizeof(kfx_bezier_segment)));
    float v = 1.0f - u;
    float b1 = 3.0f * u * v * v, b2 = 3.0f * u * u * v, b3 = u * u * u;
    return {start.x + b1 * seg->c1.x + b2 * seg->c2.x + b3 * seg->end.x,
            start.y + b1 * seg->c1.y + b2 * seg->c2.y + b3 * seg->end.y};
}
