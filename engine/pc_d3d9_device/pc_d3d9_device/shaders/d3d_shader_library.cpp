#include "pc_d3d9_device/shaders/d3d_shader_library.h"

#include "pc_d3d9_device/shaders/d3d_shader_data.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_arrays.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

#include <ostream>
#include <string>

namespace kvl::wd3d {

namespace {

// A one-byte name and a reference.
constexpr uint64_t library_entry_least_bytes = 5;

} // namespace

void D3DShaderLibraryData::load(Archive& archive, ReferenceMap& references) {
    const uint32_t count = read_u32(archive);
    archive.check_count(count, library_entry_least_bytes);
    for (uint32_t i = 0; i < count; ++i) {
        const idstring name = archive.read_idstring();
        const uint32_t id = read_u32(archive);
        // Map nodes keep their addresses, so the slot may wait for its shader.
        references.request_ref(id, &shaders[name]);
    }
}

void D3DShaderLibraryData::save(Archive& archive, CloneMapping& references) {
    write_u32(archive, uint32_t(shaders.size()));
    for (const auto& [name, shader] : shaders) {
        const char* text = name.is_null() ? "" : name.c_str();
        write_record_bytes(archive, text, std::char_traits<char>::length(text) + 1);
        write_u32(archive, references.reference_id(shader));
    }
}

bool D3DShaderLibrary::device_load(D3DRenderDevice& device) {
    loaded_shaders.clear();
    for (const auto& [name, data] : shaders)
        loaded_shaders[name] = dynamic_cast<D3DShader*>(data);
    for (auto it = loaded_shaders.begin(); it != loaded_shaders.end();) {
        if (it->second && it->second->device_load(device)) {
            ++it;
            continue;
        }
        log_err << "[D3DShaderLibrary] Failed loading shader: " << it->first << std::endl;
        it = loaded_shaders.erase(it);
    }
    return true;
}

} // namespace kvl::wd3d
