#include "pc_d3d9_device/shaders/d3d_shader_manager.h"

#include "pc_d3d9_device/shaders/d3d_program_cache.h"
#include "pc_d3d9_device/shaders/d3d_shader_data.h"
#include "pc_d3d9_device/shaders/d3d_shader_library.h"
#include "pc_d3d9_device/shaders/d3d_shader_pass.h"

#include "korvelx/korvel.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace kvl::wd3d {

namespace {

// A file that is missing or cannot be opened yields no data store.
Archive open_shader_library_file(const std::string& path) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    if (!files || !files->exists(path))
        return Archive();
    try {
        return files->open(path, "r", "", 0);
    } catch (const DiskError&) {
        return Archive();
    }
}

} // namespace

D3DShaderManager::D3DShaderManager(D3DRenderDevice* device) : _device(device) {
    if (ObjectFactory* factory = ObjectFactory::instance()) {
        factory->register_type(D3DShaderLibraryData::TYPE_ID, &create_persistent<D3DShaderLibrary>);
        factory->register_type(D3DShaderData::TYPE_ID, &create_persistent<D3DShader>);
        factory->register_type(D3DShaderPassData::TYPE_ID, &create_persistent<D3DShaderPass>);
    }
}

D3DShaderManager::~D3DShaderManager() {
    unload_all();
    if (ObjectFactory* factory = ObjectFactory::instance()) {
        factory->unregister_type(D3DShaderLibraryData::TYPE_ID);
        factory->unregister_type(D3DShaderData::TYPE_ID);
        factory->unregister_type(D3DShaderPassData::TYPE_ID);
    }
}

std::string D3DShaderManager::normalize_name(const std::string& name) {
    std::string normalized = normalize_path(name, false, true);
    if (normalized.empty())
        throw std::out_of_range("invalid string position");
    if (normalized[0] != '\\')
        normalized.insert(normalized.begin(), '\\');
    return normalized;
}

void D3DShaderManager::load_library(const std::string& name) {
    const std::string normalized = normalize_name(name);
    if (_libraries.count(normalized)) {
        log_inf << "[D3D:ShaderManager] Shader library: " << normalized << " already loaded." << std::endl;
        return;
    }
    log_inf << "[D3D:ShaderManager]loading shader file: " << normalized << std::endl;
    Archive archive = open_shader_library_file(normalized + ".korvel");
    if (!is_valid_archive(archive)) {
        log_inf << "[D3D:ShaderManager]failed loading shader file: " << normalized << ".korvel" << std::endl;
        return;
    }
    LibraryRecord& record = _libraries[normalized];
    bool loaded = false;
    try {
        record.database = std::make_unique<ObjectDatabase>();
        record.database->load_content(archive);
        for (PersistentObject* object : record.database->objects)
            if (object->is_a(D3DShaderLibraryData::TYPE_ID)) {
                record.library = dynamic_cast<D3DShaderLibrary*>(object);
                break;
            }
        _load_order.push_back(&record);
        // A file without a library has nothing to load: it fails like a library that
        // cannot be made.
        D3DProgramCache programs(normalized);
        loaded = record.library && record.library->device_load(*_device);
        if (loaded)
            programs.finish();
    } catch (...) {
        // A damaged stream or a constant no binder serves: nothing of the load stays, so
        // a later load reads the file again and no half-made shader reaches the map.
        discard_library(normalized);
        throw;
    }
    if (loaded) {
        rebuild_shader_map();
    } else {
        unload_library(name);
        log_err << "[D3DShaderManager] Failed loading shader library: " << name << std::endl;
    }
    archive.close();
}

void D3DShaderManager::unload_library(const std::string& name) {
    const std::string normalized = normalize_name(name);
    const auto found = _libraries.find(normalized);
    if (found == _libraries.end()) {
        log_wrn << "[D3D:ShaderManager] Unload of shader config file with name: " << normalized
                << " failed. Not loaded. " << std::endl;
        return;
    }
    found->second.database.reset();
    found->second.library = nullptr;
    std::erase(_load_order, &found->second);
    _libraries.erase(found);
    rebuild_shader_map();
}

void D3DShaderManager::unload_all() {
    for (auto& [name, record] : _libraries) {
        record.database.reset();
        record.library = nullptr;
    }
    _libraries.clear();
    _shader_map.clear();
    _load_order.clear();
    rebuild_shader_map();
}

void D3DShaderManager::discard_library(const std::string& normalized) {
    const auto found = _libraries.find(normalized);
    if (found == _libraries.end())
        return;
    found->second.database.reset();
    std::erase(_load_order, &found->second);
    _libraries.erase(found);
}

D3DShader* D3DShaderManager::shader(uint32_t handle) const {
    const auto found = _shaders_by_handle.find(handle);
    return found == _shaders_by_handle.end() ? nullptr : found->second;
}

void D3DShaderManager::rebuild_shader_map() {
    _shader_map.clear();
    for (auto record = _load_order.rbegin(); record != _load_order.rend(); ++record)
        if ((*record)->library)
            for (const auto& [name, shader] : (*record)->library->loaded_shaders)
                _shader_map.emplace(name, shader);

    // A shader that stays in the map keeps its handle; freed ones are only compared.
    std::unordered_map<const D3DShader*, uint32_t> handles;
    _shaders_by_handle.clear();
    _shader_handles.clear();
    for (const auto& [name, shader] : _shader_map) {
        uint32_t handle = 0;
        if (const auto kept = _handles.find(shader); kept != _handles.end()) {
            handle = kept->second;
        } else if (const auto given = handles.find(shader); given != handles.end()) {
            handle = given->second;
        } else {
            handle = _next_handle++;
            if (_next_handle == 0)
                _next_handle = 1;
        }
        handles[shader] = handle;
        _shaders_by_handle[handle] = shader;
        _shader_handles[name] = handle;
    }
    _handles.swap(handles);

    if (Korvel* engine = Korvel::instance())
        engine->render_templates.resolve_shaders(_shader_handles);
}

} // namespace kvl::wd3d
