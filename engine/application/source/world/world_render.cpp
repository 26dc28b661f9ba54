// The world's scene render: what a viewport onto the world draws.
#include "world/world.h"

#include "decals/decal_manager.h"
#include "application/utility_script_classes.h"
#include "culling/culling_manager.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/physx/physx_fluid_manager.h"
#include "physics/scene.h"
#include "scene/mass_units/mass_unit_manager_interface.h"
#include "world/unit.h"
#include "world/unit_manager.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/drawing/occlusion_manager.h"
#include "korvelx/korvel.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/utility/log.h"

void World::set_render_words(kvl::RenderingEnvironment& environment) {
    SceneManager::set_render_words(environment);
    environment.occlusion_manager = _occlusion_manager.get();
}

void World::render_contents(kvl::RenderDevice& device) {
    // Each drawn world viewport's camera is a viewer of the mass units.
    if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance())
        mass_units->collect_viewer(nullptr);
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (environment && environment->camera)
        _occlusion_manager->select_occluders(*environment->camera, _occlusion_volumes);
    // The world's objects and its units' models that the camera sees past
    // the occluders, levels of detail chosen and lights assigned.
    render_filed(device, CullingManager::WORLD_QUERY, _occlusion_volumes);
    report_drawn_levels_of_detail();
    render_unfiled(device);
    // Asked without making it: the render thread never creates the singleton.
    if (DecalManager* decals = kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance())
        decals->render(device);
    // The effects record this view's camera for the next frame's culling
    // even while their drawing is off.
    _effect_manager->render(device, environment && environment->camera ? &_occlusion_volumes : nullptr);
    if (_physics_scene)
        _physics_scene->fluid_manager().render(device);
    render_batches(device);
    render_gui(device);
    // The debug lines scripts and the engine draw into the world: the shared
    // set, and the lines the frame clears even while paused.
    debug_lines().render(device);
    if (kvl::LineObject3D* unpaused = kvl::Korvel::line_object(kvl::Korvel::LINES_UNPAUSED)) unpaused->render(device);
    // The scripts' brushes and pens, in the world's space or on the screen.
    // Asked without making it: the render thread never creates the singleton.
    if (Draw* draw = kvl::Singleton<Draw>::instance()) draw->tri_drawer.draw(device);
}

void World::report_drawn_levels_of_detail() {
    // One line when what is drawn changes, not one a frame: a camera and
    // units at rest say it once.
    std::string drawn;
    for (const CullingManager::DrawnStep& step : culling_manager().drawn_lod_steps())
        drawn += (drawn.empty() ? "" : ", ") + step.model.to_string() + " " + std::to_string(step.count);
    if (drawn == _drawn_levels_of_detail)
        return;
    _drawn_levels_of_detail = drawn;
    kvl::log_inf << "[World] Levels of detail drawn: " + (drawn.empty() ? std::string("none") : drawn) + "\n"
                 << std::flush;
}
