#include "pc_d3d9_device/shaders/d3d_shader_pass.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/objects/record_arrays.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

#include <cstring>
#include <ostream>
#include <string>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

// State number, kind byte and at least a one-byte name or a four-byte value.
constexpr uint64_t pass_state_entry_least_bytes = 6;
// Sampler number and state count.
constexpr uint64_t pass_sampler_block_least_bytes = 8;

D3DShaderPassData::StateEntry read_pass_state_entry(Archive& archive) {
    D3DShaderPassData::StateEntry entry;
    entry.state = read_u32(archive);
    read_record_bytes(archive, &entry.kind, 1);
    if (entry.kind == 0)
        entry.value = read_u32(archive);
    else
        entry.variable = archive.read_idstring();
    return entry;
}

void write_pass_state_entry(Archive& archive, const D3DShaderPassData::StateEntry& entry) {
    write_u32(archive, entry.state);
    write_record_bytes(archive, &entry.kind, 1);
    if (entry.kind == 0) {
        write_u32(archive, entry.value);
    } else {
        const char* text = entry.variable.is_null() ? "" : entry.variable.c_str();
        write_record_bytes(archive, text, std::char_traits<char>::length(text) + 1);
    }
}

std::vector<uint8_t> read_pass_code(Archive& archive) {
    const uint32_t size = read_u32(archive);
    archive.check_count(size, 1);
    std::vector<uint8_t> code(size);
    if (size)
        read_record_bytes(archive, code.data(), size);
    return code;
}

void write_pass_code(Archive& archive, const std::vector<uint8_t>& code) {
    write_u32(archive, uint32_t(code.size()));
    if (!code.empty())
        write_record_bytes(archive, code.data(), code.size());
}

// The value of a setting for the drawn item; false for an entry without effect.
bool pass_state_value(const D3DShaderPassData::StateEntry& entry, ShaderParameterSource* source, uint32_t& value) {
    if (entry.kind == 0) {
        value = entry.value;
        return true;
    }
    if (entry.kind != 1)
        return false;
    // An item without custom variables has no value to give.
    CustomSP* custom = source ? source->custom_source() : nullptr;
    if (!custom)
        return false;
    value = custom->state(entry.variable);
    return true;
}

// The code must hold its own terminating zero: the device reads the text up to it.
template <class Object>
std::unique_ptr<Object> make_pass_shader_object(D3DRenderDevice& device, const std::vector<uint8_t>& code,
                                                const char* stage) {
    if (code.empty() || code.back() != 0)
        throw CapabilityViolationException(std::string("[D3DShaderPass] The ") + stage +
                                           " shader code is empty or does not end in a zero byte.");
    ID3DXBuffer* buffer = nullptr;
    if (FAILED(D3DXCreateBuffer(DWORD(code.size()), &buffer)) || !buffer)
        throw CapabilityViolationException(std::string("[D3DShaderPass] Failed creating a buffer for the ") + stage +
                                           " shader code.");
    std::memcpy(buffer->GetBufferPointer(), code.data(), code.size());
    try {
        auto object = std::make_unique<Object>(device, buffer);
        buffer->Release();
        return object;
    } catch (...) {
        buffer->Release();
        throw;
    }
}

} // namespace

void D3DShaderPassData::load(Archive& archive, ReferenceMap&) {
    uint32_t skipped = 0;
    render_states.clear();
    sampler_states.clear();
    const uint32_t render_state_count = read_u32(archive);
    archive.check_count(render_state_count, pass_state_entry_least_bytes);
    for (uint32_t i = 0; i < render_state_count; ++i) {
        StateEntry entry = read_pass_state_entry(archive);
        if (entry.state < D3DStateShadow::render_state_count)
            render_states.push_back(entry);
        else
            ++skipped;
    }
    const uint32_t sampler_count = read_u32(archive);
    archive.check_count(sampler_count, pass_sampler_block_least_bytes);
    for (uint32_t i = 0; i < sampler_count; ++i) {
        SamplerStates block;
        block.sampler = read_u32(archive);
        const uint32_t state_count = read_u32(archive);
        archive.check_count(state_count, pass_state_entry_least_bytes);
        for (uint32_t j = 0; j < state_count; ++j) {
            StateEntry entry = read_pass_state_entry(archive);
            if (block.sampler < D3DStateShadow::max_stages && entry.state < D3DStateShadow::sampler_types)
                block.states.push_back(entry);
            else
                ++skipped;
        }
        if (block.sampler < D3DStateShadow::max_stages)
            sampler_states.push_back(std::move(block));
    }
    vertex_shader_code = read_pass_code(archive);
    pixel_shader_code = read_pass_code(archive);
    if (skipped)
        log_err << "[D3DShaderPass] Skipped " << skipped
                << " state settings whose state or sampler number the device does not have." << std::endl;
}

void D3DShaderPassData::save(Archive& archive, CloneMapping&) {
    write_u32(archive, uint32_t(render_states.size()));
    for (const StateEntry& entry : render_states)
        write_pass_state_entry(archive, entry);
    write_u32(archive, uint32_t(sampler_states.size()));
    for (const SamplerStates& block : sampler_states) {
        write_u32(archive, block.sampler);
        write_u32(archive, uint32_t(block.states.size()));
        for (const StateEntry& entry : block.states)
            write_pass_state_entry(archive, entry);
    }
    write_pass_code(archive, vertex_shader_code);
    write_pass_code(archive, pixel_shader_code);
}

D3DShaderPass::~D3DShaderPass() {
    // Only a pass with its shaders made is ever bound.
    if (pixel_shader)
        pixel_shader->device().bound_state().forget(this);
    vertex_shader.reset();
    pixel_shader.reset();
}

bool D3DShaderPass::device_load(D3DRenderDevice& device) {
    try {
        vertex_shader = make_pass_shader_object<D3DCustomVertexShader>(device, vertex_shader_code, "vertex");
        pixel_shader = make_pass_shader_object<D3DPixelShader>(device, pixel_shader_code, "pixel");
    } catch (const CapabilityViolationException& failure) {
        log_err << failure.what() << std::endl;
        return false;
    }
    return true;
}

void D3DShaderPass::queue_render_states(D3DRenderDevice& device, ShaderParameterSource* source) const {
    D3DStateShadow& shadow = device.state_shadow();
    for (const StateEntry& entry : render_states) {
        uint32_t value = 0;
        if (pass_state_value(entry, source, value))
            shadow.set_render_state(entry.state, value);
    }
}

void D3DShaderPass::queue_sampler_states(D3DRenderDevice& device, ShaderParameterSource* source) const {
    D3DStateShadow& shadow = device.state_shadow();
    for (const SamplerStates& block : sampler_states)
        for (const StateEntry& entry : block.states) {
            uint32_t value = 0;
            if (pass_state_value(entry, source, value))
                shadow.set_sampler_state(block.sampler, entry.state, value);
        }
}

} // namespace kvl::wd3d
