#pragma once
// The atom batcher draws many instances of one model atom with one draw
// call. A batch holds the atom's mesh, this frame's instances and a render
// scope per atom number; the device reads it through three producers: a
// per-instance stream of instance numbers (hardware instancing), or the
// mesh replicated once per instance (software path), and the instance
// indices replicated with a vertex offset per instance.
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/render/instance_parameters.h"
#include "korvelx/materials/instance_sp.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/geometry/vertex_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class GeometryAccessor;
class Material;
class RenderDevice;
class RenderTemplate;
struct RenderAtom;
} // namespace kvl

namespace kvl::atombatcher {

class AtomBatcherManager;

// Instancing's failed checks, under the source name "modelinstance".
[[noreturn]] void fail_instancing_check(int line, const char* expression, const std::string& message);

// The material an atom is drawn with: its source's owner material.
Material* batched_atom_material(const RenderAtom& atom);

// The global batching switch: per-instance index offsets by the whole
// mesh's vertex count when set, by the compacted vertex count when clear.
bool offset_by_mesh_vertices();
void set_offset_by_mesh_vertices(bool on);

class AtomBatcher {
public:
    class Batch;

    class Indices : public IndexProducer {
    public:
        uint32_t update_kind() const override { return UPDATE_REFRESHED; }
        void describe(uint32_t& primitive_type, uint32_t& index_count) override;
        // Instance k's indices are the instance list plus k times the offset,
        // in 16-bit arithmetic; exactly count of them from index first on.
        void produce(uint16_t* destination, uint32_t first, uint32_t count) override;

        void set_batch(const Batch* batch) { _batch = batch; }
        const Batch* batch() const { return _batch; }

    private:
        const Batch* _batch = nullptr;
    };

    class Batch {
    public:
        class RenderScope {
        public:
            // What the batched draw reads: the owner atom's rasterizer, light
            // and channel textures, the scope's instance values as custom
            // source, identity world with the camera's view and projection,
            // and the instancing words.
            class ShaderParameters : public ShaderParameterSource, public TransformSP, public InstanceSP {
            public:
                explicit ShaderParameters(RenderScope& scope) : _scope(scope) {}

                RasterizerSP* rasterizer_source() override;
                LightSP* light_source() override;
                Texture* texture(uint32_t channel) override;
                CustomSP* custom_source() override;
                TransformSP* transform_source() override { return this; }
                InstanceSP* instance_source() override { return this; }
                // The scope's per-instance values.
                InstanceParameters* instance_parameters();

                const Matrix4& world() override { return Matrix4::identity(); }
                const Matrix4& view() override { return rendered_camera().view; }
                const Matrix4& projection() override { return rendered_camera().projection; }

                uint32_t instance_count() override;
                uint32_t instance_step() override { return 1; }
                uint32_t indices_per_instance() override;
                uint32_t source_vertex_count() override;

            private:
                ShaderParameterSource* owner_source() const;
                RenderScope& _scope;
            };

            RenderScope(Batch& batch);
            RenderScope(const RenderScope&) = delete;
            RenderScope& operator=(const RenderScope&) = delete;

            Batch& batch() { return _batch; }
            ShaderParameters& shader_parameters() { return _shader_parameters; }
            // Fills the instance values and submits one instanced atom for
            // the gathered instances; the scope is empty afterwards.
            void render(RenderDevice& device);

            // This pass's instances, in batching order.
            std::vector<const RenderAtom*> _atoms;
            InstanceParameters _parameters;
            // The first instance of the current draw.
            const RenderAtom* _owner = nullptr;
            uint32_t _instance_count = 0;
            RenderAtom _render_atom;

        private:
            Batch& _batch;
            ShaderParameters _shader_parameters;
        };

        Batch(AtomBatcher* batcher, GeometryProducer* geometry, IndexProducer* indices);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // Takes the atom into the slot's scope unless the scope is full or
        // the atom cannot share its draw; grows the batcher's capacity.
        bool add(const RenderAtom* atom, int32_t slot);
        // The offset between two instances' vertex numbers, by the switch.
        uint32_t instance_offset() const;

        GeometryProducer* _geometry;
        IndexProducer* _indices;
        std::vector<RenderScope*> _render_scopes;
        AtomBatcher* _batcher;

        uint32_t _instance_count = 0;        // n
        uint32_t _vertices_per_instance = 0; // V
        std::vector<uint16_t> _instance_indices; // I of them
        uint32_t _mesh_vertex_count = 0;     // M
        std::vector<uint16_t> _compacted;    // C mesh vertex numbers, first use order
        const vertexstream* _mesh = nullptr;
    };

    // A bare batcher: hardware instancing reads the per-instance stream,
    // else the replicated mesh.
    explicit AtomBatcher(bool hardware_instancing);
    // The batcher of one atom range and material under an instance struct.
    AtomBatcher(AtomBatcherManager* manager, const RenderAtom& atom, const InstanceParameters& parameters,
                idstring template_name);
    ~AtomBatcher();
    AtomBatcher(const AtomBatcher&) = delete;
    AtomBatcher& operator=(const AtomBatcher&) = delete;

    // A new batch over this batcher's producers, in both batch lists.
    Batch& make_batch();

    // Gathers the atom for the slot; the first atom of a slot makes the
    // batcher active in its manager.
    void add(const RenderAtom* atom, int32_t slot);
    // Draws the slot's atoms in batches of at most instances_per_batch.
    void render(RenderDevice& device, int32_t slot);
    // The template every batch of this pass is drawn with.
    void set_render_template(RenderTemplate* forced) { _forced_template = forced; }

    idstring name() const { return _name; }
    void set_name(idstring name) { _name = name; }
    uint32_t capacity() const { return _capacity; }
    int32_t instances_per_batch() const { return _instances_per_batch; }
    uint32_t indices_per_instance() const { return _indices_per_instance; }
    uint32_t vertices_per_instance() const { return _vertices_per_instance; }
    uint32_t source_vertex_count() const { return _source_vertex_count; }
    const InstanceParameters& parameters() const { return _parameters; }
    RenderTemplate* resolved_template() const { return _resolved_template; }

    GeometryProducer& geometry() { return *_geometry; }
    Indices& indices() { return _indices; }
    const std::vector<std::unique_ptr<Batch>>& batches() const { return _batches; }
    const std::vector<Batch*>& batches_in_use() const { return _in_use; }

private:
    friend class Batch;
    void add_to_batch(const RenderAtom* atom, int32_t slot);
    void resolve_template();
    // The growth step of a scope that outgrew the capacity.
    void grow_capacity();

    AtomBatcherManager* _manager = nullptr;
    int32_t _instances_per_batch = 0;
    GeometryAccessor* _source_geometry = nullptr;
    InstanceParameters _parameters;
    uint32_t _vertices_per_instance = 0;
    uint32_t _indices_per_instance = 0;
    uint32_t _source_vertex_count = 0;
    uint32_t _capacity = 0;
    std::vector<std::vector<const RenderAtom*>> _slots;
    idstring _template_name;
    RenderTemplate* _forced_template = nullptr;
    RenderTemplate* _resolved_template = nullptr;
    uint32_t _template_generation = 0xFFFFFFFFu;
    GeometryProducer* _source_producer = nullptr;
    IndexProducer* _source_indices = nullptr;
    uint32_t _first_index = 0;
    uint32_t _first_vertex = 0;
    idstring _name;
    std::unique_ptr<GeometryProducer> _geometry;
    Indices _indices;
    std::vector<std::unique_ptr<Batch>> _batches;
    std::vector<Batch*> _in_use;
};

// One float per instance: its number.
class HWGeometry : public GeometryProducer {
public:
    uint32_t update_kind() const override { return UPDATE_REFRESHED; }
    void describe(ChannelList& channels, uint32_t& vertex_count) override;
    void produce(void* destination, uint32_t first, uint32_t count) override;
    bool per_instance_stream() const override { return true; }

    void set_batch(const AtomBatcher::Batch* batch) { _batch = batch; }
    // A batcher's stream: as many instance numbers as its capacity.
    void set_batcher(const AtomBatcher* batcher) { _batcher = batcher; }

private:
    const AtomBatcher::Batch* _batch = nullptr;
    const AtomBatcher* _batcher = nullptr;
};

// The mesh's vertices once per instance; positions widen to four floats and
// carry the instance number in the fourth.
class SWGeometry : public GeometryProducer {
public:
    uint32_t update_kind() const override { return UPDATE_REFRESHED; }
    void describe(ChannelList& channels, uint32_t& vertex_count) override;
    void produce(void* destination, uint32_t first, uint32_t count) override;

    void set_batch(const AtomBatcher::Batch* batch) { _batch = batch; }

private:
    const AtomBatcher::Batch* _batch = nullptr;
};

} // namespace kvl::atombatcher

#include "korvelx/render/atom_batcher_manager.h"
