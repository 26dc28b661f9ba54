#pragma once
// SharedTextureRegion: a texture that is a region of a larger texture, and
// says where in it: a scale and an offset in the larger texture's uv space.
#include "korvelx/materials/texture.h"
#include "korvelx/utility/maths/vector2.h"

namespace kvl {

class SharedTextureRegion : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0xF84A5C73;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    virtual Vector2 region_scale() const = 0;
    virtual Vector2 region_offset() const = 0;
};

} // namespace kvl
