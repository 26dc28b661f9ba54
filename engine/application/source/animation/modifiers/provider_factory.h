#pragma once
// The one factory of positioners and rotators: the kind of the element's
// "type", loaded, or null after the "Unknown modifier type" line.
#include "korvelx/config/node.h"
#include "korvelx/utility/log.h"

#include <memory>
#include <string>

namespace animation {

class AnimatableSet;

template <class Base, class Script, class Lock, class Animation>
std::unique_ptr<Base> create_provider(AnimatableSet* animatable_set, const kvl::Node& node) {
    static const kvl::idstring type_key("type");
    std::string type;
    node.get_parameter(type_key, type);
    std::unique_ptr<Base> made;
    if (type == "script")
        made = std::make_unique<Script>(animatable_set);
    else if (type == "lock")
        made = std::make_unique<Lock>(animatable_set);
    else if (type == "animation")
        made = std::make_unique<Animation>(animatable_set);
    if (!made) {
        kvl::log_err << "Unknown modifier type " << type << std::endl;
        return nullptr;
    }
    made->load(node);
    return made;
}

} // namespace animation
