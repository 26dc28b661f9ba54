#include "texgen/geometry_base.h"

#include "korvelx/utility/maths/matrix4.h"

namespace tg {

GeometryBase::ShaderParameters::ShaderParameters(GeometryBase& geometry) : _geometry(&geometry) {
    // Cull none, solid fill, depth words 2 and the blend words 4 and 5 (a
    // material's shader starts from the same words).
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

const kvl::Matrix4& GeometryBase::world() { return kvl::Matrix4::identity(); }
const kvl::Matrix4& GeometryBase::view() { return kvl::Matrix4::identity(); }
const kvl::Matrix4& GeometryBase::projection() { return kvl::Matrix4::identity(); }

} // namespace tg
