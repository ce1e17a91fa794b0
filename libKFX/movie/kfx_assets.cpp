// The asset walks over movie trees. Loading happens in bulk at start-up and again, cheaply, each
// time the game starts a movie by name, so that no movie ever plays with missing pictures or sounds.
#include "kfx_assets.h"

#include <cmath>
#include <cstring>

#include "kfx_geom.h"
#include "kfx_mem.h"
#include "kfx_node.h"
#include "kfx_snd.h"
#include "kfx_str.h"
#include "kfx_surface.h"

namespace {

int load_display(kfx_node *node, wad_archive *wad) {
    if (!node->file) return 1;   // nothing named, nothing to load
    kfx_surface *s = surface_find(node->file, node->prerotate, node->prescale.x, node->prescale.y);
    if (!s) {
        s = ADD_SURFACE(node->file, node->prerotate, node->prescale.x, node->prescale.y);
        // The first node to ask for a variant decides its alpha handling; the pixels are prepared
        // for it and later nodes share them as they are.
        s->surface_alpha = node->salpha != 0;
        s->per_pixel_alpha = !s->surface_alpha;
    }
    node->surface = s;
    return surface_load(s, wad);
}

int load_sound(kfx_node *node, wad_archive *wad) {
    if (!node->file) return 1;
    snd_ref ref = snd_lookup(node->file);
    if (!snd_get_by_id(ref.name, ref.id, ref.by_id)) ref = ADD_SOUND(node->file, node->file);
    if (!node->snd_name || std::strcmp(node->snd_name, ref.name) != 0) {
        mem_free(node->snd_name);
        node->snd_name = str_dup(ref.name);
    }
    node->snd_index = ref.id;
    node->snd_index_valid = ref.by_id;
    return snd_load(snd_get_by_id(ref.name, ref.id, ref.by_id), wad);
}

// The record a display names: the one its load walk stored, else (for a definition never walked
// itself, whose pictures another movie loaded) the record of the variant it names.
kfx_surface *named_surface(const kfx_node *node) {
    if (node->surface || !node->file) return node->surface;
    return surface_find(node->file, node->prerotate, node->prescale.x, node->prescale.y);
}

}  // namespace

int asset_load_walk(kfx_node *node, wad_archive *wad) {
    while (node && node->kind == NODE_REFERENCE) node = node->target;
    if (!node) return 1;
    if (kfx_node_has_children(node)) {
        vec *children = kfx_node_children(node);
        for (uint32_t i = 0; i < children->count; i++) {
            kfx_node *child = vec_at<kfx_node>(children, i);
            if (child && !asset_load_walk(child, wad)) return 0;
        }
    }
    switch (node->kind) {
    case NODE_BOX:
        if (node->child) asset_load_walk(node->child, wad);
        return 1;
    case NODE_DISPLAY:
        return load_display(node, wad);
    case NODE_TWEEN_BEZIER:
        asset_bezier_prepare(node);
        return 1;
    case NODE_DISPLAY_TEXT:
        if (!asset_load_walk(node->font, wad)) return 0;
        return node->cursor ? asset_load_walk(node->cursor, wad) : 1;
    case NODE_SOUND:
        return load_sound(node, wad);
    case NODE_MUSIC:
        return mus_load(node->file, wad);
    default:
        return 1;
    }
}

uint32_t asset_unload_walk(kfx_node *node) {
    uint32_t freed = 0;
    while (node) {
        if (node->kind == NODE_REFERENCE) {
            node = node->target;
            continue;
        }
        if (kfx_node_has_children(node)) {
            vec *children = kfx_node_children(node);
            for (uint32_t i = 0; i < children->count; i++) {
                if (kfx_node *child = vec_at<kfx_node>(children, i)) freed += asset_unload_walk(child);
            }
        }
        switch (node->kind) {
        case NODE_BOX:
            node = node->child;
            break;
        case NODE_DISPLAY: {
            kfx_surface *record = named_surface(node);
            if (record && record->surface) freed++;
            surface_free_pixels(record);
            return freed;
        }
        case NODE_DISPLAY_TEXT:
            freed += asset_unload_walk(node->font);
            node = node->cursor;
            break;
        case NODE_SOUND:
            snd_unload(snd_get_by_id(node->snd_name, node->snd_index, node->snd_index_valid));
            return freed;
        case NODE_MUSIC:
            mus_unload(node->file);
            return freed;
        default:
            return freed;
        }
    }
    return freed;
}

void asset_bezier_prepare(kfx_node *node) {
    if (!node || node->kind != NODE_TWEEN_BEZIER) return;
    vec *segments = &node->segments;
    for (uint32_t k = 1; k < segments->count; k++) {
        const auto *p = static_cast<const kfx_bezier_segment *>(vec_rec(segments, k - 1, sizeof(kfx_bezier_segment)));
        auto *s = static_cast<kfx_bezier_segment *>(vec_rec(segments, k, sizeof(kfx_bezier_segment)));
        const fpoint tangent = {p->end.x - p->c2.x, p->end.y - p->c2.y};
        if (node->c1_continuous & 1) {
            s->c1 = tangent;
        } else if (node->g1_continuous) {
            const float length = std::sqrt(s->c1.x * s->c1.x + s->c1.y * s->c1.y);
            const fpoint d = fpoint_normalize(tangent);
            s->c1 = {length * d.x, length * d.y};
        }
    }
}
