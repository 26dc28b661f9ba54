#pragma once
// The device's shader libraries by name, and the one map from shader name to shader
// over all of them, in which the library loaded last wins. Every change of that map is
// handed to the engine's render-template database, whose templates name shaders by
// handle: a shader keeps its handle for as long as it stays in the map.
#include "korvelx/collections/idstring.h"
#include "korvelx/objects/object_database.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvl::wd3d {

class D3DRenderDevice;
class D3DShader;
class D3DShaderLibrary;

class D3DShaderManager {
public:
    struct LibraryRecord {
        // Every object read from the library's file.
        std::unique_ptr<ObjectDatabase> database;
        // Inside database.
        D3DShaderLibrary* library = nullptr;
    };
    // Byte-wise keys: names that differ in case are different libraries.
    using Libraries = std::map<std::string, LibraryRecord>;
    using ShaderMap = std::unordered_map<idstring, D3DShader*>;

    // Registers the library, shader and pass classes with the object factory.
    explicit D3DShaderManager(D3DRenderDevice* device);
    // Unloads every library, then unregisters the three classes.
    ~D3DShaderManager();
    D3DShaderManager(const D3DShaderManager&) = delete;
    D3DShaderManager& operator=(const D3DShaderManager&) = delete;

    // "/" and "\" alike, runs of separators as one, no trailing one, one leading "\".
    // An empty result raises std::out_of_range "invalid string position".
    static std::string normalize_name(const std::string& name);

    // Reads the name's file (the normalised name and ".korvel") through the virtual
    // file system and makes its shaders' device objects; results go to the log. A
    // failure while reading or compiling undoes the load and propagates.
    void load_library(const std::string& name);
    void unload_library(const std::string& name);
    void unload_all();

    const Libraries& libraries() const { return _libraries; }
    const std::vector<LibraryRecord*>& load_order() const { return _load_order; }
    const ShaderMap& shader_map() const { return _shader_map; }
    // What the render templates take: shader name to handle.
    const std::unordered_map<idstring, uint32_t>& shader_handles() const { return _shader_handles; }
    // The shader a template's handle stands for; null for 0 or a handle out of use.
    D3DShader* shader(uint32_t handle) const;

private:
    void rebuild_shader_map();
    // Takes a record out without touching the shader map (it never entered it).
    void discard_library(const std::string& normalized);

    D3DRenderDevice* _device;
    Libraries _libraries;
    std::vector<LibraryRecord*> _load_order;
    ShaderMap _shader_map;
    std::unordered_map<idstring, uint32_t> _shader_handles;
    std::unordered_map<uint32_t, D3DShader*> _shaders_by_handle;
    std::unordered_map<const D3DShader*, uint32_t> _handles;
    uint32_t _next_handle = 1;
};

} // namespace kvl::wd3d
