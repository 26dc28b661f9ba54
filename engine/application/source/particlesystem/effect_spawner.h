#pragma once
// EffectSpawner: one particle effect tied to one object of a unit's scene
// model. Made with the model (starting its effect at once when active), it
// ends its effect when the model goes; scripts may restart, end or let go of
// the effect. The scene model owns its spawners; scripts hold weak handles.
#include "korvelx/collections/idstring.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>

namespace effects_tng {

class EffectManager;

// What an "effect_spawner" element of a unit's scene data says.
struct EffectSpawnerSettings {
    kvl::idstring effect;
    bool active = true;
    // A plain kill unless the element asks for a fade.
    bool fade_kill = false;
    bool assign_parent = true;
    bool force_synch = false;
};

class EffectSpawner : public kvl::ScriptReference<EffectSpawner> {
public:
    static constexpr uint32_t TYPE_ID = 0x64ED7E14;
    static constexpr const char* TYPE_NAME = "EffectSpawner";

    // Without a manager the spawner never holds an effect.
    EffectSpawner(const EffectSpawnerSettings& settings, kvl::Object3D& object, EffectManager* manager);
    // Ends the held effect; a detached one runs on.
    ~EffectSpawner() override;
    EffectSpawner(const EffectSpawner&) = delete;
    EffectSpawner& operator=(const EffectSpawner&) = delete;

    // Ends the held effect, then starts a new one: attached to the object
    // with assign_parent, else once at its world place.
    void activate();
    // Kill or fade-kill of the held effect, which the spawner then forgets.
    void kill_effect();
    // Forgets the held effect without touching it.
    void detach_effect() { _effect_id = -1; }
    // -1 for none.
    int32_t effect_id() const { return _effect_id; }
    const EffectSpawnerSettings& settings() const { return _settings; }

    static void register_script_methods(kvl::script::ClassBinding<EffectSpawner>& binding);

private:
    EffectSpawnerSettings _settings;
    kvl::WeakPointer<kvl::Object3D> _object;
    kvl::WeakPointer<EffectManager> _manager;
    int32_t _effect_id = -1;
};

} // namespace effects_tng
