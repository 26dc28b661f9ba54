#pragma once
// SceneModel: what a unit's object description made for one unit (objects,
// renderables, lights, bodies, animation groups, graphics groups,
// constraints, effect surfaces, ropes, materials) and the state that decides
// whether the unit needs its per-frame update. The unit runs the update in
// two halves around the physics step: the update list holds the shared
// PhysicsDummyAnimatable where the step belongs. Main thread only.
#include "scene/materials/material_manager.h"
#include "scene/models/morph_target.h"
#include "scene/models/scene_model_loader.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/rtti.h"
#include "korvelx/utility/timers/ramped_value.h"

#include "lua.h"

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class Animatable;
class Light;
class Material;
class Object3D;
class RenderDevice;
class Renderable;
class RenderableObject3D;
class Sound;
class Texture;
} // namespace kvl

namespace ps3_name_collision {
class Body;
class Cloth;
}

namespace culling_manager {
class Group;
}

namespace animation {
class SceneModelAnimator;
}

class DecalSurface;
class EffectSurface;

namespace effects_tng {
class EffectSpawner;
}
class PhysicsScene;
class Rope;
class SearchMap;
class ShapeBuilder;
class Unit;
class Vehicle;
class WaterSampler;

struct ConstraintDesc;

class SceneModel : public kvl::RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x3A0CC594;
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }

    struct AnimationGroupState {
        float length = 0.0f;
        bool loops = false;
        kvl::RampedValue* ramp = nullptr;
        bool was_playing = false;
    };
    struct GraphicsGroupEntry {
        // Owned by the scene model; null while the group is not filed.
        culling_manager::Group* group = nullptr;
        bool visible = true;
    };
    // One object's registration in a search map; index -1 while not registered.
    struct SearchMapEntry {
        SearchMap* search_map = nullptr;
        kvl::Object3D* object = nullptr;
        int32_t index = -1;
    };
    // A described ambient sound the sound world made, playing from its object.
    struct AmbientSound {
        kvl::idstring bank;
        kvl::idstring cue;
        std::unique_ptr<kvl::Sound> sound;
    };
    using BodyList = std::vector<std::unique_ptr<ps3_name_collision::Body>>;

    // A configuration the cache cannot give fails the check "_material_manager".
    SceneModel(SceneModelLoader* loader, SceneModelLoader::DynamicObjectData* data, kvl::idstring unit_name);
    ~SceneModel() override;
    SceneModel(const SceneModel&) = delete;
    SceneModel& operator=(const SceneModel&) = delete;

    // After the loader filled the lists: lights once, LOD lists, the awake
    // state, the sort and one whole update.
    void finish_setup();

    // The halves: up to the physics marker, then the rest.
    void update();
    void finish_update();

    void set_enabled(bool enabled);
    bool enabled() const { return _enabled; }
    void set_visible(bool visible);
    bool visible() const { return _visible; }
    // Out of its culling groups: whoever takes the model draws it.
    void detach();
    bool detached() const { return _detached; }
    // Deletes the culling groups, which leave their members and their
    // manager, and forgets the entries.
    void leave_culling_groups();
    const std::vector<GraphicsGroupEntry>& culling_groups() const { return _culling_groups; }
    // Draws a detached model; a model still in culling fails its check.
    void render(kvl::RenderDevice& device);

    // Awake state: the first reason found lands in update_reason().
    bool needs_update();
    bool refresh_awake_state();
    void keep_awake(int32_t frames);
    bool awake() const { return _awake; }
    const std::string& update_reason() const { return _update_reason; }
    // The owning unit; the model's search-map registrations name it.
    void set_unit(Unit* unit);
    Unit* unit() const { return _unit; }
    void set_link_parent(Unit* parent) { _link_parent = parent; }
    // Linked under an object that is no unit (a gui unit's anchor): it
    // needs its per-frame update as a linked model does.
    void set_linked_to_object(bool linked) { _linked_to_object = linked; }
    void set_lod(int32_t level);
    void request_lod(int32_t level) { _wanted_lod = level; }
    // A level-of-detail object's view asks for at most this level: the
    // smallest asked for in a frame wins.
    void lower_requested_lod(int32_t level) {
        if (level < _wanted_lod)
            _wanted_lod = level;
    }
    int32_t requested_lod() const { return _wanted_lod; }
    int32_t current_lod() const { return _current_lod; }
    size_t lod_list_count() const { return _lod_update_lists.size(); }

    // The animator, owned; present when the description names an animation set.
    animation::SceneModelAnimator* animator() const { return _animator.get(); }
    void set_animator(std::unique_ptr<animation::SceneModelAnimator> animator);
    // Binds or unbinds every animatable, then looks again at whether the
    // model needs per-frame updates; nothing without an animator.
    void set_animations_enabled(bool enabled);
    void set_animatable_enabled(kvl::idstring name, bool enabled);
    // Whether the model shows the object at its level of detail: an object
    // without a level range always.
    bool shown_at_lod(kvl::idstring name) const;

    // Animation groups.
    void add_animation_group(kvl::idstring name, bool playing, float start_time);
    void bind_animation(kvl::idstring group, kvl::Animatable* object);
    void anim_play(kvl::idstring group, float speed);
    void anim_play_to(kvl::idstring group, float target, float speed);
    void anim_play_loop(kvl::idstring group, float start, float end, float speed);
    void anim_set_time(kvl::idstring group, float time);
    float anim_time(kvl::idstring group);
    void anim_stop(kvl::idstring group);
    bool anim_is_playing(kvl::idstring group);
    bool anim_is_playing_to(kvl::idstring group);
    float anim_playing_to(kvl::idstring group);
    float anim_playing_speed(kvl::idstring group);
    float anim_length(kvl::idstring group);
    void anim_groups(lua_State* L) const;
    const std::map<kvl::idstring, AnimationGroupState>& animations() const { return _animations; }

    // Graphics groups by the description's names.
    void set_visibility(kvl::idstring group, bool visible);
    bool visibility(kvl::idstring group) const;
    void activate_graphic_group(kvl::idstring group);

    // Constraints by name; an unknown name logs and does nothing.
    void enable_constraint(kvl::idstring name);
    void disable_constraint(kvl::idstring name);
    void remove_constraint(kvl::idstring name);
    bool is_constraint_enabled(kvl::idstring name);
    bool has_constraint(kvl::idstring name);
    // The null name when there is none.
    kvl::idstring constraint_type(kvl::idstring name);
    // The number at the stack index sets the constraint's parameter.
    void configure_constraint(kvl::idstring name, kvl::idstring parameter, lua_State* L, int index);
    // A script-made constraint joins the manager enabled and the list by its
    // name; without a manager nothing is made.
    void add_script_constraint(std::unique_ptr<ConstraintDesc> description);
    // Each constraint's joint made or released as its bodies now stand.
    void refresh_constraints();
    // (name, id) of each constraint, in order; null once the contents are gone.
    const std::vector<std::pair<kvl::idstring, int32_t>>* constraints() const { return _constraints.get(); }

    // Objects.
    kvl::Object3D* object(kvl::idstring name) const;
    int32_t object_index(kvl::idstring name) const;
    void get_objects(const std::string& pattern, lua_State* L) const;
    void script_objects_by_type(const std::string& kind, lua_State* L) const;
    kvl::Object3D* root() const { return _root; }
    // Moves the whole model so that its root object lands at the place, as a
    // warp does; a model with an animator is moved through it instead.
    void move_root_to(const kvl::Vector3& position, const kvl::GQuat& rotation);
    const std::vector<kvl::Object3D*>& objects() const { return _objects; }
    // What the model draws: its models (less level-of-detail steps) and its
    // level-of-detail renderables, which are no objects of their own.
    const std::vector<kvl::Renderable*>& renderables() const { return _renderables; }

    // Materials.
    kvl::Material* find_material(kvl::idstring name) const;
    // Keeps the current configuration when the new one cannot be had.
    kvl::idstring set_material_config(kvl::idstring name, bool upload);
    MaterialManager* material_manager() const { return _material_manager; }
    // The distinct textures of the model's models, in ascending address order.
    void used_textures(std::vector<kvl::Texture*>& out) const;
    kvl::idstring material_config_name() const { return _material_config_name; }

    // Bodies, owned. A body made elsewhere joins the update list.
    void add_body(std::unique_ptr<ps3_name_collision::Body> body);
    // The script's body: (body name, template name, position, rotation,
    // shape arguments) from the index on; an unknown template raises a
    // script error naming it.
    ps3_name_collision::Body* add_body(lua_State* L, int index, PhysicsScene* physics_scene);
    const BodyList& bodies() const { return _bodies; }
    // The first body of that name, or null.
    ps3_name_collision::Body* body(kvl::idstring name) const;
    const BodyList& phantom_bodies() const { return _phantom_bodies; }
    // The description's vehicle on the model's chassis body, or null.
    Vehicle* vehicle() const { return _vehicle.get(); }

    // Registers each search-map entry with the owner unit, or takes it out.
    void set_search_maps_enabled(bool enabled);
    const std::vector<SearchMapEntry>& search_map_entries() const { return _search_map_entries; }
    // Plays every ambient sound, or stops each.
    void set_ambient_sounds_enabled(bool enabled);
    // Hands the morph target named by the argument at `first` the arguments from
    // there to `last`; an unknown name raises "Could not find morph target
    // interface for: ".
    void set_morph_target_expressions(lua_State* L, int first, int last);
    // The morph target of the description's name, or null.
    MorphTarget* morph_target(kvl::idstring name) const;
    // Puts each of the model's lights into the World's light set of its kind, or takes it out.
    void set_lights_enabled(bool enabled);
    const std::vector<kvl::Light*>& lights() const { return _lights; }
    const std::vector<AmbientSound>& ambient_sounds() const { return _ambient_sounds; }
    // The described occluder objects that exist.
    const std::vector<kvl::Object3D*>& occluder_sources() const { return _occluder_sources; }

    void sort_by_hierarchy();
    const std::vector<kvl::Animatable*>& update_list() const { return _update_list; }
    // Whether disabling the model takes its bodies (all, or its keyframed,
    // fixed and phantom ones) out of the physics scene; mass units keep them.
    void set_switch_bodies(bool on) { _switch_bodies = on; }
    void set_switch_static_bodies(bool on) { _switch_static_bodies = on; }
    const std::vector<EffectSurface*>& effect_surfaces() const { return _effect_surfaces; }
    // One when the description has decal surfaces.
    const std::vector<std::unique_ptr<DecalSurface>>& decal_surfaces() const { return _decal_surfaces; }
    const std::vector<std::unique_ptr<effects_tng::EffectSpawner>>& effect_spawners() const { return _effect_spawners; }
    // Owned with the other made objects, in the description's order.
    const std::vector<WaterSampler*>& water_samplers() const { return _water_samplers; }
    const std::vector<Rope*>& enabled_ropes() const { return _enabled_ropes; }
    // One per cloth description, in its order.
    const std::vector<ps3_name_collision::Cloth*>& cloths() const { return _cloths; }
    kvl::idstring unit_name() const { return _unit_name; }
    SceneModelLoader::DynamicObjectData* object_data() const { return _object_data; }

private:
    friend class SceneModelLoader;

    // A new group in the World's culling manager (no set of its own); null
    // without a World.
    static culling_manager::Group* make_world_culling_group(kvl::RenderableObject3D* owner, uint32_t mask,
                                                            bool enable);

    AnimationGroupState* find_group(kvl::idstring name);
    kvl::RampedValue* start_ramp(kvl::idstring name, float speed);
    void keep_awake_for_play();
    void enter_object(kvl::Object3D* object);
    int32_t graphics_group_entry(kvl::idstring name) const;
    // Before the bodies go: their joints with them.
    void remove_all_constraints();

    MaterialManager* _material_manager = nullptr;
    kvl::idstring _material_config_name;
    SceneModelMaterials _materials;
    bool _detached = false;
    std::vector<std::unique_ptr<kvl::Object3D>> _owned_objects;
    std::map<kvl::idstring, std::unique_ptr<MorphTarget>> _morph_targets;
    std::vector<WaterSampler*> _water_samplers;
    SceneModelLoader::DynamicObjectData* _object_data;
    SceneModelLoader* _loader;
    kvl::Object3D* _root = nullptr;
    int32_t _clone_group = -1;
    // Before the bodies: a body's builder outlives it.
    std::vector<std::unique_ptr<ShapeBuilder>> _owned_shape_builders;
    BodyList _bodies;
    BodyList _phantom_bodies;
    std::vector<ps3_name_collision::Body*> _switched_off_bodies;
    // Goes before the bodies: it hands its chassis settings back.
    std::unique_ptr<Vehicle> _vehicle;
    std::vector<Rope*> _enabled_ropes;
    std::vector<ps3_name_collision::Cloth*> _cloths;
    // Go before the bodies they may hang on.
    std::vector<std::unique_ptr<ps3_name_collision::Cloth>> _owned_cloths;
    std::vector<kvl::Renderable*> _render_list;
    std::vector<kvl::Renderable*> _renderables;
    std::vector<kvl::Animatable*> _update_list;
    std::vector<kvl::Animatable*> _sleep_update_list;
    bool _awake = false;
    int32_t _awake_counter = 0;
    std::string _update_reason;
    Unit* _link_parent = nullptr;
    bool _linked_to_object = false;
    size_t _update_cursor = 0;
    bool _update_pending = false;
    int32_t _wanted_lod = INT_MAX;
    int32_t _current_lod = 0;
    std::vector<std::vector<kvl::Animatable*>> _lod_update_lists;
    std::vector<kvl::Light*> _lights;
    std::vector<GraphicsGroupEntry> _culling_groups;
    std::vector<kvl::Object3D*> _objects;
    std::vector<kvl::Object3D*> _roots;
    std::unique_ptr<std::vector<std::pair<kvl::idstring, int32_t>>> _constraints;
    std::vector<EffectSurface*> _effect_surfaces;
    std::vector<std::unique_ptr<EffectSurface>> _owned_effect_surfaces;
    std::vector<std::unique_ptr<DecalSurface>> _decal_surfaces;
    // End their effects first thing when the model goes.
    std::vector<std::unique_ptr<effects_tng::EffectSpawner>> _effect_spawners;
    bool _constraints_dirty = false;
    bool _hierarchy_dirty = false;
    bool _visible = true;
    bool _enabled = true;
    bool _switch_static_bodies = true;
    bool _switch_bodies = true;
    std::map<kvl::idstring, AnimationGroupState> _animations;
    std::unique_ptr<animation::SceneModelAnimator> _animator;
    std::vector<kvl::Object3D*> _occluder_sources;
    std::vector<SearchMapEntry> _search_map_entries;
    std::vector<AmbientSound> _ambient_sounds;
    Unit* _unit = nullptr;
    kvl::idstring _unit_name;
};
