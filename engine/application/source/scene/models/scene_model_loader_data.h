#pragma once
// The records the scene-model loader shares: the parsed form of one object
// description and one loaded korvel data file with its configuration.
#include "particlesystem/effect_spawner.h"
#include "scene/models/morph_target.h"
#include "scene/models/rope_description.h"
#include "scene/models/scene_model_loader.h"
#include "scene/models/water_sampler.h"

#include "korvelx/config/node.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/utility/maths/vector3.h"

#include <climits>
#include <list>
#include <memory>

namespace kvl {
class ImageParser;
class Texture;
} // namespace kvl

class BodyDatabase;
class DecalSurfaceData;
class ClothDesc;
class ConstraintsInit;
class VehicleInfo;

class SceneModelLoader::RefCnt : public kvl::RTTI {
public:
    int32_t _ref_count = 0;
};

struct SceneModelLoader::ObjectSettings {
    bool shadow_caster = false;
    bool hidden = false;
    // Cleared when the object was only named as an LOD step or group member.
    bool declared = true;
    float max_distance = -1.0f;
    int32_t min_update_lod = 0;
    int32_t max_update_lod = INT_MAX;
    int32_t min_draw_lod = 0;
    int32_t max_draw_lod = INT_MAX;
    float skin_start_fadeout = 0.0f;
    kvl::idstring instance_struct;
    kvl::idstring instance_group;
};

struct SceneModelLoader::LodObjectDescription {
    // Document order; dropped steps left out.
    std::vector<kvl::idstring> steps;
    kvl::idstring parent;
};

struct SceneModelLoader::GraphicsGroupDescription {
    kvl::idstring name;
    std::vector<kvl::idstring> members;
    bool start_active = true;
    kvl::idstring culling_object;
};

struct SceneModelLoader::SweeperDescription {
    SweeperDescription() = default;
    SweeperDescription(const SweeperDescription&) = delete;
    SweeperDescription& operator=(const SweeperDescription&) = delete;
    ~SweeperDescription();

    kvl::Vector3 from_local;
    kvl::Vector3 to_local;
    float life = 0.0f;
    float aspect_per_length = 0.0f;
    // 0xRRGGBB with the alpha in the top byte.
    uint32_t color = 0;
    kvl::Texture* texture = nullptr;
    kvl::ImageParser* image_parser = nullptr;
    bool follow = false;
    kvl::idstring object;
    kvl::idstring group_name;
    kvl::idstring render_template;
};

struct SceneModelLoader::EffectSurfaceDescription {
    kvl::idstring object;
};

// The parameters of an effect spawner, as the particle system reads them.
struct SceneModelLoader::EffectSpawnerParameters : effects_tng::EffectSpawnerSettings {};

struct SceneModelLoader::EffectSpawnerDescription {
    kvl::idstring object;
    EffectSpawnerParameters parameters;
};

struct SceneModelLoader::AnimationGroupDescription {
    kvl::idstring name;
    bool playing = true;
    float start_time = 0.0f;
    bool random_start = false;
};

struct SceneModelLoader::MapDescription {
    kvl::idstring name;
    std::vector<kvl::idstring> objects;
};

struct SceneModelLoader::AmbientSoundDescription {
    kvl::idstring source;
    kvl::idstring cue;
    kvl::idstring bank;
};

struct SceneModelLoader::CustomGeometryDescription {
    kvl::idstring name;
    kvl::idstring material;
};

class SceneModelLoader::DynamicObjectData : public SceneModelLoader::RefCnt {
public:
    static constexpr uint32_t TYPE_ID = 0xD5DE24A6;
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }

    explicit DynamicObjectData(const std::string& file_name);
    DynamicObjectData(const DynamicObjectData&) = delete;
    DynamicObjectData& operator=(const DynamicObjectData&) = delete;
    ~DynamicObjectData() override;

    std::string _file_name;
    std::string _korvel_file;
    kvl::idstring _material_config_name;
    kvl::idstring _author_tag;
    std::string _author_text;
    uint32_t _memory_estimate = 0;
    uint32_t _viewports = 1;
    bool _local_bounds_valid = false;
    float _local_bounds[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t _local_bounds_flags = 0;
    kvl::idstring _orientation_object;
    std::unordered_map<kvl::idstring, int32_t> _object_indices;
    kvl::idstring _animation_set;
    std::map<kvl::idstring, ObjectSettings> _object_settings;
    std::map<kvl::idstring, LodObjectDescription> _lod_objects;
    std::vector<GraphicsGroupDescription> _graphics_groups;
    std::vector<std::unique_ptr<SweeperDescription>> _sweepers;
    std::vector<std::unique_ptr<EffectSurfaceDescription>> _effect_surfaces;
    std::unordered_map<kvl::idstring, int32_t> _effect_surface_indices;
    std::vector<std::unique_ptr<EffectSpawnerDescription>> _effect_spawners;
    std::unordered_map<kvl::idstring, int32_t> _effect_spawner_indices;
    std::vector<CustomGeometryDescription> _custom_geometries;
    // A later "decal_surfaces" element replaces an earlier one.
    std::unique_ptr<DecalSurfaceData> _decal_surfaces;
    // In file order; each scene model makes one morph target per description.
    std::vector<MorphTargetDescription> _morph_targets;
    std::vector<std::unique_ptr<RopeDescription>> _ropes;
    // One per "water_sampler" element, whatever its load answered.
    std::vector<std::unique_ptr<WaterSamplerDesc>> _water_samplers;
    // In file order; each scene model makes one cloth per description.
    std::vector<std::unique_ptr<ClothDesc>> _cloths;
    std::vector<kvl::idstring> _occluders;
    std::unordered_map<kvl::idstring, kvl::idstring> _animation_group_of;
    std::vector<AnimationGroupDescription> _animation_groups;
    std::vector<MapDescription> _maps;
    std::vector<AmbientSoundDescription> _ambient_sounds;
    // Its file name follows the korvel file.
    std::unique_ptr<BodyDatabase> _body_database;
    // Shared by every scene model made from the description.
    std::shared_ptr<ConstraintsInit> _constraints;
    // A later vehicle node replaces an earlier one.
    std::unique_ptr<VehicleInfo> _vehicle;
    kvl::Node _script_data;
    bool _unreferenced_texture_release = false;
};

class SceneModelLoader::KvlDatabase : public SceneModelLoader::RefCnt {
public:
    static constexpr uint32_t TYPE_ID = 0xE626514A;
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }

    KvlDatabase() = default;
    KvlDatabase(const KvlDatabase&) = delete;
    KvlDatabase& operator=(const KvlDatabase&) = delete;
    // Deletes the replaced models and the objects, and unretrieves every
    // configuration retrieved for it.
    ~KvlDatabase() override;

    kvl::ObjectDatabase _objects;
    ObjectMap _object_map;
    MaterialManager* _material_config = nullptr;
    std::vector<MaterialManager*> _retrieved_configs;
    kvl::idstring _author_tag;
    std::string _author_text;
    uint32_t _memory_estimate = 0;
    std::vector<kvl::Model*> _replaced_models;
    std::map<kvl::idstring, std::string> _orientation_files;
};
