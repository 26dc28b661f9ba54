#pragma once
// Rope: a tube of constant radius through control points that scripts set
// in world space. The main thread writes the geometry input; the render
// side rebuilds the mesh from its copy under the rope's lock. With threaded
// rendering the two copies are exchanged when render state is frozen.
#include "scene/models/rope_description.h"
#include "scene/models/rope_geometry.h"

#include "platform/threads/critical_section.h"

#include "korvelx/scene/model.h"

#include <vector>

namespace kvl {
class Material;
}

class SceneModel;

class Rope : public kvl::ScriptReference<Rope, kvl::Model> {
public:
    static constexpr const char* TYPE_NAME = "Rope";
    static constexpr uint32_t TYPE_ID = 0xA3A77296;
    static constexpr uint32_t FREEZE_INPUT = 8;
    static constexpr uint32_t FREEZE_DIRTY = 0x10;

    struct GeometryInput {
        float camera_depth = 0.0f;
        int32_t sides = 0;
        std::vector<kvl::Vector3> control_points;
    };

    // Named after the description and linked under the orientation object
    // when there is one.
    Rope(const RopeDescription& description, kvl::Object3D* orientation_object, kvl::Material* material,
         SceneModel* scene_model);
    ~Rope() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::Model::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    static void register_script_methods(kvl::script::ClassBinding<Rope>& binding);

    // World points: into object space, the sides chosen, the mesh marked for
    // a rebuild on the render side.
    void set_control_points(const std::vector<kvl::Vector3>& world_points);
    void update_bounds();
    // The render side's rebuild from the read input, under the lock. A
    // failed build leaves an empty mesh and logs one ERR line.
    void update_geometry();
    void freeze(uint32_t flags) override;
    void apply_controllers() override;

    const RopeDescription& description() const { return *_description; }
    const GeometryInput& write_input() const { return _inputs[0]; }
    const GeometryInput& read_input() const { return *_read; }
    // The render side measures it; the next set_control_points uses it.
    void set_camera_depth(float depth) { _read->camera_depth = depth; }
    const RopeBounds& bounds() const { return _bounds; }
    bool geometry_dirty() const { return _geometry_dirty; }
    // The mesh, read under the lock.
    RopeMesh mesh() const;

    bool toggle_debug_lines();
    bool toggle_debug_print();

private:
    const RopeDescription* _description;
    kvl::Material* _material;
    SceneModel* _scene_model;
    GeometryInput _inputs[2];
    GeometryInput* _read;
    RopeBounds _bounds;
    bool _debug_lines = false;
    bool _debug_print = false;
    bool _geometry_dirty = false;
    bool _scene_model_awake = false;
    kvl::Matrix4 _last_world;
    mutable platform::CriticalSection _geometry_lock{4000};
    RopeMesh _mesh;
};
