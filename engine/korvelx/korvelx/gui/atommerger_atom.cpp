#include "korvelx/gui/atommerger.h"

#include "korvelx/gui/workspace_object.h"
#include "korvelx/render/render_device.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/error.h"

#include <cmath>
#include <cstring>

namespace kvl_gui {

AtomMerger::Atom::Atom(const MergeKey& key, AtomMerger* merger) : _key(key), _merger(merger) {
    _geometry.atom_word = DrawHelper::ATOM_WORD;
    _geometry.primitive_kind = DrawHelper::TRIANGLE_LIST;
    _geometry.render_template = key.render_template;
    _geometry.parameters = this;
    _geometry.geometry = {this};
    _geometry.primitive_count = 0;
    _geometry.instance_key = kvl::idstring("AtomMerger");
}

void AtomMerger::Atom::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    gui_vertex_channels(channels, _key.uv_channels);
    vertex_count = 3 * _geometry.primitive_count;
}

void AtomMerger::Atom::produce(void* destination, uint32_t first, uint32_t vertices) {
    const uint32_t count = 3 * _geometry.primitive_count;
    if (first == 0 && vertices == count) {
        fill_vertices(static_cast<uint8_t*>(destination));
        return;
    }
    const uint32_t size = gui_vertex_size(_key.uv_channels);
    std::vector<uint8_t> all(size_t(count) * size);
    fill_vertices(all.data());
    if (first >= count)
        return;
    const uint32_t copied = std::min(vertices, count - first);
    std::memcpy(destination, all.data() + size_t(first) * size, size_t(copied) * size);
}

void AtomMerger::Atom::fill_vertices(uint8_t* out) {
    const uint32_t size = gui_vertex_size(_key.uv_channels);
    uint8_t* const start = out;
    uint8_t* const end = start + size_t(_geometry.primitive_count) * 3 * size;
    for (Entry* entry : _entries) {
        // The merger batches draw helpers only.
        auto* helper = static_cast<DrawHelper*>(entry->object);
        WorkspaceObject* owner = helper->owner();
        const size_t bytes = size_t(owner->triangle_count(helper->part())) * 3 * size;
        // A count that grew without an invalidation would write past the atom.
        if (out + bytes > end)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__,
                                     "buffer == start + vertices * (16 + _key.uv_channels * 8)",
                                     "buffer overwrite/underwrite");
        owner->write_vertices(out, helper->part());
        const kvl::Matrix4& world = entry->geometry.parameters->transform_source()->world();
        for (uint8_t* vertex = out; vertex < out + bytes; vertex += size) {
            float p[3];
            std::memcpy(p, vertex, sizeof p);
            const kvl::Vector3 moved = world.transform_point({p[0], p[1], p[2]});
            p[0] = moved.x;
            p[1] = moved.y;
            p[2] = moved.z;
            std::memcpy(vertex, p, sizeof p);
        }
        out += bytes;
    }
    if (out != end)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "buffer == start + vertices * (16 + _key.uv_channels * 8)",
                                 "buffer overwrite/underwrite");
}

const kvl::Matrix4& AtomMerger::Atom::view() {
    return _transform ? _transform->view() : kvl::Matrix4::identity();
}

const kvl::Matrix4& AtomMerger::Atom::projection() {
    return _transform ? _transform->projection() : kvl::Matrix4::identity();
}

void AtomMerger::Atom::draw(kvl::RenderDevice& device) {
    if (_geometry.primitive_count == 0 || _entries.empty())
        return;
    if (!_key.screen) {
        if (const kvl::Camera* camera = gui_current_camera()) {
            const kvl::Vector3 centre = (_bounds.max + _bounds.min) * 0.5f;
            const float radius = (_bounds.max - _bounds.min).length() * 0.5f;
            for (const kvl::FrustumPlane& plane : camera->render_frustum())
                if (kvl::dot(plane.normal, centre - plane.point) < -radius)
                    return;
        }
    }
    Entry& first = *_entries.front();
    _geometry.sort_depth = first.object->depth();
    kvl::ShaderParameterSource* source = first.geometry.parameters;
    _rasterizer = source->rasterizer_source();
    _transform = source->transform_source();
    const int32_t diffuse = gui_diffuse_texture_index();
    _texture = diffuse < 0 ? nullptr : source->texture(uint32_t(diffuse));
    device.submit_atom(_geometry);
}

} // namespace kvl_gui
