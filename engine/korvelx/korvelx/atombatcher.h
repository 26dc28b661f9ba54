#pragma once
// The atom batcher draws many instances of one model atom with one draw
// call. A batch holds the atom's mesh, this frame's instances and a render
// scope per atom number; the device reads it through three producers: a
// per-instance stream of instance numbers (hardware instancing), or the
// mesh replicated once per instance (software path), and the instance
// indices replicated with a vertex offset per instance.
#include "korvelx/geometry_producer.h"
#include "korvelx/index_producer.h"
#include "korvelx/instance_parameters.h"
#include "korvelx/instance_sp.h"
#include "korvelx/shader_parameter_source.h"
#include "korvelx/transform_sp.h"
#include "korvelx/utility/singleton.h"
#include "korvelx/vertex_stream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvl {
class ModelInstance;
}

namespace kvl::atombatcher {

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
            class ShaderParameters : public ShaderParameterSource, public TransformSP, public InstanceSP {
            public:
                explicit ShaderParameters(RenderScope& scope) : _scope(scope) {}

                RasterizerSP* rasterizer_source() override;
                LightSP* light_source() override;
                CustomSP* custom_source() override;
                TransformSP* transform_source() override { return this; }
                InstanceSP* instance_source() override { return this; }
                // The batch's per-instance values.
                InstanceParameters* instance_parameters();

                const Matrix4& world() override { return Matrix4::identity(); }
                const Matrix4& view() override { return rendered_camera().view; }
                const Matrix4& projection() override { return rendered_camera().projection; }

                uint32_t instance_count() override;
                uint32_t instance_step() override { return 1; }
                uint32_t indices_per_instance() override;
                uint32_t source_vertex_count() override;

            private:
                RenderScope& _scope;
            };

            explicit RenderScope(Batch& batch) : _batch(batch), _shader_parameters(*this) {}

            Batch& batch() { return _batch; }
            // The instance the scope represents in the current draw.
            ModelInstance* _instance = nullptr;
            uint32_t _instance_count = 0;
            ShaderParameters& shader_parameters() { return _shader_parameters; }

        private:
            Batch& _batch;
            ShaderParameters _shader_parameters;
        };

        Batch(AtomBatcher* batcher, GeometryProducer* geometry, IndexProducer* indices);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // Empties the per-kind value arrays before this frame's values are gathered.
        void begin_gathering() { _instance_parameters.clear_values(); }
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
        InstanceParameters _instance_parameters;
    };

    // Hardware instancing reads the per-instance stream, else the replicated mesh.
    explicit AtomBatcher(bool hardware_instancing);
    ~AtomBatcher();
    AtomBatcher(const AtomBatcher&) = delete;
    AtomBatcher& operator=(const AtomBatcher&) = delete;

    // A new batch over this batcher's producers, in both batch lists.
    Batch& make_batch();

    GeometryProducer& geometry() { return *_geometry; }
    Indices& indices() { return _indices; }
    const std::vector<std::unique_ptr<Batch>>& batches() const { return _batches; }
    const std::vector<Batch*>& batches_in_use() const { return _in_use; }

private:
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

private:
    const AtomBatcher::Batch* _batch = nullptr;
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

// A batch's place in the batcher's map: four object pointers, then two
// integers; ordered field by field, pointers by address, integers signed.
struct BatchKey {
    const void* a = nullptr;
    const void* b = nullptr;
    const void* c = nullptr;
    const void* d = nullptr;
    int32_t e = 0;
    int32_t f = 0;

    bool operator<(const BatchKey& other) const;
};

class AtomBatcherManager : public Singleton<AtomBatcherManager> {
public:
    AtomBatcherManager() { register_instance(this); }
    // Deletes every batcher and empties both maps and the pending list.
    ~AtomBatcherManager();

    // Deletes the batchers whose key has no instance entry, then empties the pending list.
    void cleanup_unused();

    std::map<BatchKey, AtomBatcher*>& batches() { return _batches; }
    std::map<BatchKey, uint32_t>& instances() { return _instances; }
    std::vector<BatchKey>& pending() { return _pending; }

private:
    std::map<BatchKey, AtomBatcher*> _batches;
    std::map<BatchKey, uint32_t> _instances;
    std::vector<BatchKey> _pending;
};

} // namespace kvl::atombatcher
