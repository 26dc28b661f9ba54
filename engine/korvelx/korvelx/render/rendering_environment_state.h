#pragma once
// The rendering environment's words 1 to 11 (what is being drawn), kept by
// passes that draw an extra view: capture before it, apply after it. The
// capability and settings maps, the global material configuration and the
// threaded flag are never saved or restored.
#include "korvelx/render/rendering_environment.h"

#include <cstdint>

namespace kvl {

struct RenderingEnvironmentState {
    Camera* camera = nullptr;
    ViewPort* viewport = nullptr;
    Light* global_shadow_caster = nullptr;
    OcclusionManager* occlusion_manager = nullptr;
    LightSet* light_set = nullptr;
    SceneBase* scene = nullptr;
    uint32_t ambient_color = 0;
    int32_t technique_index = 0;
    idstring technique_name;
    RenderTarget* color_target = nullptr;
    RenderTarget* depth_target = nullptr;

    void capture(const RenderingEnvironment& environment) {
        camera = environment.camera;
        viewport = environment.viewport;
        global_shadow_caster = environment.global_shadow_caster;
        occlusion_manager = environment.occlusion_manager;
        light_set = environment.light_set;
        scene = environment.scene;
        ambient_color = environment.ambient_color;
        technique_index = environment.technique_index;
        technique_name = environment.technique_name;
        color_target = environment.color_target;
        depth_target = environment.depth_target;
    }
    void apply(RenderingEnvironment& environment) const {
        environment.camera = camera;
        environment.viewport = viewport;
        environment.global_shadow_caster = global_shadow_caster;
        environment.occlusion_manager = occlusion_manager;
        environment.light_set = light_set;
        environment.scene = scene;
        environment.ambient_color = ambient_color;
        environment.technique_index = technique_index;
        environment.technique_name = technique_name;
        environment.color_target = color_target;
        environment.depth_target = depth_target;
    }
    // The same with the singleton; nothing without one.
    void capture() {
        if (const RenderingEnvironment* environment = RenderingEnvironment::instance())
            capture(*environment);
    }
    void apply() const {
        if (RenderingEnvironment* environment = RenderingEnvironment::instance())
            apply(*environment);
    }
};

} // namespace kvl
