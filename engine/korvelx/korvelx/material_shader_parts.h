#pragma once
// The parts a material's shader-parameter source answers the device with:
// rasterizer states, transforms and lights. Drawn objects derive from the
// material's source and override the parts they know better.
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>

namespace kvl {

// Rasterizer states the device reads for a draw.
class RasterizerSP {
public:
    virtual ~RasterizerSP() = default;
    virtual uint32_t cull_mode() const = 0;
    virtual uint32_t fill_mode() const = 0;
    virtual uint32_t depth_mode() const = 0;
    virtual uint32_t source_blend() const = 0;
    virtual uint32_t destination_blend() const = 0;
    virtual uint32_t texture_wrap(uint32_t texture) const = 0;
    virtual uint32_t blend_operation() const { return 0; }
};

// Rasterizer states held in plain fields, in the order owners set them.
class RasterizerSPConfigurable : public RasterizerSP {
public:
    uint32_t cull_mode() const override { return _cull_mode; }
    uint32_t fill_mode() const override { return _fill_mode; }
    uint32_t depth_mode() const override { return _depth_mode; }
    uint32_t source_blend() const override { return _source_blend; }
    uint32_t destination_blend() const override { return _destination_blend; }
    uint32_t texture_wrap(uint32_t) const override { return _texture_wrap; }
    uint32_t blend_operation() const override { return _blend_operation; }

    uint32_t _cull_mode = 0;
    uint32_t _fill_mode = 0;
    uint32_t _depth_mode = 0;
    uint32_t _source_blend = 0;
    uint32_t _destination_blend = 0;
    uint32_t _texture_wrap = 0;
    uint32_t _blend_operation = 0;
    uint8_t _flag_a = 0;
    uint8_t _flag_b = 0;
    float _factor = 0.0f;
};

// World, view and projection of a draw; the identity until an owner knows better.
class TransformSP {
public:
    virtual const Matrix4& world() const { return Matrix4::identity(); }
    virtual const Matrix4& view() const { return Matrix4::identity(); }
    virtual const Matrix4& projection() const { return Matrix4::identity(); }
    virtual ~TransformSP() = default;
};

// The lights of a draw; drawn objects with lights answer them.
class LightSP {
public:
    virtual ~LightSP() = default;
};

} // namespace kvl
