#pragma once
// What a state element is read with: its template, the machine's time
// settings and constants, and what this element has already said.
#include "korvelx/collections/idstring.h"

#include <map>

namespace kvl {
class Node;
}
#include <set>

namespace animation {

class State;

using ConstantMap = std::map<kvl::idstring, float>;

struct StateParseContext {
    State* template_state = nullptr;
    float time_scale = 1.0f;
    bool relative_times = false;
    const ConstantMap* constants = nullptr;
    // The first "exit" replaces the template's exits; later ones add.
    bool exits_replaced = false;
    // The first "to" or "to_group" of a name replaces the template's redirects.
    std::set<kvl::idstring> targets_seen;
    std::set<kvl::idstring> groups_seen;
};

// Reads a number attribute that may name a constant: absent leaves value
// alone; text starting with a digit, ".", "-" or "+" is a number; other text
// is a constant, and an unknown one is logged and leaves value alone. True
// when a value was read.
bool read_constant_number(const kvl::Node& node, kvl::idstring attribute, const ConstantMap* constants, float& value);
// The same, scaled by the machine's time scale when read.
bool read_scaled_time(const kvl::Node& node, kvl::idstring attribute, const StateParseContext& context, float& value);

} // namespace animation
