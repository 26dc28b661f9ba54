#pragma once
// SceneModelLoader: reads object descriptions (root "dynamic_object") once
// each into shared object data, opens the korvel data they name once per
// korvel file and material configuration, and keeps both until the unit
// factory unloads or flushes them. Main thread only.
#include "korvelx/collections/idstring.h"
#include "korvelx/objects/clone_manager.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvl {
class Model;
class Node;
class Object3D;
class ObjectDatabase;
class PersistentObject;
} // namespace kvl

class LodRenderable;
class MaterialManager;
class PhysicsScene;
class SceneModel;

namespace effects_tng {
class EffectManager;
}

class SceneModelLoader {
public:
    class RefCnt;
    class DynamicObjectData;
    class KvlDatabase;
    struct ObjectSettings;
    struct LodObjectDescription;
    struct GraphicsGroupDescription;
    struct SweeperDescription;
    struct EffectSurfaceDescription;
    struct EffectSpawnerParameters;
    struct EffectSpawnerDescription;
    struct AnimationGroupDescription;
    struct MapDescription;
    struct AmbientSoundDescription;
    struct CustomGeometryDescription;

    using ObjectMap = std::unordered_map<kvl::idstring, kvl::PersistentObject*>;

    SceneModelLoader();
    // Releases every clone group, then every description and korvel data.
    ~SceneModelLoader();
    SceneModelLoader(const SceneModelLoader&) = delete;
    SceneModelLoader& operator=(const SceneModelLoader&) = delete;

    // Reads and caches one description: a ".xml" name from the objects path,
    // any other name as an "object" entry of the project database. Null on
    // failure. Every caller asks for the textures.
    DynamicObjectData* load_object_file(const std::string& file, bool request_textures, kvl::idstring owner);
    // load_object_file unless cached; a failure is logged.
    void preload(const std::string& file, bool request_textures, kvl::idstring owner);
    // Applies one more configuration to the korvel data of a preloaded file.
    void preload_material_config(const std::string& file, const std::string& config);
    // The description's unknown tags; null when it cannot be read.
    kvl::Node* object_script_data(const std::string& file);
    // The animation set of a cached description; an uncached file is a failed check.
    kvl::idstring animation_set_name(const std::string& file);
    // Drops an unused description, and its korvel data when nothing else uses it.
    void unload(const std::string& file);
    // Drops every description not kept (named in the set, or in use without
    // `all`), then every korvel data not kept likewise.
    void purge(const std::set<std::string>& keep, bool all);
    // Releases the clone groups and purges everything but the named files.
    void flush(const std::set<std::string>& keep);
    // The object databases of the korvel data of the named cached files.
    void collect_object_databases(std::set<kvl::ObjectDatabase*>& out, const std::set<std::string>& files) const;
    // The parameter records of the effect spawners of a cached description.
    void collect_effect_spawner_parameters(std::set<const EffectSpawnerParameters*>& out,
                                           const std::string& file) const;

    // A new scene model of the file's description for one unit, placed so
    // that its orientation object lands at the position and rotation; null
    // when the description or its korvel data cannot be had. A placement
    // that is not finite fails the check "Invalid placement".
    SceneModel* get_model(PhysicsScene* physics_scene, const std::string& file, const kvl::Vector3& position,
                          const kvl::GQuat& rotation, kvl::idstring unit_name, kvl::idstring owner);
    // The loader's share of a model's destruction: the description's
    // reference and the clone group.
    void model_destroyed(SceneModel* model);

    // The manager that loads the effects of effect spawners as their
    // descriptions are read and that the spawners start them with; not
    // owned, may be null.
    void set_effect_manager(effects_tng::EffectManager* manager) { _effect_manager = manager; }

    // Opens the korvel data of a description through the korvel cache.
    KvlDatabase* open_korvel_file(DynamicObjectData& description, bool request_textures, kvl::idstring owner);

    // Views.
    const std::map<std::string, DynamicObjectData*>& object_cache() const { return _object_cache; }
    const std::map<std::string, KvlDatabase*>& korvel_cache() const { return _korvel_cache; }
    kvl::CloneManager& clone_manager() { return _clone_manager; }

private:
    // The description being read and its reading state.
    struct Reading;

    bool read_tag(Reading& reading, const kvl::Node& node);
    void read_effect_spawner(DynamicObjectData& d, const kvl::Node& node);
    bool read_korvel_tag(Reading& reading, const kvl::Node& node);
    void read_sweepers(Reading& reading, const kvl::Node& node);
    bool finish_reading(Reading& reading);

    void read_object_settings(DynamicObjectData& description, const kvl::Node& node, bool declared);
    void read_object_node(DynamicObjectData& description, const kvl::Node& node);
    void read_object_children(DynamicObjectData& description, const kvl::Node& node);
    void read_lod_object(DynamicObjectData& description, const kvl::Node& node);
    // The model's LOD renderable for one LOD object, or null without steps.
    static LodRenderable* make_lod_renderable(SceneModel& sm, kvl::idstring name, const LodObjectDescription& lod,
                                              const std::string& file);
    // The described graphics groups' culling groups with their members; the
    // model's own group files every renderable left.
    static void file_graphics_groups(SceneModel& sm, const DynamicObjectData& data,
                                     const std::map<kvl::idstring, LodRenderable*>& lod_renderables,
                                     const std::string& file);
    void read_graphic_group(DynamicObjectData& description, const kvl::Node& node);
    void delete_description(std::map<std::string, DynamicObjectData*>::iterator entry);

    std::map<std::string, DynamicObjectData*> _object_cache;
    effects_tng::EffectManager* _effect_manager = nullptr;
    kvl::CloneManager _clone_manager;
    std::map<std::string, KvlDatabase*> _korvel_cache;
    ObjectMap* _current_objects = nullptr;
};

// The korvel cache key of a description: its korvel file followed by its
// material configuration's name.
std::string korvel_cache_key(const SceneModelLoader::DynamicObjectData& description);
