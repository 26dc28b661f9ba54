#include "particlesystem/effect_spawner.h"

#include "particlesystem/effect_manager.h"

#include "korvelx/script/binding/method_stub.h"

#include <cmath>

namespace effects_tng {

EffectSpawner::EffectSpawner(const EffectSpawnerSettings& settings, kvl::Object3D& object, EffectManager* manager)
    : _settings(settings) {
    _object.set(&object);
    _manager.set(manager);
    if (_settings.active)
        activate();
}

EffectSpawner::~EffectSpawner() { kill_effect(); }

void EffectSpawner::activate() {
    kill_effect();
    EffectManager* manager = _manager.get();
    kvl::Object3D* object = _object.get();
    if (!manager || !object)
        return;
    const kvl::Vector3 zero(0.0f, 0.0f, 0.0f);
    // NaN quality: the global one.
    if (_settings.assign_parent) {
        _effect_id = manager->spawn(_settings.effect, zero, kvl::GQuat(), zero, object, NAN, _settings.force_synch);
    } else {
        const kvl::Matrix4& world = object->world_transform();
        _effect_id = manager->spawn(_settings.effect, world.translation(), kvl::GQuat::from_matrix(world), zero,
                                    nullptr, NAN, _settings.force_synch);
    }
}

void EffectSpawner::kill_effect() {
    if (_effect_id >= 0)
        if (EffectManager* manager = _manager.get()) {
            Request request;
            request.kind = _settings.fade_kill ? Request::FADE_KILL : Request::KILL;
            request.id = _effect_id;
            manager->post(request);
        }
    _effect_id = -1;
}

void EffectSpawner::register_script_methods(kvl::script::ClassBinding<EffectSpawner>& binding) {
    binding.method<&EffectSpawner::activate>("activate");
    binding.method<&EffectSpawner::kill_effect>("kill_effect");
    binding.method<&EffectSpawner::detach_effect>("detach_effect");
    binding.method<&EffectSpawner::effect_id>("effect_id");
}

} // namespace effects_tng
