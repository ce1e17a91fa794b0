// Movie trees built by hand in tests, the way the parser builds them: a node of a kind with its
// name and children (a box takes its one child), and a reference by name.
#pragma once
#include <initializer_list>

#include "kfx_node.h"
#include "kfx_str.h"

namespace node_builders {

inline kfx_node *mk(int kind, const char *name = nullptr, std::initializer_list<kfx_node *> kids = {}) {
    kfx_node *n = kfx_node_new(kind);
    n->name = str_dup(name);
    for (kfx_node *k : kids) {
        if (kind == NODE_BOX)
            n->child = k;
        else
            kfx_node_add_child(n, k);
    }
    return n;
}

inline kfx_node *ref(const char *name) { return mk(NODE_REFERENCE, name); }

}  // namespace node_builders
