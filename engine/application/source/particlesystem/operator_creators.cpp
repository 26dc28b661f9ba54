#include "particlesystem/operator_creators.h"

#include "particlesystem/collision_simulators.h"
#include "particlesystem/initializers.h"
#include "particlesystem/model_light_visualizers.h"
#include "particlesystem/simulators.h"
#include "particlesystem/teleporter.h"
#include "particlesystem/variable_simulators.h"
#include "particlesystem/trail_visualizer.h"
#include "particlesystem/visualizers.h"

namespace effects_tng {

namespace {

// The simulators and visualizers of the engine file themselves here as they
// are built.
void fill_simulator_creators(CreatorRegistry<Simulator>& registry) {
    add_motion_simulators(registry);
    add_teleport_simulators(registry);
    add_collision_simulators(registry);
    add_variable_simulators(registry);
}
void fill_visualizer_creators(CreatorRegistry<Visualizer>& registry) {
    registry.add<BillboardVisualizer>({"billboard"});
    registry.add<LightVisualizer>({"light"});
    registry.add<ModelVisualizer>({"model"});
    registry.add<TrailVisualizer>({"trail"});
}

} // namespace

const CreatorRegistry<Simulator>& simulator_creators() {
    static OnceFilledRegistry<Simulator> registry(fill_simulator_creators);
    return registry.get();
}

const CreatorRegistry<Visualizer>& visualizer_creators() {
    static OnceFilledRegistry<Visualizer> registry(fill_visualizer_creators);
    return registry.get();
}

std::unique_ptr<Simulator> create_simulator(const kvl::Node& element, CreationContext& context) {
    return build_stack(element, simulator_creators(), context);
}

std::unique_ptr<Visualizer> create_visualizer(const kvl::Node& element, CreationContext& context) {
    return build_stack(element, visualizer_creators(), context);
}

OperatorCreators default_operator_creators() {
    return {&initializer_creators(), &simulator_creators(), &visualizer_creators()};
}

} // namespace effects_tng
