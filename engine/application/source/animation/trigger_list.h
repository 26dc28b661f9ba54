#pragma once
// The trigger keys of an animation-set entry, read from its "keys" child.
// They fire nothing yet: the list only records the element it was read
// from, so that an entry knows it has keys.
#include "korvelx/config/node.h"

namespace animation {

class TriggerList {
public:
    TriggerList() = default;
    explicit TriggerList(const kvl::Node& keys) : _keys(keys) {}

    const kvl::Node& keys_node() const { return _keys; }

private:
    kvl::Node _keys;
};

} // namespace animation
