#pragma once
// gui::Bitmap: a texture on the object's rectangle. Textures come through
// the gui's preload store; the texture rectangle is set in the texture's
// pixels and stored normalised in the engine object.
#include "gui/drawables/drawable.h"

namespace kvl {
class Texture;
}

namespace gui {

class Bitmap : public Drawable<Bitmap, kvl_gui::WorkspaceBitmap> {
public:
    static constexpr uint32_t TYPE_ID = 0xB038CA74;
    static constexpr const char* TYPE_NAME = "Bitmap";
    static void register_script_methods(kvl::script::ClassBinding<Bitmap>& binding);

    explicit Bitmap(Object* parent) : Drawable(parent) {}

    // The shared keys, "texture" and "texture_rect", then the common
    // settings, so that an explicit size wins over the texture's.
    void configure(lua_State* L, int table) override;

    // The texture of the name, warned about when it was not preloaded; the
    // empty name gives none.
    kvl::Texture* texture_by_name(kvl::idstring name);
    // A null texture keeps the current one. The rectangle is in pixels; null
    // (or a texture of size 0) is the whole texture.
    void set_image(kvl::Texture* texture, const float* pixel_rect);
    void set_texture_rect(float x, float y, float width, float height);
    // Pixel corners: top-left, top-right, bottom-left, bottom-right.
    void set_texture_coordinates(const kvl::Vector3 (&corners)[4]);

    float texture_width() const { return _texture_width; }
    float texture_height() const { return _texture_height; }
    // Empty without a texture.
    kvl::idstring texture_name() const;

private:
    float _texture_width = 0.0f;
    float _texture_height = 0.0f;
};

} // namespace gui
