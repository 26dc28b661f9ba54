#pragma once
// MaterialManager: one material configuration, as a materials file gives it:
// materials by name with their textures, colours, render template and shader
// variables, and the listener records that bind light colours to the
// materials of scene models. The default manager holds the global materials
// and answers what a configuration lacks.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Material;
class Model;
class Node;
class Object3D;
class PersistentObject;
} // namespace kvl

class MaterialVariableBase;

// What a scene model keeps of the configurations applied to it: its copies
// of unique materials and, by material name, the slots each configuration
// filled (model and slot index).
struct SceneModelMaterials {
    struct Slot {
        kvl::Model* model = nullptr;
        size_t index = 0;
    };
    std::vector<std::unique_ptr<kvl::Material>> owned;
    std::map<kvl::idstring, std::vector<Slot>> overrides;
};

class MaterialManager : public kvl::RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x6D9EFF02;
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }

    struct Entry {
        kvl::Material* material = nullptr;
        kvl::idstring decal_material;
        bool used = false;
    };
    struct ListenerRecord {
        uint32_t flag = 0;
        kvl::idstring material;
        kvl::idstring variable;
    };

    MaterialManager() = default;
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;
    ~MaterialManager() override;

    // The manager of the global materials: made on first use, kept for the run.
    static MaterialManager& default_manager();

    // False when the file cannot be opened; else load_node of its XML.
    bool load_file(const std::string& path);
    // A "materials" root: its "material" children, read in order.
    bool load_node(const kvl::Node& node);

    kvl::Material* find(kvl::idstring name) const;
    const Entry* entry(kvl::idstring name) const;
    const std::map<kvl::idstring, Entry>& materials() const { return _materials; }
    const std::map<kvl::idstring, std::vector<ListenerRecord>>& listeners() const { return _listeners; }
    size_t variable_count() const { return _variables.size(); }
    size_t retrieved_config_count() const { return _retrieved_configs.size(); }

    // Has the device make every texture of the named material.
    void request_textures(kvl::idstring material_name);

    // Fills the model's material slots from this configuration (else from
    // the default manager) and marks the entries used. With a scene model,
    // unique materials are copied for it and the slots recorded.
    void apply_to_model(kvl::Model& model, SceneModelMaterials* scene_model, bool mark_only);
    void apply_to_single_model(kvl::Model& model, bool upload, bool mark_only);
    void apply_to_objects(const std::vector<kvl::PersistentObject*>& objects, bool upload, bool mark_only);
    // A scene model's objects: every model, then the listener records bound
    // to the lights of the objects' names, then the upload.
    void apply_to_scene_model(const std::vector<kvl::Object3D*>& objects, SceneModelMaterials& scene_model,
                              bool upload);
    // Puts every texture of every used entry on the device.
    void upload_used_textures();

    // Gives the textures back to the texture cache; destroy_all also deletes
    // the materials, the variables and the listener records and returns the
    // configurations that mirrors retrieved.
    void clear(bool destroy_all);

private:
    bool load_material(const kvl::Node& node);
    void load_shader_variable(kvl::Material& material, const kvl::Node& node);
    void load_mirror_variable(kvl::Material& material, const kvl::Node& node);
    // This manager's entry, else the default manager's; null when neither has it.
    Entry* resolve(kvl::idstring name);

    std::map<kvl::idstring, Entry> _materials;
    std::vector<std::unique_ptr<MaterialVariableBase>> _variables;
    std::map<kvl::idstring, std::vector<ListenerRecord>> _listeners;
    std::vector<MaterialManager*> _retrieved_configs;
    // Materials whose entries a later element took away (a missing "src"):
    // mirrors made before may still read them, so they stay until the
    // manager's variables go.
    std::vector<std::unique_ptr<kvl::Material>> _removed_materials;
};

// Loads the global materials into the default manager, in order: the
// "settings" entry named core_entry, the file, the "material_config" entry
// named config_entry; then its "GLOBAL" material (or null) becomes the
// global material of rendering.
void load_global_materials(kvl::idstring core_entry, const std::string& file, kvl::idstring config_entry);
// The material load_global_materials made global, or null.
kvl::Material* global_material();
// Empties the default manager while the texture cache and the configuration
// cache are still there (the application's shut-down).
void release_global_materials();
