// Applying a configuration: filling the material slots of models (korvel
// data and scene models), binding listener variables to the lights of scene
// models and putting the textures of used materials on the device.
#include "scene/materials/material_manager.h"

#include "scene/materials/material_shader_variables.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"

namespace material_manager_apply_detail {

void upload_material_textures(const kvl::Material& material) {
    kvl::RenderDeviceResourceInterface* device = kvl::RenderDeviceResourceInterface::instance();
    if (!device)
        return;
    for (uint32_t channel = 0; channel < kvl::TEXTURE_CHANNEL_COUNT; ++channel)
        if (kvl::Texture* texture = material.texture_in(channel))
            device->update_texture(texture);
}

} // namespace material_manager_apply_detail

namespace mmad = material_manager_apply_detail;

MaterialManager::Entry* MaterialManager::resolve(kvl::idstring name) {
    auto found = _materials.find(name);
    if (found != _materials.end())
        return &found->second;
    if (this == &default_manager())
        return nullptr;
    return default_manager().resolve(name);
}

void MaterialManager::request_textures(kvl::idstring material_name) {
    const kvl::Material* material = find(material_name);
    if (!material) {
        kvl::log_err << "[MaterialManager] request_textures: no material " << material_name.c_str() << std::endl;
        return;
    }
    mmad::upload_material_textures(*material);
}

void MaterialManager::apply_to_model(kvl::Model& model, SceneModelMaterials* scene_model, bool mark_only) {
    std::vector<kvl::Material*>& slots = model.materials();
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (!slots[slot])
            continue;
        Entry* entry = resolve(slots[slot]->name());
        if (!entry)
            continue;
        if (!mark_only) {
            if (scene_model && entry->material->unique()) {
                scene_model->owned.push_back(std::make_unique<kvl::Material>(*entry->material));
                slots[slot] = scene_model->owned.back().get();
            } else {
                slots[slot] = entry->material;
            }
            if (scene_model)
                scene_model->overrides[entry->material->name()].push_back({&model, slot});
        }
        entry->used = true;
    }
    if (!mark_only)
        model.apply_materials();
}

void MaterialManager::apply_to_single_model(kvl::Model& model, bool upload, bool mark_only) {
    apply_to_model(model, nullptr, mark_only);
    if (upload)
        upload_used_textures();
}

void MaterialManager::apply_to_objects(const std::vector<kvl::PersistentObject*>& objects, bool upload,
                                       bool mark_only) {
    for (kvl::PersistentObject* object : objects)
        if (object->is_a(kvl::Model::TYPE_ID))
            apply_to_model(static_cast<kvl::Model&>(*object), nullptr, mark_only);
    if (upload)
        upload_used_textures();
}

void MaterialManager::apply_to_scene_model(const std::vector<kvl::Object3D*>& objects,
                                           SceneModelMaterials& scene_model, bool upload) {
    for (kvl::Object3D* object : objects)
        if (object && object->is_a(kvl::Model::TYPE_ID))
            apply_to_model(static_cast<kvl::Model&>(*object), &scene_model, false);
    for (kvl::Object3D* object : objects) {
        if (!object || !object->is_a(kvl::Light::TYPE_ID))
            continue;
        const auto records = _listeners.find(object->name());
        if (records == _listeners.end())
            continue;
        for (const ListenerRecord& record : records->second) {
            const auto slots = scene_model.overrides.find(record.material);
            if (slots == scene_model.overrides.end())
                continue;
            for (const SceneModelMaterials::Slot& slot : slots->second) {
                kvl::Material* material = slot.model->materials()[slot.index];
                auto* map = material->vector3_map();
                auto* variable = map ? map->find(record.variable) : nullptr;
                if (auto* listener = dynamic_cast<ListenerShaderVariableByValue*>(variable))
                    listener->bind(static_cast<kvl::Light*>(object));
            }
        }
    }
    if (upload)
        upload_used_textures();
}

void MaterialManager::upload_used_textures() {
    for (const auto& [name, entry] : _materials)
        if (entry.used)
            mmad::upload_material_textures(*entry.material);
}
