#include "particlesystem/operators.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

#include <algorithm>

namespace effects_tng {

const kvl::Node& NodeCursor::node() const {
    KVL_CHECK_MSG(_position >= 0 && _position < _element->num_children(),
                  "Operator configured past the last element of its stack");
    return _element->child(_position);
}

void InitializerStack::process(InitializerArgs& args) const {
    for (const auto& op : _operators)
        op->process(args);
}

void SimulatorStack::process(SimulatorArgs& args) const {
    for (const auto& op : _operators)
        op->process(args);
}

bool SimulatorStack::uses_world_collision() const {
    for (const auto& op : _operators)
        if (op->uses_world_collision())
            return true;
    return false;
}

void SimulatorStack::declare_keys(SimulatorStateRegistry& registry) const {
    for (const auto& op : _operators)
        op->declare_keys(registry);
}

void VisualizerStack::process(VisualizerArgs& args) const {
    for (const auto& op : _operators)
        op->process(args);
}

void VisualizerStack::reserve_ranges(ReserveArgs& args) const {
    for (const auto& op : _operators)
        op->reserve_ranges(args);
}

float VisualizerStack::bounding_margin() const {
    float margin = 0.0f;
    for (const auto& op : _operators)
        margin = std::max(margin, op->bounding_margin());
    return margin;
}

} // namespace effects_tng
