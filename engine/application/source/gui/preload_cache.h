#pragma once
// gui::PreloadCache: a scene's preloaded gui resources (definitions from the
// project database's "gui" entries, textures, fonts, material
// configurations), so that gui objects find them without loading during
// play. One recursive lock guards every map; the main and the loading
// screen's scenes each have their own cache.
#include "korvelx/collections/idstring.h"
#include "korvelx/materials/texture_handles.h"

#include "platform/threads/critical_section.h"

#include <map>
#include <memory>
#include <set>
#include <utility>

namespace kvl {
class Font;
class Node;
class Texture;
} // namespace kvl

class MaterialManager;

namespace gui {

class PreloadCache {
public:
    PreloadCache();
    ~PreloadCache();
    PreloadCache(const PreloadCache&) = delete;
    PreloadCache& operator=(const PreloadCache&) = delete;

    // Reads the definition once and preloads what it names. A definition
    // that leads back to itself logs one "ERR" line and that branch stops.
    void preload(kvl::idstring name);
    // The preloaded definition; a miss logs on "ERR" and preloads on the spot.
    kvl::Node* definition(kvl::idstring name);
    // Null for the empty name.
    kvl::Texture* preload_texture(kvl::idstring name);
    bool has_texture(kvl::idstring name);
    // Stored under the name with forward slashes.
    kvl::Font* preload_font(kvl::idstring name);
    bool has_font(kvl::idstring name);
    MaterialManager* material_configuration(kvl::idstring name);
    void preload_material(kvl::idstring configuration, kvl::idstring material);
    // Without the lock.
    bool has_material(kvl::idstring configuration, kvl::idstring material) const;

    void clear_definitions();
    void release_all();

    size_t definition_count() const { return _definitions.size(); }
    size_t font_count() const { return _fonts.size(); }

private:
    void walk(const kvl::Node& node);
    static kvl::idstring normalised_font_name(kvl::idstring name);

    std::map<kvl::idstring, std::unique_ptr<kvl::Node>> _definitions;
    kvl::TextureHandles _textures;
    std::set<kvl::idstring> _texture_names;
    std::map<kvl::idstring, kvl::Font*> _fonts;
    std::map<kvl::idstring, MaterialManager*> _material_configurations;
    std::set<std::pair<kvl::idstring, kvl::idstring>> _materials;
    // Definitions being read: a name met again is a cycle.
    std::set<kvl::idstring> _in_progress;
    platform::CriticalSection _lock{4000};
};

} // namespace gui
