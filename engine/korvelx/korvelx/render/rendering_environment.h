#pragma once
// RenderingEnvironment: what is being drawn right now (camera, viewport,
// scene context, technique, targets) beside the device's capabilities, the
// render settings, the global material configuration and whether drawing
// runs on the render thread. It belongs to the thread that draws and has no
// lock; passes that change words 1 to 11 save and restore them with
// RenderingEnvironmentState.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>

namespace kvl {

class Camera;
class CustomShaderParameterSource;
class Light;
class LightSet;
class OcclusionManager;
class RenderTarget;
class SceneBase;
class VariantMap;
class ViewPort;

class RenderingEnvironment : public Singleton<RenderingEnvironment, EmptySingeltonTagStruct> {
public:
    // The number a technique has in the render-template database, -1 for a
    // name it lacks. The database installs it once it numbers techniques.
    using TechniqueIndexer = int32_t (*)(idstring name);

    explicit RenderingEnvironment(bool threaded);
    RenderingEnvironment(const RenderingEnvironment&) = delete;
    RenderingEnvironment& operator=(const RenderingEnvironment&) = delete;
    virtual ~RenderingEnvironment();

    // Stores the name and the index the installed indexer gives it (-1
    // without one).
    void set_technique(idstring name);
    static void set_technique_indexer(TechniqueIndexer indexer);

    // Words 1 to 11: captured and applied by RenderingEnvironmentState.
    Camera* camera = nullptr;
    ViewPort* viewport = nullptr;
    Light* global_shadow_caster = nullptr;
    OcclusionManager* occlusion_manager = nullptr;
    LightSet* light_set = nullptr;
    SceneBase* scene = nullptr;
    // Alpha, red, green, blue from the high byte down; nothing sets it, so
    // it starts black and transparent.
    uint32_t ambient_color = 0;
    int32_t technique_index = 0;
    idstring technique_name{"default"};
    RenderTarget* color_target = nullptr;
    RenderTarget* depth_target = nullptr;
    // Words 12 to 14: never saved or restored.
    VariantMap* capabilities = nullptr;
    // Owned.
    VariantMap* render_settings = nullptr;
    CustomShaderParameterSource* global_material_configuration = nullptr;

    // Read by objects at construction to choose their render copies.
    bool threaded() const { return _threaded; }

private:
    bool _threaded;
    inline static TechniqueIndexer s_technique_indexer = nullptr;
};

} // namespace kvl
