#pragma once
// Texture objects: the engine-side identity of a texture. The device turns one
// into a device texture by its type id when it is first used; clones share it.
#include "korvelx/device_resource.h"
#include "korvelx/persistent_object.h"

#include <cstdint>

namespace kvl {

class Texture : public PersistentObject, public DeviceResource {
public:
    static constexpr uint32_t TYPE_ID = 0x4B3B2ECC;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override = 0;
};

class SimpleTexture : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0x072B4D37;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
};

class CubicTexture : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0x2C5D6201;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
};

class VolumetricTexture : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0x1D0B1808;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
};

} // namespace kvl
