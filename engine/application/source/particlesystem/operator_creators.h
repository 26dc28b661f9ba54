#pragma once
// The three creator registries an atom mold builds its stacks from. The
// initializer registry lives beside the initializers; the simulator and
// visualizer registries are here, each filled once on first use with the
// operators the engine has. A manager may be given other registries (tests
// file operators of their own under keys of their own that way) without
// touching the process-wide ones.
#include "particlesystem/creator_registry.h"
#include "particlesystem/operators.h"

#include <memory>

namespace kvl {
class Node;
}

namespace effects_tng {

const CreatorRegistry<Simulator>& simulator_creators();
const CreatorRegistry<Visualizer>& visualizer_creators();

// The operator for a "simulatorstack" or "visualizerstack" element through
// the process-wide registry; the caller owns it.
std::unique_ptr<Simulator> create_simulator(const kvl::Node& element, CreationContext& context);
std::unique_ptr<Visualizer> create_visualizer(const kvl::Node& element, CreationContext& context);

struct OperatorCreators {
    const CreatorRegistry<Initializer>* initializers = nullptr;
    const CreatorRegistry<Simulator>* simulators = nullptr;
    const CreatorRegistry<Visualizer>* visualizers = nullptr;
};

// The process-wide three.
OperatorCreators default_operator_creators();

} // namespace effects_tng
