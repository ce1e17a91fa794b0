// The asset walks: load every image, sound and music a movie tree names before it plays, and free
// them again when a movie's pictures are no longer needed. The load walk also prepares bezier paths.
#pragma once
#include <cstdint>

struct kfx_node;
struct wad_archive;

// Follows references, walks children, and loads what each display, sound and music node names.
// A tree that is already loaded costs only pointer checks. 1 on success (loaders stop the program
// on failure), 0 when a part of the tree reports failure; a null node gives 1.
int asset_load_walk(kfx_node *node, wad_archive *wad);
// The mirror image: frees the pixels, chunks and music the tree names; the records stay. Returns
// how many pictures had pixels to free (0: the tree's pictures were not in memory).
uint32_t asset_unload_walk(kfx_node *node);
// Makes the joints of a tween-bezier path continuous as its flags ask. Idempotent; the segments
// belong to the definition, so every instance sees the result.
void asset_bezier_prepare(kfx_node *node);
