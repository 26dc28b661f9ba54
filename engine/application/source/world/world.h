#pragma once
// The game world: the scene the units live in. It owns the unit manager, the
// unit factory and the occlusion manager, keeps the world's box and gravity,
// the frame time of the current update, the cameras that drew it last and
// the script calls deferred to the end of its update.
//
// Physics, mass units, decals, effects, the gui and the culling bounds are
// later parts of the engine: their steps in the update keep their places.
#include "physics/shapes/collision_mesh_db.h"
#include "scene/scene_manager.h"

#include "korvelx/drawing/occluder_quads.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/script_callback.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/singleton.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ConstraintManager;
class CullingOctree;
class PhysicEffectManagerInterface;
class PhysicsScene;
class PhysxFluidManagerInterface;
class SlotMask;
class Unit;
class UnitDatabase;
class UnitFactory;
class UnitManager;
class WorldUnitSeam;

namespace effects_tng {
class EffectManager;
}

namespace kvl {
class Camera;
class Light;
class OcclusionManager;
class Renderable;
class RenderableObject3D;
} // namespace kvl

class World : public kvl::ScriptReference<World, ps3_name_collision::SceneManager>, public kvl::Singleton<World> {
public:
    static constexpr uint32_t TYPE_ID = 0xF5A7924E;
    static constexpr const char* TYPE_NAME = "World";
    static void register_script_methods(kvl::script::ClassBinding<World>& binding);
    static void register_decal_methods(kvl::script::ClassBinding<World>& binding);

    // The box and gravity until a world file sets them: centimetres.
    static constexpr float DEFAULT_HALF_EXTENT = 100000.0f;
    static constexpr float DEFAULT_GRAVITY_Z = -981.0f;

    // path: the world's folder, ending with a backslash. The database is not
    // owned and may be null.
    World(const std::string& path, const UnitDatabase* database);
    // Deletes the units and empties the occlusion manager.
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The scene hooks: the update runs the world's frame (delta 0 here);
    // the program switch drops the deferred calls of the old program.
    void update() override { update(0.0f); }
    void program_switch() override;
    // Unloads, reads the world file's box and gravity, starts a new physics
    // scene for the box, then loads the file's "load_scene" nodes.
    void load_xml(const std::string& path) override;
    // Every unit (mass units first), the loader's descriptions but those of
    // the kept types, the octree, then the scene.
    void unload() override;

    // The world's light manager: an ambient cube joins or leaves the
    // ambient-cube set, any other light the general set; each change counts.
    void add_light(kvl::Light* light);
    void remove_light(kvl::Light* light);
    // An effect set's pooled light: as add_light, but in the general set it
    // stays behind the world's own lights, so that lit particles never take
    // a model's slots of the world's lights.
    void add_pooled_light(kvl::Light* light);
    uint32_t light_changes() const { return _light_changes; }

    // The frame: physics, the units, the world's scene objects, mass units,
    // decals, effects, the gui, the culling bounds, then the deferred script
    // calls. delta is the frame time (0 while paused). With extensions_last
    // the units' extensions update in second_unit_update instead.
    void update(float delta);
    void second_unit_update(float delta);
    bool extensions_last() const { return _extensions_last; }
    void set_extensions_last(bool last) { _extensions_last = last; }

    // The script "spawn_unit": a unit of the type at that place, or null.
    // Clears the new unit's spawn source.
    Unit* spawn_unit(lua_State* L, kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation);
    // The network-aware spawn path; without a network it spawns locally.
    Unit* spawn(lua_State* L, kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation,
                bool spawn_flag, int32_t network_id);
    // Ignored while deletion is locked; else the unit goes (without a
    // network, locally).
    void delete_unit(Unit* unit);
    // Every unit, mass units first.
    void delete_all_units();
    // A unit the manager gave away to a holder that updates and draws it
    // itself (a detached gui unit): delete_unit, delete_all_units and the
    // World's end still delete it.
    void hold_detached_unit(Unit* unit);
    bool deletion_locked() const { return _deletion_locks > 0; }
    void lock_deletion() { ++_deletion_locks; }
    void unlock_deletion() {
        if (_deletion_locks > 0) --_deletion_locks;
    }

    // Run at the end of the update, in order; calls queued meanwhile wait
    // for the next update.
    void queue_script_call(kvl::ScriptCallback&& call);
    size_t num_queued_script_calls() const { return _script_calls.size(); }

    UnitManager& unit_manager() { return *_unit_manager; }
    effects_tng::EffectManager& effect_manager() { return *_effect_manager; }
    effects_tng::EffectManager* effect_manager_script() { return _effect_manager.get(); }
    UnitManager* unit_manager_script() { return _unit_manager.get(); }
    UnitFactory& unit_factory() { return *_unit_factory; }
    kvl::OcclusionManager* occlusion_manager() { return _occlusion_manager.get(); }
    CullingOctree& culling_octree() { return *_culling_octree; }
    CullingOctree* culling_octree_script() { return _culling_octree.get(); }

    // The frame time of the current update, 0 while paused.
    float frame_time() const { return _frame_time; }
    const kvl::Vector3& box_min() const { return _box_min; }
    const kvl::Vector3& box_max() const { return _box_max; }
    void set_box(const kvl::Vector3& minimum, const kvl::Vector3& maximum);
    const kvl::Vector3& gravity() const { return _gravity; }
    // Also the physics scene's gravity.
    void set_gravity(const kvl::Vector3& gravity);

    // The world's physics: null while the program made no physics.
    PhysicsScene* physics_scene() const { return _physics_scene.get(); }
    ConstraintManager* constraint_manager() const { return _constraint_manager.get(); }
    // The physics scene's fluid manager: null without a scene.
    PhysxFluidManagerInterface* physx_fluid_manager() const;
    // The part of the frame time that the last fetched step left over.
    float physics_remainder() const { return _physics_remainder; }

    // The cameras that drew the world last, as the frame copies them.
    const std::vector<const kvl::Camera*>& rendered_cameras() const { return _rendered_cameras; }
    void set_rendered_cameras(const std::vector<const kvl::Camera*>& cameras) { _rendered_cameras = cameras; }

    // Every collision geometry whose producer's owner is not in the live set
    // (the object databases that live units still use) loses the cache's
    // reference and leaves the cache.
    static void purge_mesh_geometries(CollisionMeshDB::Cache& cache,
                                      const std::set<const kvl::ObjectDatabase*>& live);

    // The occluders the last render selected for its camera.
    const std::vector<kvl::OcclusionVolume>& occlusion_volumes() const { return _occlusion_volumes; }

    // The physical effects: made and loaded with the world, stepped after
    // each physics step, stopped for a unit that goes and at unload.
    PhysicEffectManagerInterface* physic_effect_manager() const { return _physic_effect_manager.get(); }

    // The decal entry of scripts and animation triggers: the up vector made
    // perpendicular to the direction (a random one when there is none),
    // then the decal manager's request. The effect name the hit surface
    // redirects to, or empty.
    kvl::idstring project_decal(kvl::idstring decal, const kvl::Vector3& position, const kvl::Vector3& direction,
                                const kvl::Vector3& up, const kvl::Vector3& normal, const SlotMask& slot_mask,
                                const Unit* leave_out);
    // The effect on the object or unit at that position of the script stack.
    // Its id, or -1.
    int32_t play_physic_effect(kvl::idstring effect, lua_State* L, int index);

protected:
    // The scene's words and the world's occlusion manager.
    void set_render_words(kvl::RenderingEnvironment& environment) override;
    // The occluders for the camera, what the culling query finds of the
    // world's objects and its units' models, the locked and created
    // objects, the effects, the fluids, the atom batches, then the debug
    // lines.
    void render_contents(kvl::RenderDevice& device) override;

private:
    void run_script_calls();
    void delete_held_units();
    // Deletes the scene, then makes one for the box when there is physics,
    // with its constraint manager.
    void create_physics_scene();
    void update_physics(float delta);
    // Logs which step models of level-of-detail objects the view query just
    // drew, when that differs from the last report.
    void report_drawn_levels_of_detail();

    // First, so that it goes last: units release their bodies into it.
    std::unique_ptr<PhysicsScene> _physics_scene;
    // Made with the scene; its joints go before the scene, after the units.
    std::unique_ptr<ConstraintManager> _constraint_manager;
    float _physics_remainder = 0.0f;
    std::unique_ptr<UnitFactory> _unit_factory;
    std::unique_ptr<UnitManager> _unit_manager;
    std::unique_ptr<kvl::OcclusionManager> _occlusion_manager;
    kvl::ScriptCallbackList _script_calls;
    std::vector<const kvl::Camera*> _rendered_cameras;
    std::vector<kvl::OcclusionVolume> _occlusion_volumes;
    // The last report of drawn levels of detail; render side only.
    std::string _drawn_levels_of_detail;
    // The units' culling groups by region, as scripts build it; gone before
    // the units, whose groups its leaves may hold.
    std::unique_ptr<CullingOctree> _culling_octree;
    // Ends its effects thread first thing in the World's end.
    std::unique_ptr<effects_tng::EffectManager> _effect_manager;
    // Gone after the units: their removal stops their effects.
    std::unique_ptr<PhysicEffectManagerInterface> _physic_effect_manager;
    // Made last, gone first: the network registry's way to the units.
    std::unique_ptr<WorldUnitSeam> _network_units;
    kvl::Vector3 _box_min{-DEFAULT_HALF_EXTENT, -DEFAULT_HALF_EXTENT, -DEFAULT_HALF_EXTENT};
    kvl::Vector3 _box_max{DEFAULT_HALF_EXTENT, DEFAULT_HALF_EXTENT, DEFAULT_HALF_EXTENT};
    kvl::Vector3 _gravity{0.0f, 0.0f, DEFAULT_GRAVITY_Z};
    std::vector<Unit*> _held_units;
    float _frame_time = 0.0f;
    int32_t _deletion_locks = 0;
    uint32_t _light_changes = 0;
    bool _extensions_last = false;
};
