#pragma once
// The library object of a shader-library file: the shaders by name. The device
// subclass makes their shader objects and keeps the shaders that succeeded.
#include "korvelx/collections/idstring.h"
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <map>

namespace kvl::wd3d {

class D3DRenderDevice;
class D3DShader;
class D3DShaderData;

class D3DShaderLibraryData : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x12812C1A;

    // Names walk in text order, so a saved library is the same file on every run.
    using Shaders = std::map<idstring, D3DShaderData*, IdstringTextLess>;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // A library is shared, never copied.
    PersistentObject* clone() override { return nullptr; }
    // The record has no name: it starts with the entry count.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    // Null where the file gave reference 0.
    Shaders shaders;
};

class D3DShaderLibrary : public D3DShaderLibraryData {
public:
    using LoadedShaders = std::map<idstring, D3DShader*, IdstringTextLess>;

    // Makes the shader objects of every shader; a shader that fails (or an entry
    // without a shader) is written to ERR and left out. Answers true.
    bool device_load(D3DRenderDevice& device);

    LoadedShaders loaded_shaders;
};

} // namespace kvl::wd3d
