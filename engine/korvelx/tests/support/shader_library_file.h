#pragma once
// Test-side shader-library files: the library, shader and pass records written byte by
// byte, and whole streams of them, for fixtures read by the render device and the
// executable. A code block is GLSL text; the writer adds its terminating zero byte
// unless the pass asks for its bytes as they stand.
#include "record_bytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvl_test {

inline constexpr uint32_t shader_library_type_id = 0x12812C1A;
inline constexpr uint32_t shader_type_id = 0x7F3552D1;
inline constexpr uint32_t shader_pass_type_id = 0x214B1AAF;

struct ShaderStateSetting {
    uint32_t state = 0;
    // 0: value; otherwise the name of the item's "state" variable.
    uint8_t kind = 0;
    uint32_t value = 0;
    std::string variable;
};

struct ShaderSamplerSetting {
    uint32_t sampler = 0;
    std::vector<ShaderStateSetting> states;
};

struct ShaderPassRecord {
    std::vector<ShaderStateSetting> render_states;
    std::vector<ShaderSamplerSetting> samplers;
    std::string vertex_code;
    std::string pixel_code;
    // True: the code blocks are written exactly as given, without the zero byte.
    bool raw_code = false;
};

struct ShaderTechniqueRecord {
    std::string name;
    // Reference ids of passes; 0 is an empty slot.
    std::vector<uint32_t> passes;
};

struct ShaderRecord {
    std::vector<ShaderTechniqueRecord> techniques;
};

namespace shader_file_detail {

inline void put_text(std::string& out, const std::string& text) {
    out.append(text);
    out.push_back('\0');
}

inline void put_setting(std::string& out, const ShaderStateSetting& setting) {
    put_u32(out, setting.state);
    out.push_back(static_cast<char>(setting.kind));
    if (setting.kind == 0)
        put_u32(out, setting.value);
    else
        put_text(out, setting.variable);
}

inline void put_code(std::string& out, const std::string& code, bool raw) {
    const std::string block = raw ? code : code + std::string(1, '\0');
    put_u32(out, static_cast<uint32_t>(block.size()));
    out.append(block);
}

} // namespace shader_file_detail

inline std::string shader_pass_record(const ShaderPassRecord& pass) {
    using namespace shader_file_detail;
    std::string out;
    put_u32(out, static_cast<uint32_t>(pass.render_states.size()));
    for (const ShaderStateSetting& setting : pass.render_states)
        put_setting(out, setting);
    put_u32(out, static_cast<uint32_t>(pass.samplers.size()));
    for (const ShaderSamplerSetting& sampler : pass.samplers) {
        put_u32(out, sampler.sampler);
        put_u32(out, static_cast<uint32_t>(sampler.states.size()));
        for (const ShaderStateSetting& setting : sampler.states)
            put_setting(out, setting);
    }
    put_code(out, pass.vertex_code, pass.raw_code);
    put_code(out, pass.pixel_code, pass.raw_code);
    return out;
}

inline std::string shader_record(const ShaderRecord& shader) {
    using namespace shader_file_detail;
    std::string out;
    put_u32(out, static_cast<uint32_t>(shader.techniques.size()));
    for (const ShaderTechniqueRecord& technique : shader.techniques) {
        put_text(out, technique.name);
        put_u32(out, static_cast<uint32_t>(technique.passes.size()));
        for (uint32_t id : technique.passes)
            put_u32(out, id);
    }
    return out;
}

inline std::string shader_library_record(const std::vector<std::pair<std::string, uint32_t>>& entries) {
    using namespace shader_file_detail;
    std::string out;
    put_u32(out, static_cast<uint32_t>(entries.size()));
    for (const auto& [name, id] : entries) {
        put_text(out, name);
        put_u32(out, id);
    }
    return out;
}

// A whole library file: the library object first (reference id 1), then the shaders and
// passes in the order they were added.
class ShaderLibraryFile {
public:
    // The pass's reference id.
    uint32_t add_pass(const ShaderPassRecord& pass) {
        return add(shader_pass_type_id, shader_pass_record(pass));
    }
    // The shader's reference id.
    uint32_t add_shader(const ShaderRecord& shader) { return add(shader_type_id, shader_record(shader)); }
    // A library entry: the name and a shader's reference id (0: none).
    void add_entry(const std::string& name, uint32_t shader_id) { _entries.emplace_back(name, shader_id); }
    // A shader of one technique with one pass of the two code blocks.
    uint32_t add_simple_shader(const std::string& name, const std::string& vertex_code, const std::string& pixel_code,
                               const std::string& technique = "default") {
        ShaderPassRecord pass;
        pass.vertex_code = vertex_code;
        pass.pixel_code = pixel_code;
        const uint32_t shader = add_shader({{{technique, {add_pass(pass)}}}});
        add_entry(name, shader);
        return shader;
    }
    // An object of any type with its record as given.
    uint32_t add(uint32_t type_id, const std::string& record) {
        const uint32_t id = _next_id++;
        _objects.push_back({type_id, id, record});
        return id;
    }
    // Leaves the library object out of the stream.
    void without_library() { _with_library = false; }

    std::string bytes() const {
        using namespace shader_file_detail;
        std::string out;
        put_u32(out, static_cast<uint32_t>(_objects.size() + (_with_library ? 1 : 0)));
        auto put_object = [&out](uint32_t type_id, uint32_t id, const std::string& record) {
            put_u32(out, type_id);
            put_u32(out, id);
            put_u32(out, static_cast<uint32_t>(record.size()));
            out.append(record);
        };
        if (_with_library)
            put_object(shader_library_type_id, 1, shader_library_record(_entries));
        for (const Object& object : _objects)
            put_object(object.type_id, object.id, object.record);
        return out;
    }

private:
    struct Object {
        uint32_t type_id;
        uint32_t id;
        std::string record;
    };
    std::vector<std::pair<std::string, uint32_t>> _entries;
    std::vector<Object> _objects;
    uint32_t _next_id = 2;
    bool _with_library = true;
};

} // namespace kvl_test
