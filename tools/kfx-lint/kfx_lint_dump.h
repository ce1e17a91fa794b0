// JSON rendering of loaded movie nodes for kfx-lint --dump: every field the node's kind has,
// under the node model's own field names, so a script's result can be checked field by field.
#pragma once
#include <cstdio>
#include "kfx_node.h"
#include "kfx_vec.h"

// Writes the nodes of list as one JSON array.
void lint_dump_nodes(FILE *out, const vec *list);
