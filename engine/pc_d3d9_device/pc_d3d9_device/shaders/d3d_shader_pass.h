#pragma once
// A pass of a shader: what a shader library's pass record says (render-state and
// sampler-state settings, the vertex and pixel code) and, once its library is loaded,
// the vertex and pixel shader objects made from the code.
#include "pc_d3d9_device/shaders/d3d_custom_vertex_shader.h"
#include "pc_d3d9_device/shaders/d3d_pixel_shader.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class ShaderParameterSource;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;

class D3DShaderPassData : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x214B1AAF;

    // One state setting: kind 0 takes `value`, kind 1 the item's custom "state"
    // variable `variable`; any other kind has no effect.
    struct StateEntry {
        uint32_t state = 0;
        uint8_t kind = 0;
        uint32_t value = 0;
        idstring variable;
    };
    struct SamplerStates {
        uint32_t sampler = 0;
        std::vector<StateEntry> states;
    };

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // Shared with every shader that names it: never copied.
    PersistentObject* clone() override { return nullptr; }
    // The record has no name: it starts with the render-state count. Entries whose
    // state or sampler number lies outside the device's state tables are dropped with
    // one ERR line per pass, so nothing ever writes past the shadow.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    std::vector<StateEntry> render_states;
    std::vector<SamplerStates> sampler_states;
    std::vector<uint8_t> vertex_shader_code;
    std::vector<uint8_t> pixel_shader_code;
};

class D3DShaderPass : public D3DShaderPassData {
public:
    // The vertex shader object goes first, then the pixel shader object.
    ~D3DShaderPass() override;

    // Makes the vertex and then the pixel shader object. A CapabilityViolationException
    // is written to ERR and answers false (objects already made stay); anything else
    // (an unknown constant from a binder) propagates. Code that is empty or does not
    // end in a zero byte fails the same way as code the device refuses.
    bool device_load(D3DRenderDevice& device);

    // Put the pass's settings into the device's pending state lists.
    void queue_render_states(D3DRenderDevice& device, ShaderParameterSource* source) const;
    void queue_sampler_states(D3DRenderDevice& device, ShaderParameterSource* source) const;

    std::unique_ptr<D3DCustomVertexShader> vertex_shader;
    std::unique_ptr<D3DPixelShader> pixel_shader;
};

} // namespace kvl::wd3d
