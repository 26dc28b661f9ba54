#pragma once
// Render targets: textures the device draws into and that shaders may sample
// afterwards. Their description is set by whoever makes them (layer files, the
// device for its own back and depth buffer); nothing of them is stored.
#include "korvelx/collections/idstring.h"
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

class RenderingEnvironment;

// A target whose size follows another target's (times two scales) or a render
// setting's Vector3 (x by y); to the device it is a simple target. The size is
// worked out again on every description call, so the target follows a resized
// source or a changed setting when the device makes its surface again.
class DependentRenderTarget : public SimpleRenderTarget {
public:
    static constexpr uint32_t TYPE_ID = 0x556E4DB6;
    // Same format as the source, scales 1.
    explicit DependentRenderTarget(Texture* source) : _source(source) {}
    // Sized by the named entry of the environment's render settings.
    DependentRenderTarget(RenderingEnvironment* settings, idstring setting_name)
        : _width_scale(0.0f), _height_scale(0.0f), _settings(settings), _setting_name(setting_name) {}

    bool is_a(uint32_t id) const override { return id == TYPE_ID || SimpleRenderTarget::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    const ImageFormat& description() override;

    // UNKNOWN takes the source's format.
    PixelFormat own_format = UNKNOWN;
    void set_scales(float width_scale, float height_scale) {
        _width_scale = width_scale;
        _height_scale = height_scale;
    }
    Texture* source() const { return _source; }

private:
    Texture* _source = nullptr;
    float _width_scale = 1.0f;
    float _height_scale = 1.0f;
    RenderingEnvironment* _settings = nullptr;
    idstring _setting_name;
};

} // namespace kvl
