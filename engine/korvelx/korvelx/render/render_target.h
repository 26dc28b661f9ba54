#pragma once
// Render targets: textures the device draws into and that shaders may sample
// afterwards. Their description is set by whoever makes them (layer files, the
// device for its own back and depth buffer); nothing of them is stored.
#include "korvelx/materials/texture.h"

#include <cstdint>

namespace kvl {

class RenderTarget : public Texture {
public:
    // Nothing of a render target is stored.
    void load(Archive&, ReferenceMap&) override {}
    void save(Archive&, CloneMapping&) override {}

    float clear_colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Drawn into since it was last cleared: set by the device when it binds
    // the target for drawing, cleared by its clearing pass.
    bool dirty = false;
    // Settings of the target's layer-file entry. Without hint_needs_clearing a
    // present clears the target only when "always_clear" is set.
    bool hint_needs_clearing = true;
    // The device copy reads it once, when it is made.
    bool disable_clear = false;
    bool msaa = false;
};

class SimpleRenderTarget : public RenderTarget {
public:
    static constexpr uint32_t TYPE_ID = 0x40092649;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    const ImageFormat& description() override { return _description; }
};

// A target whose size follows another's; to the device it is a simple target.
class DependentRenderTarget : public SimpleRenderTarget {
public:
    static constexpr uint32_t TYPE_ID = 0x556E4DB6;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || SimpleRenderTarget::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
};

} // namespace kvl
