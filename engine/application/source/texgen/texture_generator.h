#pragma once
// TextureGenerator: renders textures by running the named effects of one
// definition file. Users load it once, ask it for instances of effects and
// have it render lists of them each frame. With the threaded renderer the
// render thread walks a copy of the instance list that the freeze refreshes,
// and destroyed instances live until that freeze.
#include "texgen/filter_definition.h"
#include "texgen/texture_generator_interface.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/objects/clone_manager.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_state_object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MaterialManager;

namespace kvl {
class RenderTarget;
}

namespace tg {

class EffectDefinition;
class EffectInstance;

class TextureGenerator : public TextureGeneratorInterface, public kvl::RenderStateObject {
public:
    using ModifierList = std::vector<std::unique_ptr<ModifierParameters>>;

    // Takes the layer manager's targets (when there is one), chooses the
    // list render walks and registers the built-in modifier kinds.
    TextureGenerator();
    TextureGenerator(const TextureGenerator&) = delete;
    TextureGenerator& operator=(const TextureGenerator&) = delete;
    ~TextureGenerator() override;

    void load(const kvl::Node& root, kvl::idstring name) override;
    TextureEffectInstanceInterface* create_effect_instance(kvl::idstring effect,
                                                           const EffectInstanceSetup& setup) override;
    void destroy_effect_instance(TextureEffectInstanceInterface* instance) override;
    void register_modifier(kvl::idstring tag, ModifierFactory factory) override;
    void render(kvl::RenderDevice& device, const std::vector<TextureEffectInstanceInterface*>& instances) override;
    kvl::Texture* render_target(kvl::idstring name) override;

    // Bit 0: the render copy of the instance list is refreshed and the
    // destroyed instances are deleted.
    void freeze(uint32_t flags) override;

    // One "filter" element of a "filters" element: adds to the filter of its name.
    void load_filter(const kvl::Node& filter);
    // One child of an effect or of a branch: modifier records go into the list.
    void parse_modifier_node(const kvl::Node& node, ModifierList& list);
    // One child of "render_targets" (or an effect's "render_target") read
    // into the map and the owned list, through the layer manager's reader.
    void load_render_target_node(const kvl::Node& node, kvl::RenderDevice::NamedTextures& targets,
                                 std::vector<std::unique_ptr<kvl::RenderTarget>>& owned);
    // A copy of the named material for the instance; see EffectInstanceInterface.
    kvl::Material* instance_material(EffectInstance& instance, kvl::idstring name);

    const std::map<std::string, FilterDefinition>& filters() const { return _filters; }
    const FilterDefinition* find_filter(kvl::idstring name) const;
    const std::map<kvl::idstring, std::unique_ptr<EffectDefinition>>& effects() const { return _effects; }
    const std::vector<EffectInstance*>& instances() const { return _instances; }
    const std::vector<EffectInstance*>& render_instances() const { return _render_instances; }
    const std::vector<EffectInstance*>& pending_deletions() const { return _pending_deletions; }
    const std::map<kvl::idstring, ModifierFactory>& modifier_factories() const { return _modifier_factories; }
    MaterialManager* material_configuration() const { return _material_configuration; }
    const kvl::RenderDevice::NamedTextures& render_targets() const { return _render_targets; }
    bool threaded() const { return _render_list == &_render_instances; }

private:
    // Releases the instance's material copies and deletes it.
    void delete_instance(EffectInstance* instance);

    std::map<std::string, FilterDefinition> _filters;
    std::map<kvl::idstring, std::unique_ptr<EffectDefinition>> _effects;
    std::vector<EffectInstance*> _instances;
    std::vector<EffectInstance*> _render_instances;
    const std::vector<EffectInstance*>* _render_list = &_instances;
    std::vector<EffectInstance*> _pending_deletions;
    std::map<kvl::idstring, ModifierFactory> _modifier_factories;
    MaterialManager* _material_configuration = nullptr;
    kvl::CloneManager _clones;
    std::vector<std::pair<EffectInstance*, uint32_t>> _material_clones;
    kvl::RenderDevice::NamedTextures _render_targets;
    std::vector<std::unique_ptr<kvl::RenderTarget>> _owned_render_targets;
    // The name of the file being read, for its error lines.
    kvl::idstring _loading_name;
};

// The kinds every generator knows, by tag in registration order; a kind
// whose factory is still null makes nothing.
const std::vector<std::pair<const char*, ModifierFactory>>& built_in_modifier_kinds();

} // namespace tg
