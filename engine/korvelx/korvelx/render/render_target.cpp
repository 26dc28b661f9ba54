#include "korvelx/render/render_target.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"

namespace kvl {

namespace {

// Truncated toward zero; a negative or not finite size (a script's setting, a
// zero scale of a huge source) is 0, and no side is longer than a device can make.
uint32_t dependent_target_side(float side) {
    if (!(side > 0.0f))
        return 0;
    return side >= 65536.0f ? 65536u : uint32_t(side);
}

} // namespace

const ImageFormat& DependentRenderTarget::description() {
    if (_source) {
        const ImageFormat& source = _source->description();
        _description.width = dependent_target_side(float(source.width) * _width_scale);
        _description.height = dependent_target_side(float(source.height) * _height_scale);
        _description.pixel_format = own_format == UNKNOWN ? source.pixel_format : own_format;
        return _description;
    }
    KVL_CHECK_MSG(_settings && _settings->render_settings && _settings->render_settings->has(_setting_name),
                  std::string("render setting ") + _setting_name.c_str() + " sizes a render target");
    const Vector3& size = _settings->render_settings->at(_setting_name).as_value<ScriptVector3>();
    _description.width = dependent_target_side(size.x);
    _description.height = dependent_target_side(size.y);
    _description.pixel_format = own_format;
    _description.pitch = bytes_per_pixel(own_format) * _description.width;
    _description.mip_count = 0;
    return _description;
}

} // namespace kvl
