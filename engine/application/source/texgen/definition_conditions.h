#pragma once
// The "defined" and "ndefined" elements of definition files: the static
// conditions decided at load time ("platform" before "renderer") and the two
// parts of an element, split at its first "else" child.
#include <vector>

namespace kvl {
class Node;
}

namespace tg {

// Tagged "defined" or "ndefined".
bool is_conditional_element(const kvl::Node& node);
// Carries "render_settings" or "render_caps": a branch decided at each render.
bool has_dynamic_criteria(const kvl::Node& node);
// "platform" holds when one of its blank-separated names is "WIN32"; else
// "renderer" holds when it is "DX9"; with neither the condition holds.
bool static_condition_holds(const kvl::Node& node);
// The children before the first "else" (first part) or after it (second).
std::vector<const kvl::Node*> part_children(const kvl::Node& node, bool first_part);
// The part a static element keeps: "defined" the first when its condition
// holds, "ndefined" the first when it does not; otherwise the second.
std::vector<const kvl::Node*> kept_children(const kvl::Node& node);

} // namespace tg
