#include "texgen/texture_generator.h"

#include "texgen/effect_definition.h"
#include "texgen/effect_instance.h"
#include "texgen/texture_effect_instance_interface.h"

#include "render/layer_manager.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"

#include "korvelx/materials/material.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment.h"

#include <algorithm>

namespace tg {

namespace {

// What render changes of the device, put back however it ends: the
// environment's current target on index 0, the default depth-stencil
// surface, the immediate flag and the viewport.
class GeneratorRenderScope {
public:
    explicit GeneratorRenderScope(kvl::RenderDevice& device) : _device(device), _immediate(device.immediate_mode()) {
        device.set_immediate_mode(true);
        if (const kvl::RelativeViewport* viewport = device.viewport())
            _viewport = *viewport;
    }
    ~GeneratorRenderScope() {
        const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
        _device.set_render_target(0, environment ? environment->color_target : nullptr);
        _device.set_depth_buffer(nullptr);
        _device.set_immediate_mode(_immediate);
        _device.set_viewport(_viewport);
    }
    GeneratorRenderScope(const GeneratorRenderScope&) = delete;
    GeneratorRenderScope& operator=(const GeneratorRenderScope&) = delete;

private:
    kvl::RenderDevice& _device;
    bool _immediate;
    kvl::RelativeViewport _viewport;
};

} // namespace

TextureGenerator::TextureGenerator() {
    if (LayerManager* layers = LayerManager::instance()) {
        static const kvl::idstring back_buffer("back_buffer"), depth_buffer("depth_buffer"),
            back_buffer_copy("back_buffer_copy");
        _render_targets[back_buffer] = layers->find_render_target(back_buffer);
        _render_targets[depth_buffer] = layers->find_render_target(depth_buffer);
        _render_targets[back_buffer_copy] = _render_targets[back_buffer];
        for (const auto& [name, target] : layers->render_targets())
            _render_targets[name] = target;
    }
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    _render_list = environment && environment->threaded() ? &_render_instances : &_instances;
    for (const auto& [tag, factory] : built_in_modifier_kinds())
        register_modifier(kvl::idstring(tag), factory);
}

TextureGenerator::~TextureGenerator() {
    _render_instances.clear();
    for (EffectInstance* instance : _instances)
        delete_instance(instance);
    _instances.clear();
    // Destroyed since the last freeze: nothing renders them any more.
    for (EffectInstance* instance : _pending_deletions)
        delete_instance(instance);
    _pending_deletions.clear();
    _effects.clear();
    if (_material_configuration && MaterialConfigurationCache::exists())
        MaterialConfigurationCache::instance()->unretrieve(_material_configuration);
    _material_configuration = nullptr;
    _owned_render_targets.clear();
}

TextureEffectInstanceInterface* TextureGenerator::create_effect_instance(kvl::idstring effect,
                                                                         const EffectInstanceSetup& setup) {
    const auto found = _effects.find(effect);
    if (found == _effects.end())
        return nullptr;
    std::unique_ptr<EffectInstance> instance =
        found->second->create_instance(std::make_unique<TextureEffectInstanceInterface>(setup));
    TextureEffectInstanceInterface* script = &instance->interface();
    _instances.push_back(instance.release());
    schedule_render_state(1);
    return script;
}

void TextureGenerator::destroy_effect_instance(TextureEffectInstanceInterface* script) {
    const auto found = std::find_if(_instances.begin(), _instances.end(),
                                    [script](EffectInstance* instance) { return &instance->interface() == script; });
    if (found == _instances.end())
        return;
    EffectInstance* instance = *found;
    *found = _instances.back();
    _instances.pop_back();
    if (threaded())
        _pending_deletions.push_back(instance);
    else
        delete_instance(instance);
    schedule_render_state(1);
}

void TextureGenerator::register_modifier(kvl::idstring tag, ModifierFactory factory) {
    _modifier_factories.emplace(tag, factory);
}

void TextureGenerator::freeze(uint32_t flags) {
    if (!(flags & 1))
        return;
    _render_instances = _instances;
    for (EffectInstance* instance : _pending_deletions)
        delete_instance(instance);
    _pending_deletions.clear();
}

void TextureGenerator::render(kvl::RenderDevice& device, const std::vector<TextureEffectInstanceInterface*>& list) {
    GeneratorRenderScope scope(device);
    for (TextureEffectInstanceInterface* script : list) {
        const auto found = std::find_if(_render_list->begin(), _render_list->end(),
                                        [script](EffectInstance* instance) { return &instance->interface() == script; });
        if (found != _render_list->end())
            (*found)->render(device);
    }
}

kvl::Texture* TextureGenerator::render_target(kvl::idstring name) {
    const auto found = _render_targets.find(name);
    return found == _render_targets.end() ? nullptr : found->second;
}

const FilterDefinition* TextureGenerator::find_filter(kvl::idstring name) const {
    const auto found = _filters.find(name.to_string());
    return found == _filters.end() ? nullptr : &found->second;
}

kvl::Material* TextureGenerator::instance_material(EffectInstance& instance, kvl::idstring name) {
    if (!_material_configuration)
        return nullptr;
    kvl::Material* material = _material_configuration->find(name);
    if (!material)
        return nullptr;
    _material_configuration->request_textures(name);
    const uint32_t group = _clones.clone({material});
    _material_clones.emplace_back(&instance, group);
    std::vector<kvl::PersistentObject*> copies;
    _clones.objects_of_type(group, kvl::Material::TYPE_ID, copies);
    return copies.empty() ? nullptr : dynamic_cast<kvl::Material*>(copies.front());
}

void TextureGenerator::delete_instance(EffectInstance* instance) {
    // The modifiers holding the copies go before the copies.
    delete instance;
    for (auto entry = _material_clones.begin(); entry != _material_clones.end();) {
        if (entry->first == instance) {
            _clones.release(entry->second);
            entry = _material_clones.erase(entry);
        } else {
            ++entry;
        }
    }
}

} // namespace tg
