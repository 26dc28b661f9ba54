#pragma once
// Cloth: a model that shows a simulated cloth in the place of one object of
// its scene model (the source). The physics cloth writes its vertices into
// the cloth's receive buffers at each fetch; each frame the cloth follows
// its source, keeps its bounds and the simulation region current and feeds
// the wind in. Under threaded rendering the freeze copies the buffers for
// the render thread, and three producers hand that copy to the device.
#include "physics/cloth/cloth_desc.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "lua.h"

#include <cstdint>
#include <vector>

class PhysicsScene;
class SceneModel;
class Unit;

namespace kvl {
class LineObject3D;
}

namespace ps3_name_collision {

class Body;

struct ClothVertex {
    kvl::Vector3 position; // metres, world frame
    kvl::Vector3 normal;
};

struct ClothBuffers {
    uint32_t vertex_count = 0;
    std::vector<ClothVertex> vertices;
    uint32_t index_count = 0;
    std::vector<uint16_t> indices;
    uint32_t parent_count = 0;
    std::vector<uint32_t> parent_indices;
};

class Cloth : public kvl::ScriptReference<Cloth, kvl::Model> {
public:
    static constexpr const char* TYPE_NAME = "Cloth";
    static constexpr uint32_t TYPE_ID = 0x6EB83882;
    // The render state's flag for the buffer copy.
    static constexpr uint32_t FREEZE_BUFFERS = 32;
    static constexpr float BOUNDS_HALF_EDGE = 10.0f;

    // Positions and normals in the cloth's frame, centimetres: 24 bytes.
    class ClothVertexProducer : public kvl::GeometryProducer {
    public:
        explicit ClothVertexProducer(Cloth& cloth) : _cloth(&cloth) {}
        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        Cloth* _cloth;
    };
    // The source mesh's texture coordinates (channels 7 and 8 as it has
    // them) of each vertex's parent.
    class ClothExtraProducer : public kvl::GeometryProducer {
    public:
        explicit ClothExtraProducer(Cloth& cloth) : _cloth(&cloth) {}
        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;
        bool has_uv0() const { return _has_uv0; }
        bool has_uv1() const { return _has_uv1; }

    private:
        Cloth* _cloth;
        bool _has_uv0 = false;
        bool _has_uv1 = false;
    };
    class ClothIndexProducer : public kvl::IndexProducer {
    public:
        explicit ClothIndexProducer(Cloth& cloth) : _cloth(&cloth) {}
        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(uint32_t& primitive_type, uint32_t& index_count) override;
        void produce(uint16_t* destination, uint32_t first, uint32_t count) override;

    private:
        Cloth* _cloth;
    };

    // The source must be a model of the scene model with exactly one
    // material (ClothDesc::create_cloth checks it).
    Cloth(PhysicsScene* scene, ClothDesc& desc, kvl::Model& source, SceneModel* scene_model, float bounds_half_size);
    ~Cloth() override;
    Cloth(const Cloth&) = delete;
    Cloth& operator=(const Cloth&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::Model::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    static void register_script_methods(kvl::script::ClassBinding<Cloth>& binding);

    // The frame's update: follow the source, then (simulating) bounds, the
    // simulation region, the wind and the render copy.
    void apply_controllers() override;
    void collect_dependencies(std::vector<kvl::Object3D*>& objects) override;
    // The counts of the render side's buffers, the versions raised, drawn.
    void render(kvl::RenderDevice& device) override;
    void freeze(uint32_t flags) override;

    // The world box in centimetres, refreshed from the physics cloth.
    const NxBounds3& bounds();
    kvl::Vector3 min() { return nx_to_vector(bounds().min); }
    kvl::Vector3 max() { return nx_to_vector(bounds().max); }
    kvl::Vector3 center();
    // Pushes {position, vertex, cloth, distance} or nil.
    void raycast(const kvl::Vector3& start, const kvl::Vector3& end, lua_State* L);
    void debug_draw(float r, float g, float b);

    bool has_cloth() const { return _cloth != nullptr; }
    bool is_static() const { return _cloth && (_cloth->getFlags() & NX_CLF_STATIC); }
    NxCloth* nx_cloth() const { return _cloth; }
    kvl::idstring cloth_name() const { return _desc->_name; }
    ClothDesc& desc() const { return *_desc; }
    kvl::Model* source() const { return _source; }
    Unit* unit() const { return _unit; }
    void set_unit(Unit* unit) { _unit = unit; }
    SceneModel* scene_model() const { return _scene_model; }
    void set_external_acceleration(const kvl::Vector3& acceleration) { _external_acceleration = acceleration; }
    const kvl::Vector3& external_acceleration() const { return _external_acceleration; }
    float bounds_half_size() const { return _bounds_half_size; }
    const ClothBuffers& buffers() const { return _buffers; }
    const ClothBuffers& render_buffers() const { return *_render_side; }
    const NxMeshData& mesh_data() const { return _mesh_data; }
    int32_t anchor_vertex() const { return _anchor_vertex; }
    Body* anchor_body() const;
    // The vertices the physics cloth has, or the description's before it.
    uint32_t vertex_limit() const { return static_cast<uint32_t>(_desc->vertices().size()); }

    // Simulation on and off (creates or releases the physics cloth).
    void enable() { set_enabled(true); }
    void set_enabled(bool on);
    void set_simulated(bool on) { set_enabled(on); }
    // Queues the static flag unless it is set or asked for; returns whether
    // the cloth was static already.
    bool freeze_simulation();
    // Queues clearing the static flag when it is set; keeps the scene model
    // awake for 10 frames either way.
    void wake();
    void wake_up(float counter);
    void apply_attachments();

    // The commands of the script methods; a vertex outside the cloth is
    // ignored. Positions in centimetres, velocities in cm/s.
    void attach_vertex_to_position(int32_t vertex, const kvl::Vector3& position);
    void attach_to_body(Body* body, bool two_way, bool tearable);
    void attach_to_colliding_bodies(bool two_way, bool tearable);
    void attach_vertex(int32_t vertex);
    void attach_vertex_to_body(int32_t vertex, Body* body, const kvl::Vector3& position, bool two_way, bool tearable,
                               bool anchor);
    void detach_vertex(int32_t vertex);
    void detach_from_body(Body* body);
    void add_velocity_change_at_vertex(int32_t vertex, const kvl::Vector3& velocity);
    void add_radial_velocity_change(const kvl::Vector3& position, float magnitude, float radius);
    void tear_vertex(int32_t vertex, const kvl::Vector3& normal);
    void attach_group(kvl::idstring group);
    void detach_group(kvl::idstring group);
    void add_velocity_change_to_group(kvl::idstring group, const kvl::Vector3& velocity);
    void tear_group(kvl::idstring group, const kvl::Vector3& normal);

    // The render anchor's displacement (cm) as the main thread sees it now.
    kvl::Vector3 anchor_offset() const;

    static kvl::Vector3 nx_to_vector(const NxVec3& v) { return {v.x, v.y, v.z}; }

private:
    bool vertex_inside(int32_t vertex) const { return vertex >= 0 && static_cast<uint32_t>(vertex) < vertex_limit(); }
    void schedule_buffers();
    static void size_buffers(ClothBuffers& buffers, size_t vertices, size_t indices);

    PhysicsScene* _scene;
    ClothDesc* _desc;
    kvl::Model* _source;
    Unit* _unit = nullptr;
    NxBounds3 _bounds;
    kvl::Vector3 _external_acceleration;
    NxCloth* _cloth = nullptr;
    NxMeshData _mesh_data;
    uint32_t _last_vertex_count = 0;
    ClothBuffers _buffers;
    ClothBuffers _render_buffers;
    ClothBuffers* _render_side;
    // The source mesh's texture coordinates per source vertex, taken once.
    std::vector<float> _source_uv0;
    std::vector<float> _source_uv1;
    bool _source_has_uv0 = false;
    bool _source_has_uv1 = false;
    ClothVertexProducer _vertex_producer{*this};
    ClothExtraProducer _extra_producer{*this};
    ClothIndexProducer _index_producer{*this};
    SceneModel* _scene_model;
    int32_t _anchor_vertex = -1;
    kvl::WeakPointer<Body> _anchor_body;
    // The anchor displacement the render side uses, taken at the freeze.
    kvl::Vector3 _render_anchor_offset;
    bool _render_anchor = false;
    float _bounds_half_size;
    // What the queue will leave of the static flag.
    bool _static_wanted = false;
};

} // namespace ps3_name_collision
