#include "korvelx/render/atombatcher.h"

#include "korvelx/geometry/primitive_type.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kvl::atombatcher {

namespace {
std::atomic<bool> g_offset_by_mesh_vertices{true};
} // namespace

bool offset_by_mesh_vertices() { return g_offset_by_mesh_vertices.load(std::memory_order_relaxed); }
void set_offset_by_mesh_vertices(bool on) { g_offset_by_mesh_vertices.store(on, std::memory_order_relaxed); }

// --- Indices

void AtomBatcher::Indices::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = TRIANGLE_LIST;
    index_count = _batch ? _batch->_instance_count * static_cast<uint32_t>(_batch->_instance_indices.size()) : 0;
}

void AtomBatcher::Indices::produce(uint16_t* destination, uint32_t first, uint32_t count) {
    if (!_batch || count == 0)
        return;
    const std::vector<uint16_t>& list = _batch->_instance_indices;
    const uint32_t per_instance = static_cast<uint32_t>(list.size());
    KVL_CHECK(per_instance > 0);
    const uint16_t offset = static_cast<uint16_t>(_batch->instance_offset());
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t index = first + j;
        const uint16_t k = static_cast<uint16_t>(index / per_instance);
        destination[j] = static_cast<uint16_t>(list[index % per_instance] + static_cast<uint16_t>(k * offset));
    }
}

// --- Batch

AtomBatcher::Batch::Batch(AtomBatcher* batcher, GeometryProducer* geometry, IndexProducer* indices)
    : _geometry(geometry), _indices(indices), _batcher(batcher) {}

AtomBatcher::Batch::~Batch() {
    for (RenderScope* scope : _render_scopes)
        delete scope;
}

uint32_t AtomBatcher::Batch::instance_offset() const {
    return offset_by_mesh_vertices() ? _mesh_vertex_count : static_cast<uint32_t>(_compacted.size());
}

// --- AtomBatcher

AtomBatcher::AtomBatcher(bool hardware_instancing)
    : _geometry(hardware_instancing ? static_cast<GeometryProducer*>(new HWGeometry)
                                    : static_cast<GeometryProducer*>(new SWGeometry)) {}

AtomBatcher::Batch& AtomBatcher::make_batch() {
    _batches.push_back(std::make_unique<Batch>(this, _geometry.get(), &_indices));
    _in_use.push_back(_batches.back().get());
    return *_batches.back();
}

// --- HWGeometry

void HWGeometry::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = {{CT_FLOAT1, CK_POSITION1}};
    vertex_count = _batch ? _batch->_instance_count : _batcher ? _batcher->capacity() : 0;
}

void HWGeometry::produce(void* destination, uint32_t first, uint32_t count) {
    float* out = static_cast<float*>(destination);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(first + i);
}

// --- SWGeometry

void SWGeometry::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels.clear();
    vertex_count = 0;
    if (!_batch || !_batch->_mesh)
        return;
    _batch->_mesh->channel_list(channels);
    for (ChannelDecl& channel : channels)
        if (channel.key == CK_POSITION)
            channel.type = CT_FLOAT4;
    vertex_count = _batch->_instance_count * _batch->_vertices_per_instance;
}

void SWGeometry::produce(void* destination, uint32_t first, uint32_t count) {
    if (!_batch || !_batch->_mesh || count == 0)
        return;
    ChannelList layout;
    uint32_t described = 0;
    describe(layout, described);
    KVL_CHECK(first + count <= described);
    const vertexstream out(layout, destination, count);
    const uint32_t per_instance = _batch->_vertices_per_instance;
    const std::vector<vertexstream::channel_base>& sources = _batch->_mesh->channels();
    for (size_t c = 0; c < sources.size(); ++c) {
        const vertexstream::channel_base& from = sources[c];
        const vertexstream::channel_base& to = out.channels()[c];
        const uint32_t size = channel_type_size(from.type);
        for (uint32_t v = 0; v < count; ++v) {
            const uint32_t vertex = first + v;
            const uint32_t k = vertex / per_instance, j = vertex % per_instance;
            const uint32_t mesh_vertex = _batch->_compacted.empty() ? j : _batch->_compacted[j];
            if (from.key == CK_POSITION) {
                float position[4] = {0.0f, 0.0f, 0.0f, static_cast<float>(k)};
                std::memcpy(position, from.element(mesh_vertex), std::min<uint32_t>(size, 12));
                std::memcpy(to.element(v), position, sizeof position);
            } else {
                std::memcpy(to.element(v), from.element(mesh_vertex), size);
            }
        }
    }
}

} // namespace kvl::atombatcher
