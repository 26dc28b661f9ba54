#pragma once
// RasterizerSP: the render states of one draw as the device reads them:
// cull mode, fill mode, depth mode, source and destination blend, the wrap
// bits of a texture, then the blend operation (0 unless a source says
// otherwise). RasterizerSPConfigurable answers from plain fields.
#include <cstdint>

namespace kvl {

class RasterizerSP {
public:
    virtual ~RasterizerSP() = default;
    virtual uint32_t cull_mode() = 0;
    virtual uint32_t fill_mode() = 0;
    virtual uint32_t depth_mode() = 0;
    virtual uint32_t source_blend() = 0;
    virtual uint32_t destination_blend() = 0;
    virtual uint32_t texture_wrap(uint32_t texture) = 0;
    virtual uint32_t blend_operation() { return 0; }
};

class RasterizerSPConfigurable : public RasterizerSP {
public:
    uint32_t cull_mode() override { return _cull_mode; }
    uint32_t fill_mode() override { return _fill_mode; }
    uint32_t depth_mode() override { return _depth_mode; }
    uint32_t source_blend() override { return _source_blend; }
    uint32_t destination_blend() override { return _destination_blend; }
    uint32_t texture_wrap(uint32_t) override { return _texture_wrap; }
    uint32_t blend_operation() override { return _blend_operation; }

    uint32_t _cull_mode = 0;
    uint32_t _fill_mode = 0;
    uint32_t _depth_mode = 0;
    uint32_t _source_blend = 0;
    uint32_t _destination_blend = 0;
    uint32_t _texture_wrap = 0;
    uint32_t _blend_operation = 0;
    uint8_t _flag_a = 0;
    uint8_t _flag_b = 0;
    float _level = 1.0f;
};

} // namespace kvl
