#pragma once
// gui::MultiBitmap: the object's rectangle drawn with a material of a
// material configuration, with one set of normalised texture coordinates per
// texture channel.
#include "gui/drawables/drawable.h"

namespace kvl {
class Material;
}

namespace gui {

class MultiBitmap : public Drawable<MultiBitmap, kvl_gui::WorkspaceMultiBitmap> {
public:
    static constexpr uint32_t TYPE_ID = 0xB220B2BB;
    static constexpr const char* TYPE_NAME = "MultiBitmap";
    static void register_script_methods(kvl::script::ClassBinding<MultiBitmap>& binding);

    explicit MultiBitmap(Object* parent) : Drawable(parent) {}

    // The shared keys, "material_configuration", "material", "channels",
    // then the common settings.
    void configure(lua_State* L, int table) override;

    // Takes effect at the next set_material.
    void set_material_configuration(kvl::idstring name) { _material_configuration = name; }
    kvl::idstring material_configuration() const { return _material_configuration; }
    // A material the configuration lacks, or a configuration that is not
    // there, keeps the current material.
    void set_material(kvl::idstring name);
    kvl::Material* material() const { return _material; }
    void set_channels(int32_t count);
    void set_texture_rect(int32_t channel, float u, float v, float width, float height);
    // Normalised corners: top-left, top-right, bottom-left, bottom-right.
    void set_texture_coordinates(int32_t channel, const kvl::Vector3 (&corners)[4]);
    // Pixel size of the material's texture in the named channel; 0 without
    // a material, for a name that is no channel, or a channel without texture.
    float texture_width(kvl::idstring channel) const;
    float texture_height(kvl::idstring channel) const;

private:
    kvl::idstring _material_configuration;
    kvl::Material* _material = nullptr;
};

} // namespace gui
