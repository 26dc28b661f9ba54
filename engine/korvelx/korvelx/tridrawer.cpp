#include "korvelx/tridrawer.h"

#include "korvelx/rendered_camera.h"
#include "korvelx/utility/error.h"

#include <cstring>

namespace kvl {

TriDrawerAtom::ShaderParameters::ShaderParameters(TriDrawerAtom* owner) : _owner(owner) {
    _cull_mode = 0;
    _fill_mode = 2;
    _depth_mode = 2;
    _source_blend = 4;
    _destination_blend = 5;
    _texture_wrap = 0;
    _blend_operation = 0;
    _flag_a = 0;
    _flag_b = 0;
    _level = 1.0f;
}

const Matrix4& TriDrawerAtom::ShaderParameters::view() {
    return _owner->_screen_space ? Matrix4::identity() : rendered_camera().view;
}

const Matrix4& TriDrawerAtom::ShaderParameters::projection() {
    // Screen space: x and y as they are, z flattened.
    static const Matrix4 flat = [] {
        Matrix4 m = Matrix4::identity();
        m.m[2][2] = 0.0f;
        return m;
    }();
    return _owner->_screen_space ? flat : rendered_camera().projection;
}

TriDrawerAtom::TriDrawerAtom() : _shader_parameters(this) {}

void TriDrawerAtom::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = {{CT_FLOAT3, CK_POSITION}, {CT_COLOR32, CK_COLOR0}, {CT_FLOAT2, CK_UV0}};
    vertex_count = 3 * _triangle_count;
}

void TriDrawerAtom::produce(void* destination, uint32_t, uint32_t) {
    if (!_vertices.empty())
        std::memcpy(destination, _vertices.data(), _vertices.size() * sizeof(TriDrawerVertex));
}

void TriDrawerAtom::reset() {
    _render_state = TriDrawerRenderState();
    _triangle_count = 0;
    _vertices.clear();
}

void TriDrawerAtom::add_quad(const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4,
                             uint32_t color) {
    for (const Vector3* p : {&p1, &p2, &p3, &p3, &p4, &p1})
        _vertices.push_back({{p->x, p->y, p->z}, color, {0.0f, 0.0f}});
    _triangle_count += 2;
}

void TriDrawer::add_quad(const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4,
                         uint32_t color) {
    KVL_CHECK(_drawing > 0);
    if (_collecting)
        _atom.add_quad(p1, p2, p3, p4, color);
}

} // namespace kvl
