#include "korvelx/render/modelinstance_group.h"

#include "korvelx/render/atombatcher.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>

namespace kvl {

namespace {

ChannelList instance_group_channels(const vertexstream& mesh) {
    ChannelList channels;
    mesh.channel_list(channels);
    return channels;
}

uint32_t instance_group_vertex_count(const vertexstream& mesh) {
    return mesh.channels().empty() ? 0 : mesh.channels().front().count;
}

Vector3 instance_group_read(const vertexstream::channel_base& c, uint32_t i) {
    float v[3];
    std::memcpy(v, c.element(i), sizeof v);
    return {v[0], v[1], v[2]};
}

void instance_group_write(const vertexstream::channel_base& c, uint32_t i, const Vector3& v) {
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(c.element(i), f, sizeof f);
}

} // namespace

ModelInstanceGroup::ModelInstanceGroup(const vertexstream& mesh, std::vector<uint16_t> indices)
    : _indices(std::move(indices)), _mesh_channels(instance_group_channels(mesh)),
      _vertex_count(instance_group_vertex_count(mesh)),
      _mesh_memory(static_cast<size_t>(vertex_size(_mesh_channels)) * _vertex_count),
      _mesh(_mesh_channels, _mesh_memory.data(), _vertex_count), _geometry(this), _gindices(this) {
    copy_channels(_mesh, mesh, {}, false);
    _atom.geometry = &_geometry;
    _atom.indices = &_gindices;
}

void ModelInstanceGroup::add_instance_list(InstanceList list) {
    _owned_lists.push_back(std::move(list));
    _lists.push_back(&_owned_lists.back());
    schedule_render_state(4);
}

void ModelInstanceGroup::add_matrix_list(const InstanceList* list) {
    _lists.push_back(list);
    if (_freeze_request)
        schedule_render_state(4);
}

void ModelInstanceGroup::copy_render_lists() {
    _render_lists.clear();
    for (const InstanceList* list : _lists)
        _render_lists.push_back(*list);
    _render_pointers.clear();
    for (const InstanceList& list : _render_lists)
        _render_pointers.push_back(&list);
}

void ModelInstanceGroup::freeze(uint32_t flags) {
    if (flags & 4)
        copy_render_lists();
}

uint32_t ModelInstanceGroup::size() {
    uint64_t total = 0;
    for (const InstanceList* list : render_lists())
        total += list->size();
    const uint64_t per_instance_indices = _indices.size();
    uint64_t capped = total;
    // Index count and vertex numbers both have to stay 16-bit.
    if (per_instance_indices > 0 && total * per_instance_indices >= 0x10000)
        capped = std::min<uint64_t>(capped, 0xFFFF / per_instance_indices);
    if (_vertex_count > 0 && total * _vertex_count > 0x10000)
        capped = std::min<uint64_t>(capped, 0x10000 / _vertex_count);
    if (capped != total && !_warned) {
        _warned = true;
        log_wrn << "[ModelInstanceGroup] Does not handle more than 0xffff vertices." << std::endl;
    }
    return static_cast<uint32_t>(capped);
}

void ModelInstanceGroup::render(RenderList& render_list, const RenderTemplateSet& templates) {
    const uint32_t count = size();
    if (count == 0)
        return;
    _atom.refresh_template(templates);
    _atom.primitive_count = static_cast<uint32_t>(_indices.size()) * count / 3;
    _atom.vertex_count = _vertex_count * count;
    ++_atom.draw_count;
    render_list.push_back(&_atom);
}

void ModelInstanceGroup::Geometry::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = _group->_mesh_channels;
    vertex_count = _group->_vertex_count * _group->size();
}

void ModelInstanceGroup::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    ModelInstanceGroup& group = *_group;
    const uint32_t per_instance = group._vertex_count;
    if (first != 0)
        atombatcher::fail_instancing_check(__LINE__, "vertex_offset == 0", "");
    if (vertices != per_instance * group.size())
        atombatcher::fail_instancing_check(__LINE__, "vertices == _group->size() * _group->_source_geometry.size()", "");
    if (vertices == 0)
        return;
    const vertexstream out(group._mesh_channels, destination, vertices);

    std::vector<uint32_t> directions;
    if (group._mesh.has_channel(CK_TANGENT))
        directions = {CK_NORMAL, CK_TANGENT, CK_BINORMAL};
    else if (group._mesh.has_channel(CK_NORMAL))
        directions = {CK_NORMAL};
    std::vector<uint32_t> transformed = directions;
    transformed.push_back(CK_POSITION);

    const uint32_t instances = vertices / per_instance;
    uint32_t k = 0;
    for (const InstanceList* list : group.render_lists())
        for (const Matrix4& m : *list) {
            if (k == instances)
                break;
            const uint32_t base = k * per_instance;
            if (group._mesh.has_channel(CK_POSITION)) {
                const vertexstream::channel_base from = group._mesh.find_channel(CK_POSITION);
                const vertexstream::channel_base to = out.find_channel(CK_POSITION);
                for (uint32_t j = 0; j < per_instance; ++j)
                    instance_group_write(to, base + j, m.transform_point(instance_group_read(from, j)));
            }
            for (uint32_t key : directions) {
                if (!group._mesh.has_channel(key))
                    continue;
                const vertexstream::channel_base from = group._mesh.find_channel(key);
                const vertexstream::channel_base to = out.find_channel(key);
                for (uint32_t j = 0; j < per_instance; ++j)
                    instance_group_write(to, base + j, m.transform_vector(instance_group_read(from, j)));
            }
            ++k;
        }
    // Texture coordinates, colours and weights are the same for every instance.
    copy_channels(out, group._mesh, transformed, true);
}

void ModelInstanceGroup::GIndices::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = TRIANGLE_LIST;
    index_count = static_cast<uint32_t>(_group->_indices.size()) * _group->size();
}

void ModelInstanceGroup::GIndices::produce(uint16_t* destination, uint32_t index_offset, uint32_t vertices) {
    if (index_offset != 0)
        atombatcher::fail_instancing_check(__LINE__, "index_offset == 0", "");
    if (vertices != _group->size() * _group->_indices.size())
        atombatcher::fail_instancing_check(__LINE__, "vertices == _group->size() * _group->_indices.size()", "");
    const uint32_t count = _group->size();
    const uint32_t per_instance = _group->_vertex_count;
    for (uint32_t k = 0; k < count; ++k)
        for (uint16_t index : _group->_indices)
            *destination++ = static_cast<uint16_t>(index + k * per_instance);
}

void ModelInstanceGroup::change_instance_layout(const ChannelList& channels, uint32_t instance_count) {
    const uint32_t stride = vertex_size(channels);
    if (stride == _instance_stride && channels == _instance_channels)
        return;
    std::vector<uint32_t> offsets;
    uint32_t offset = 0;
    for (const ChannelDecl& channel : channels) {
        offsets.push_back(offset);
        offset += channel_type_size(channel.type);
    }
    std::vector<unsigned char> data(static_cast<size_t>(stride) * instance_count, 0);
    const uint32_t kept = std::min(instance_count, _instance_count);
    for (size_t n = 0; n < channels.size(); ++n) {
        const auto old = std::find(_instance_channels.begin(), _instance_channels.end(), channels[n]);
        if (old == _instance_channels.end())
            continue;
        const uint32_t old_offset = _instance_offsets[static_cast<size_t>(old - _instance_channels.begin())];
        const uint32_t size = channel_type_size(channels[n].type);
        for (uint32_t i = 0; i < kept; ++i)
            std::memcpy(&data[static_cast<size_t>(i) * stride + offsets[n]],
                        &_instance_data[static_cast<size_t>(i) * _instance_stride + old_offset], size);
    }
    _instance_data = std::move(data);
    _instance_channels = channels;
    _instance_offsets = std::move(offsets);
    _instance_count = instance_count;
    _instance_stride = stride;
}

} // namespace kvl
