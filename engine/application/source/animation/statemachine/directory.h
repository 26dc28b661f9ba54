#pragma once
// A tree keyed by name paths in which deeper entries override shallower
// ones: the group transitions of a state and the template states of a
// machine. A lookup walks as deep as the path matches and takes the value of
// the node it stops at, so the root holds the value of last resort.
#include "animation/statemachine/wildcard_tokens.h"

#include "korvelx/collections/idstring.h"

#include <string>
#include <utility>
#include <vector>

namespace animation {

// Tokens compared by identity (group paths).
struct ExactTokens {
    static bool match(kvl::idstring stored, kvl::idstring looked_up) { return stored == looked_up; }
};

// Tokens compared with "$" wildcards (template names).
struct WildcardTokens {
    static bool match(kvl::idstring stored, kvl::idstring looked_up) { return wildcard_match(stored, looked_up); }
};

template <class D, class Compare = ExactTokens>
class Directory {
public:
    using Path = std::vector<kvl::idstring>;

    struct Node {
        kvl::idstring token;
        D value{};
        std::vector<Node> children;
    };

    const D& get(const Path& path) const { return walk(path).first->value; }

    bool has(const Path& path) const { return walk(path).second == path.size(); }

    bool has_children() const { return !_root.children.empty(); }

    const Node& root() const { return _root; }

    // Nodes made on the way take the value of the deepest node that existed,
    // so a new intermediate group inherits its parent's data. Setting a node
    // that has children fails: they were made from its old value.
    D& set(const Path& path, const D& value) {
        Node* node = &_root;
        size_t depth = 0;
        for (; depth < path.size(); ++depth) {
            Node* next = matching_child(*node, path[depth]);
            if (next == nullptr)
                break;
            node = next;
        }
        if (depth == path.size()) {
            if (!node->children.empty())
                fail_set(path, *node);
            node->value = value;
            return node->value;
        }
        const D inherited = node->value;
        for (; depth < path.size(); ++depth) {
            node->children.push_back(Node{path[depth], depth + 1 == path.size() ? value : inherited, {}});
            node = &node->children.back();
        }
        return node->value;
    }

private:
    template <class N>
    static N* matching_child(N& node, kvl::idstring token) {
        for (N& child : node.children)
            if (Compare::match(child.token, token))
                return &child;
        return nullptr;
    }

    // The node where the path stops matching, and how many tokens matched.
    std::pair<const Node*, size_t> walk(const Path& path) const {
        const Node* node = &_root;
        size_t depth = 0;
        for (; depth < path.size(); ++depth) {
            const Node* next = matching_child(*node, path[depth]);
            if (next == nullptr)
                break;
            node = next;
        }
        return {node, depth};
    }

    [[noreturn]] static void fail_set(const Path& path, const Node& node) {
        Path example = path;
        for (const Node* below = &node; !below->children.empty(); below = &below->children.front())
            example.push_back(below->children.front().token);
        throw_directory_conflict(path, example);
    }

    Node _root;
};

} // namespace animation
