// Compiling a shader's constant table into bind entries, and running them before a draw.
#include "pc_d3d9_device/shaders/d3d_variable_binder.h"

#include "pc_d3d9_device/shaders/d3d_variable_binder_functions.h"

#include "korvelx/materials/texture_channels.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace kvl::wd3d {

namespace {

namespace fn = binder_functions;

D3DVariableBinder::BuiltinVariables& binder_builtin_table() {
    static D3DVariableBinder::BuiltinVariables table;
    return table;
}

void fill_binder_builtin_table(D3DVariableBinder::BuiltinVariables& table) {
    static constexpr std::pair<const char*, D3DVariableBinder::BindFunction> fixed[] = {
        {"view_proj_matrix", fn::view_proj_matrix},
        {"camera_pos", fn::camera_pos},
        {"world_view_matrix", fn::world_view_matrix},
        {"inv_world_view_matrix", fn::inv_world_view_matrix},
        {"world_matrix", fn::world_matrix},
        {"inv_world_matrix", fn::inv_world_matrix},
        {"view_matrix", fn::view_matrix},
        {"inv_view_matrix", fn::inv_view_matrix},
        {"proj_matrix", fn::proj_matrix},
        {"light_pos", fn::light_pos},
        {"light_att", fn::light_att},
        {"light_col", fn::light_col},
        {"light_dir", fn::light_dir},
        {"light_ang", fn::light_ang},
        {"light_type", fn::light_type},
        {"bones", fn::bones},
        {"ambient_color", fn::ambient_color},
        {"render_target_texel_offset", fn::render_target_texel_offset},
        {"render_target_size", fn::render_target_size},
        {"vp_offset", fn::vp_offset},
        {"vp_size", fn::vp_size},
        {"ambient_cube", fn::ambient_cube},
        {"diffuse_color", fn::diffuse_color},
        {"specular_power", fn::specular_power},
        {"global_shadow_projection", fn::global_shadow_projection},
        {"global_light_pos", fn::global_light_pos},
        {"global_light_dir", fn::global_light_dir},
        {"global_light_col", fn::global_light_col},
        {"global_light_spec_col", fn::global_light_spec_col},
        {"shader_lod", fn::shader_lod},
        {"camera_view_matrix", fn::camera_view_matrix},
        {"camera_inv_view_matrix", fn::camera_inv_view_matrix},
        {"camera_proj_matrix", fn::camera_proj_matrix},
        {"camera_unprojection", fn::camera_unprojection},
        {"camera_world_matrix", fn::camera_world_matrix},
        {"camera_near_range", fn::camera_near_range},
        {"camera_far_range", fn::camera_far_range},
    };
    for (const auto& [name, function] : fixed)
        table.emplace(name, std::make_pair(function, intptr_t(0)));
    const idstring* channels = texture_channels();
    for (uint32_t channel = 0; channel < TEXTURE_CHANNEL_COUNT; ++channel) {
        const std::string name = channels[channel].to_string();
        table.emplace(name + "_so", std::make_pair(fn::channel_so, intptr_t(channel)));
        table.emplace(name + "_size", std::make_pair(fn::channel_size, intptr_t(channel)));
        table.emplace(name + "_mip_levels", std::make_pair(fn::channel_mip_levels, intptr_t(channel)));
        table.emplace(name + "_texel_offset", std::make_pair(fn::channel_texel_offset, intptr_t(channel)));
    }
}

bool binder_is_sampler_type(d3d9::D3DXPARAMETER_TYPE type) {
    return type >= d3d9::D3DXPT_SAMPLER && type <= d3d9::D3DXPT_SAMPLERCUBE;
}

} // namespace

int32_t split_trailing_index(std::string& name) {
    size_t start = name.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])))
        --start;
    if (start == name.size())
        return -1;
    if (start == 0)
        throw std::out_of_range("invalid string position");
    // As "%i" reads them (a leading 0 makes octal), kept within an int.
    const long value = std::strtol(name.c_str() + start, nullptr, 0);
    name.erase(start);
    return int32_t(value > INT_MAX ? INT_MAX : value);
}

const D3DVariableBinder::BuiltinVariables& D3DVariableBinder::builtin_variables() {
    BuiltinVariables& table = binder_builtin_table();
    if (table.empty())
        fill_binder_builtin_table(table);
    return table;
}

D3DVariableBinder::D3DVariableBinder(D3DRenderDevice* device, d3d9::ID3DXConstantTable* table)
    : _device(device), _table(table) {
    builtin_variables();
    try {
        compile();
    } catch (...) {
        if (_table)
            _table->Release();
        throw;
    }
}

D3DVariableBinder::~D3DVariableBinder() {
    _first = nullptr;
    _entries.clear();
    if (_table)
        _table->Release();
}

void D3DVariableBinder::compile() {
    using namespace d3d9;
    _first = nullptr;
    _entries.clear();
    D3DXCONSTANTTABLE_DESC table_desc{};
    if (!_table || FAILED(_table->GetDesc(&table_desc)) || table_desc.Constants == 0)
        return;
    const BuiltinVariables& builtins = builtin_variables();
    std::vector<Entry> entries;
    entries.reserve(table_desc.Constants);
    for (UINT index = 0; index < table_desc.Constants; ++index) {
        Entry entry;
        entry.handle = _table->GetConstant(nullptr, index);
        D3DXCONSTANT_DESC desc{};
        UINT count = 1;
        if (!entry.handle || FAILED(_table->GetConstantDesc(entry.handle, &desc, &count)) || !desc.Name) {
            log_err << "[D3DVariableBinder] Constant " << index << " of the shader has no description." << std::endl;
            continue;
        }
        entry.register_index = desc.RegisterIndex;
        const uint32_t element_count = desc.Elements > 0 ? desc.Elements : 1;
        const bool sampler = desc.Class == D3DXPC_OBJECT && binder_is_sampler_type(desc.Type);
        std::string name = desc.Name;
        const bool item = name.rfind("ref_", 0) == 0;
        const bool global = !item && name.rfind("GLOBAL_", 0) == 0;
        if (item || global) {
            name.erase(0, item ? 4 : 7);
            entry.element_count = element_count;
            entry.bind = binder_functions::variable_function(global, desc.Class, desc.Type, element_count);
            entry.variable = idstring::from_string(name);
        } else {
            entry.parameter = split_trailing_index(name);
            if (auto found = builtins.find(name); found != builtins.end()) {
                entry.bind = found->second.first;
                if (name.rfind("light_", 0) != 0)
                    entry.parameter = found->second.second;
                entry.element_count = element_count;
            } else if (sampler) {
                const idstring interned = idstring::from_string(name);
                const RenderDevice::NamedTextures& named = _device->named_textures();
                const auto texture = named.find(interned);
                if (auto channel = texture_channel_index(interned)) {
                    entry.bind = binder_functions::channel_texture;
                    entry.parameter = intptr_t(*channel);
                } else if (texture != named.end() && texture->second) {
                    entry.bind = binder_functions::fixed_texture;
                    entry.parameter = reinterpret_cast<intptr_t>(texture->second);
                } else if (name == "back_buffer_copy") {
                    entry.bind = binder_functions::fixed_texture;
                    entry.parameter = reinterpret_cast<intptr_t>(binder_functions::back_buffer_texture(*_device));
                }
            } else {
                for (const auto& [texture_name, texture] : _device->named_textures()) {
                    if (texture_name.to_string() + "_size" == name) {
                        entry.bind = binder_functions::named_texture_size;
                        entry.parameter = reinterpret_cast<intptr_t>(texture);
                        entry.element_count = element_count;
                        break;
                    }
                }
            }
        }
        if (!entry.bind)
            throw_check_failure("D3DVariableBinder", 269, "var->binder != 0",
                                "[D3DVariableBinder] Error compiling variable binder. Unknown variable: " + name);
        if (sampler && entry.register_index >= D3DBoundStateCache::sampler_count)
            log_err << "[D3DVariableBinder] Sampler \"" << desc.Name << "\" uses unit " << entry.register_index
                    << "; the device binds units 0 to " << D3DBoundStateCache::sampler_count - 1 << " only."
                    << std::endl;
        entries.push_back(entry);
    }
    _entries = std::move(entries);
    for (size_t i = 0; i + 1 < _entries.size(); ++i)
        _entries[i].next = &_entries[i + 1];
    _first = _entries.empty() ? nullptr : &_entries.front();
}

void D3DVariableBinder::apply(ShaderParameterSource* source) {
    if (!_first)
        return;
    // An item that hands over no source reads as one without any part.
    static ShaderParameterSource no_source;
    struct SourceScope {
        ShaderParameterSource*& held;
        ~SourceScope() { held = nullptr; }
    } scope{_source};
    _source = source ? source : &no_source;
    for (const Entry* entry = _first; entry; entry = entry->next)
        entry->bind(*this, *entry);
}

} // namespace kvl::wd3d
