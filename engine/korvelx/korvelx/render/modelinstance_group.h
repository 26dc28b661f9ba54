#pragma once
// ModelInstanceGroup: many copies of one small mesh, each with its own
// transform, drawn as one atom. The geometry part repeats the mesh's
// vertices per instance with positions and direction vectors transformed;
// the index part repeats the indices with a vertex offset per instance.
// The owner adds lists of instance matrices on the main thread; the render
// side reads a copy that the freeze with flag 4 rebuilds.
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/render/render_submission.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/geometry/vertex_stream.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace kvl {

class Model;
class RenderDevice;

class ModelInstanceGroup : public RenderStateObject {
public:
    using InstanceList = std::vector<Matrix4>;

    class Geometry : public GeometryProducer {
    public:
        explicit Geometry(ModelInstanceGroup* group) : _group(group) {}
        uint32_t update_kind() const override { return UPDATE_REFRESHED; }
        void describe(ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        ModelInstanceGroup* _group;
    };

    class GIndices : public IndexProducer {
    public:
        explicit GIndices(ModelInstanceGroup* group) : _group(group) {}
        uint32_t update_kind() const override { return UPDATE_DYNAMIC; }
        void describe(uint32_t& primitive_type, uint32_t& index_count) override;
        void produce(uint16_t* destination, uint32_t index_offset, uint32_t vertices) override;

    private:
        ModelInstanceGroup* _group;
    };

    // Keeps a copy of the mesh's vertices (in its channel order) and indices.
    ModelInstanceGroup(const vertexstream& mesh, std::vector<uint16_t> indices);
    // From a model's first atom: the model leaves its parent and sits at the
    // origin, so the instance matrices alone place the copies. With the
    // freeze-request flag every added list asks for a freeze with flag 4.
    ModelInstanceGroup(Model& source, bool freeze_request);
    ModelInstanceGroup(const ModelInstanceGroup&) = delete;
    ModelInstanceGroup& operator=(const ModelInstanceGroup&) = delete;

    // Appends a list to the main lists; the render side sees it after the next freeze with flag 4.
    void add_instance_list(InstanceList list);
    // Appends a caller-owned list, which must live as long as the group holds it.
    void add_matrix_list(const InstanceList* list);
    // The render copies: every main list copied, in order.
    void copy_render_lists();
    void freeze(uint32_t flags) override;

    // Instances drawn: the render-side total, capped so that indices and
    // vertex numbers stay 16-bit (the first cap logs one warning per group).
    uint32_t size();

    // Adds the atom to the render list unless there is nothing to draw.
    void render(RenderList& render_list, const RenderTemplateSet& templates);
    // Submits the group's atom (made from the source model's) unless there is
    // nothing to draw; the vertices are produced again every drawn frame.
    void render(RenderDevice& device);
    const RenderAtom& render_atom() const { return _render_atom; }
    Model* source() const { return _source; }

    // Rebuilds the per-instance buffer for a new channel list and instance
    // count, keeping the bytes of the channels both layouts hold.
    void change_instance_layout(const ChannelList& channels, uint32_t instance_count);

    const ChannelList& mesh_channels() const { return _mesh_channels; }
    uint32_t mesh_vertex_count() const { return _vertex_count; }
    Geometry& geometry() { return _geometry; }
    GIndices& indices() { return _gindices; }
    const RenderSubmission& atom() const { return _atom; }
    RenderSubmission& atom() { return _atom; }
    // The lists the render side draws: the copy taken at the last freeze
    // under the threaded renderer, the live lists without it.
    const std::vector<const InstanceList*>& render_lists() const {
        return threaded_rendering() ? _render_pointers : _lists;
    }

    const ChannelList& instance_channels() const { return _instance_channels; }
    const std::vector<uint32_t>& instance_offsets() const { return _instance_offsets; }
    uint32_t instance_stride() const { return _instance_stride; }
    uint32_t instance_count() const { return _instance_count; }
    const std::vector<unsigned char>& instance_data() const { return _instance_data; }

    std::vector<uint16_t> _indices;

private:
    // The device's view of a source model's first atom (defined where used).
    struct SourceMesh;
    static SourceMesh source_mesh(Model& source);
    ModelInstanceGroup(SourceMesh mesh, Model& source, bool freeze_request);

    ChannelList _mesh_channels;
    uint32_t _vertex_count;
    std::vector<unsigned char> _mesh_memory;
    vertexstream _mesh;
    // Main lists: caller-owned, or kept in _owned_lists.
    std::vector<const InstanceList*> _lists;
    std::deque<InstanceList> _owned_lists;
    std::vector<InstanceList> _render_lists;
    std::vector<const InstanceList*> _render_pointers;
    bool _freeze_request = true;
    Model* _source = nullptr;
    RenderAtom _render_atom;
    uint32_t _template_generation = 0xFFFFFFFFu;
    bool _warned = false;
    Geometry _geometry;
    GIndices _gindices;
    RenderSubmission _atom;

    ChannelList _instance_channels;
    std::vector<uint32_t> _instance_offsets;
    uint32_t _instance_stride = 0;
    uint32_t _instance_count = 0;
    std::vector<unsigned char> _instance_data;
};

} // namespace kvl
