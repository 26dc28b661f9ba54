#pragma once
// Rope: a tube of constant radius through control points that scripts set
// in world space. The main thread writes the geometry input; the render
// side rebuilds the mesh from its copy under the rope's lock. With threaded
// rendering the two copies are exchanged when render state is frozen.
#include "scene/models/rope_description.h"
#include "scene/models/rope_geometry.h"

#include "platform/threads/critical_section.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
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

    // The mesh to the device, read under the rope's lock: 16 floats a vertex
    // (position, normal, tangent, binormal, the texture coordinates twice).
    class RopeVertexProducer : public kvl::GeometryProducer {
    public:
        explicit RopeVertexProducer(Rope& rope) : _rope(&rope) {}
        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        Rope* _rope;
    };
    class RopeIndexProducer : public kvl::IndexProducer {
    public:
        explicit RopeIndexProducer(Rope& rope) : _rope(&rope) {}
        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(uint32_t& primitive_type, uint32_t& index_count) override;
        void produce(uint16_t* destination, uint32_t first, uint32_t count) override;

    private:
        Rope* _rope;
    };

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
    // Render side: a dirty mesh rebuilt first, the camera depth measured,
    // then the batch drawn when it has a triangle.
    void render(kvl::RenderDevice& device) override;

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
    RopeVertexProducer _vertex_producer{*this};
    RopeIndexProducer _index_producer{*this};
};
