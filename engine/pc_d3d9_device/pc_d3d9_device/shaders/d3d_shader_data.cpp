#include "pc_d3d9_device/shaders/d3d_shader_data.h"

#include "pc_d3d9_device/shaders/d3d_shader_pass.h"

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

// A one-byte name and a pass count.
constexpr uint64_t shader_technique_least_bytes = 5;

} // namespace

void D3DShaderData::load(Archive& archive, ReferenceMap& references) {
    const uint32_t count = read_u32(archive);
    archive.check_count(count, shader_technique_least_bytes);
    // Sized before any reference is requested: the requests keep the slots' addresses.
    techniques.assign(count, Technique{});
    for (Technique& technique : techniques) {
        technique.name = archive.read_idstring();
        const uint32_t pass_count = read_u32(archive);
        archive.check_count(pass_count, 4);
        std::vector<uint32_t> ids(pass_count);
        for (uint32_t& id : ids)
            id = read_u32(archive);
        technique.passes.assign(pass_count, nullptr);
        for (uint32_t i = 0; i < pass_count; ++i)
            references.request_ref(ids[i], &technique.passes[i]);
    }
}

void D3DShaderData::save(Archive& archive, CloneMapping& references) {
    write_u32(archive, uint32_t(techniques.size()));
    for (const Technique& technique : techniques) {
        const char* name = technique.name.is_null() ? "" : technique.name.c_str();
        write_record_bytes(archive, name, std::char_traits<char>::length(name) + 1);
        write_u32(archive, uint32_t(technique.passes.size()));
        for (D3DShaderPassData* pass : technique.passes)
            write_u32(archive, references.reference_id(pass));
    }
}

bool D3DShader::device_load(D3DRenderDevice& device) {
    for (const Technique& technique : techniques)
        for (D3DShaderPassData* slot : technique.passes) {
            auto* pass = dynamic_cast<D3DShaderPass*>(slot);
            if (!pass) {
                log_err << "[D3DShader] Technique " << technique.name << " has an empty pass slot." << std::endl;
                return false;
            }
            if (!pass->device_load(device))
                return false;
        }
    return true;
}

D3DShaderPass* D3DShader::find_pass(idstring technique, uint32_t pass) const {
    for (const Technique& t : techniques)
        if (t.name == technique)
            return pass < t.passes.size() ? dynamic_cast<D3DShaderPass*>(t.passes[pass]) : nullptr;
    return nullptr;
}

uint32_t D3DShader::pass_count(idstring technique) const {
    for (const Technique& t : techniques)
        if (t.name == technique)
            return uint32_t(t.passes.size());
    return 0;
}

} // namespace kvl::wd3d
