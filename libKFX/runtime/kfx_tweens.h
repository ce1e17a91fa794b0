// kfx_tweens: the four tween kinds the scheduler starts and advances: a straight or falling move,
// a path of cubic Bezier segments, a fade and a tint.
#pragma once

#include "kfx_geom.h"
#include "kfx_vec.h"

struct kfx_node;
struct kfx_frame_context;

// Start and update actions, and the path of a tween-bezier at a fraction t of its segments,
// relative to its start.
void tween_start(kfx_node *node, kfx_frame_context *clock);
void tween_update(kfx_node *node, kfx_frame_context *clock);
fpoint tween_bezier_eval(const vec *segments, float t);

