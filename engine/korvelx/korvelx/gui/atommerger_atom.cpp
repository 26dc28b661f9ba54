#include "korvelx/gui/atommerger.h"

#include "korvelx/gui/workspace.h"
#include "korvelx/gui/workspace_object.h"
#include "korvelx/render/render_device.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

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
    refresh();
    const uint32_t count = 3 * _geometry.primitive_count;
    if (first >= count)
        return;
    const uint32_t size = gui_vertex_size(_key.uv_channels);
    const uint32_t copied = std::min(vertices, count - first);
    std::memcpy(destination, _vertices.data() + size_t(first) * size, size_t(copied) * size);
}

namespace atom_detail {

[[noreturn]] void overwrite_failure(int line) {
    kvl::throw_check_failure(KVL_SOURCE_PATH, line, "buffer == start + vertices * (16 + _key.uv_channels * 8)",
                             "buffer overwrite/underwrite");
}

// The world matrix applied to each vertex's position, as Matrix4::transform_point
// computes it, without a call a vertex. The matrix is read once into locals
// (the vertex bytes might alias it) and each word goes straight between its
// register and the buffer.
void to_world(uint8_t* vertex, const uint8_t* end, uint32_t size, const kvl::Matrix4& world) {
    const float(&m)[4][4] = world.m;
    const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    const float m30 = m[3][0], m31 = m[3][1], m32 = m[3][2];
    for (; vertex < end; vertex += size) {
        float x, y, z;
        std::memcpy(&x, vertex, 4);
        std::memcpy(&y, vertex + 4, 4);
        std::memcpy(&z, vertex + 8, 4);
        const float wx = m00 * x + m10 * y + m20 * z + m30;
        const float wy = m01 * x + m11 * y + m21 * z + m31;
        const float wz = m02 * x + m12 * y + m22 * z + m32;
        std::memcpy(vertex, &wx, 4);
        std::memcpy(vertex + 4, &wy, 4);
        std::memcpy(vertex + 8, &wz, 4);
    }
}

// An unrotated quad wholly inside its clip rectangle, written straight in
// world space: each of its four corners moved once as to_world moves a
// vertex (lane by lane, the same operations in the same order), the colour
// put in the fourth lane, then written in gui_write_quad's order: the same
// bytes as writing the quad and moving its six vertices. Anything else is
// left to the general path: false.
bool write_plain_world_quad(uint8_t* out, const QuadSource& source, const kvl::Matrix4& world) {
    if (source.rotation != 0.0f || source.pairs > 1)
        return false;
    // As gui_clip_quad tests the quad against its clip rectangle.
    const float l = source.x, r = source.x + source.width, t = source.y, b = source.y + source.height;
    const float cx1 = source.clip_x + source.clip_width, cy1 = source.clip_y + source.clip_height;
    if (!(source.clip_x <= l && cx1 >= r && t >= source.clip_y && cy1 >= b))
        return false;
    const float(&m)[4][4] = world.m;
    const __m128 row0 = _mm_loadu_ps(m[0]), row1 = _mm_loadu_ps(m[1]), row3 = _mm_loadu_ps(m[3]);
    // The z term, z being 0 at every corner.
    const __m128 z_term = _mm_mul_ps(_mm_loadu_ps(m[2]), _mm_setzero_ps());
    const __m128 position = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 color = _mm_castsi128_ps(_mm_set_epi32(int32_t(source.color), 0, 0, 0));
    const auto corner = [&](float x, float y) {
        const __m128 moved = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(row0, _mm_set1_ps(x)), _mm_mul_ps(row1, _mm_set1_ps(y))), z_term), row3);
        return _mm_or_ps(_mm_and_ps(moved, position), color);
    };
    const __m128 corners[4] = {corner(l, t), corner(r, t), corner(l, b), corner(r, b)};
    static constexpr int order[6] = {0, 2, 1, 1, 2, 3};
    if (source.pairs == 0) {
        for (int k = 0; k < 6; ++k)
            _mm_storeu_ps(reinterpret_cast<float*>(out + 16 * k), corners[order[k]]);
        return true;
    }
    for (int k = 0; k < 6; ++k) {
        _mm_storeu_ps(reinterpret_cast<float*>(out + 24 * k), corners[order[k]]);
        std::memcpy(out + 24 * k + 16, source.t + 2 * order[k], 8);
    }
    return true;
}

} // namespace atom_detail

void AtomMerger::Atom::write_entry(Entry& entry, uint8_t* out, const uint8_t* end) {
    auto* helper = static_cast<DrawHelper*>(entry.object);
    WorkspaceObject* owner = helper->owner();
    const uint32_t size = gui_vertex_size(_key.uv_channels);
    const size_t bytes = size_t(owner->triangle_count(helper->part())) * 3 * size;
    // A count that changed without an invalidation would write past its range.
    if (bytes != size_t(entry.geometry.primitive_count) * 3 * size || out + bytes > end)
        atom_detail::overwrite_failure(__LINE__);
    entry.written_plain = false;
    owner->write_vertices(out, helper->part());
    // A draw helper's parameters give its workspace's transform as the world:
    // read here straight from the workspace, which every entry of a frame shares.
    atom_detail::to_world(out, out + bytes, size, entry.workspace->render_world_transform());
}

void AtomMerger::Atom::rewrite_entry(Entry& entry) {
    if (_relayout)
        return;
    uint8_t* const start = _vertices.data();
    write_entry(entry, start + size_t(entry.first) * gui_vertex_size(_key.uv_channels), start + _vertices.size());
}

void AtomMerger::Atom::rewrite_entry(Entry& entry, const QuadSource& source) {
    if (_relayout)
        return;
    const uint32_t size = gui_vertex_size(_key.uv_channels);
    uint8_t* const start = _vertices.data();
    uint8_t* const out = start + size_t(entry.first) * size;
    const size_t bytes = size_t(6) * size;
    // A kept record is of one quad, the entry's whole range, in the key's
    // layout.
    if (source.pairs != uint32_t(_key.uv_channels) || out + bytes > start + _vertices.size())
        atom_detail::overwrite_failure(__LINE__);
    const kvl::Matrix4& world = entry.workspace->render_world_transform();
    entry.written_plain = atom_detail::write_plain_world_quad(out, source, world);
    if (entry.written_plain)
        return;
    gui_write_quad_source(out, source);
    atom_detail::to_world(out, out + bytes, size, world);
}

void AtomMerger::Atom::write_all() {
    const uint32_t size = gui_vertex_size(_key.uv_channels);
    _vertices.resize(size_t(_geometry.primitive_count) * 3 * size);
    uint8_t* const start = _vertices.data();
    uint8_t* const end = start + _vertices.size();
    uint8_t* out = start;
    for (Entry* entry : _entries) {
        entry->first = uint32_t(size_t(out - start) / size);
        write_entry(*entry, out, end);
        out += size_t(entry->geometry.primitive_count) * 3 * size;
    }
    if (out != end)
        atom_detail::overwrite_failure(__LINE__);
    for (Placement& placement : _placements)
        placement.version = placement.workspace->render_world_version();
    _relayout = false;
}

void AtomMerger::Atom::refresh() {
    if (!_relayout)
        for (const Placement& placement : _placements)
            if (placement.workspace->render_world_version() != placement.version) {
                _relayout = true;
                break;
            }
    if (_relayout)
        write_all();
    if (!threaded_rendering())
        read_pending();
}

void AtomMerger::Atom::read_pending() {
    for (const Event& event : _merger->_event_queue) {
        if (!event.valid || event.kind != INVALIDATE)
            continue;
        Entry* entry = _merger->entry_at(event.slot);
        if (entry && entry->object == event.object && entry->atom == this)
            rewrite_entry(*entry);
    }
}

void AtomMerger::Atom::note_joined(const Entry& entry) {
    _relayout = true;
    const kvl::Object3D* workspace = entry.workspace;
    for (Placement& placement : _placements)
        if (placement.workspace == workspace) {
            ++placement.entries;
            return;
        }
    _placements.push_back({workspace, 0, 1});
}

void AtomMerger::Atom::note_left(Entry& entry) {
    _relayout = true;
    const kvl::Object3D* workspace = entry.workspace;
    for (auto it = _placements.begin(); it != _placements.end(); ++it)
        if (it->workspace == workspace) {
            if (--it->entries == 0)
                _placements.erase(it);
            return;
        }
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
