#include "particlesystem/event_listeners.h"

#include "particlesystem/effect_manager.h"

#include "korvelx/config/node.h"
#include "particlesystem/effect_sounds.h"

#include "korvelx/media/sound.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>

namespace effects_tng {

namespace {

kvl::Vector3 event_position(const ParticleEvent& event) {
    return {event.position[0], event.position[1], event.position[2]};
}

kvl::GQuat event_rotation(const ParticleEvent& event) {
    return {event.rotation[0], event.rotation[1], event.rotation[2], event.rotation[3]};
}

int32_t spawn_at_event(EffectManager& manager, kvl::idstring effect, const ParticleEvent& event) {
    return manager.spawn(effect, event_position(event), event_rotation(event),
                         {event.velocity[0], event.velocity[1], event.velocity[2]}, nullptr, NAN, false);
}

class EffectSpawnInstance : public InternalListenerInstance {
public:
    EffectSpawnInstance(const EffectSpawnListener& listener, EffectManager& manager)
        : _listener(listener), _manager(manager) {}
    void on_event(const ParticleEvent& event) override { spawn_at_event(_manager, _listener.effect(), event); }

private:
    const EffectSpawnListener& _listener;
    EffectManager& _manager;
};

class EffectSpawnOnceDragInstance : public InternalListenerInstance {
public:
    EffectSpawnOnceDragInstance(const EffectSpawnOnceDragListener& listener, EffectManager& manager)
        : _listener(listener), _manager(manager) {}
    ~EffectSpawnOnceDragInstance() override {
        for (int32_t id : _ids)
            if (id >= 0) {
                Request request;
                request.kind = Request::FADE_KILL;
                request.id = id;
                _manager.post(request);
            }
    }
    void attach(int32_t capacity) override { _ids.assign(static_cast<size_t>(std::max(capacity, 0)), -1); }
    void on_event(const ParticleEvent& event) override {
        // An index the operator got wrong names no slot of this atom.
        if (event.particle < 0 || static_cast<size_t>(event.particle) >= _ids.size())
            return;
        int32_t& id = _ids[static_cast<size_t>(event.particle)];
        if (id < 0) {
            id = spawn_at_event(_manager, _listener.effect(), event);
            return;
        }
        Request request;
        request.kind = Request::MOVE_ROTATE;
        request.id = id;
        request.position = {event.position[0], event.position[1], event.position[2], 0.0f};
        request.rotation = event_rotation(event).to_matrix();
        request.rotation.m[3][0] = request.rotation.m[3][1] = request.rotation.m[3][2] = 0.0f;
        _manager.post(request);
    }

private:
    const EffectSpawnOnceDragListener& _listener;
    EffectManager& _manager;
    std::vector<int32_t> _ids;
};

class PlaySoundInstance : public InternalListenerInstance {
public:
    explicit PlaySoundInstance(const PlaySoundListener& listener) : _listener(listener) {}
    void attach(int32_t capacity) override { _sounds.resize(static_cast<size_t>(std::max(capacity, 0))); }
    void on_event(const ParticleEvent& event) override {
        if (event.particle < 0 || static_cast<size_t>(event.particle) >= _sounds.size())
            return;
        std::unique_ptr<kvl::Sound>& sound = _sounds[static_cast<size_t>(event.particle)];
        if (!sound) {
            sound = make_effect_sound(_listener.bank(), _listener.cue());
            if (!sound)
                return;
            if (_listener.once_then_drag()) {
                start(*sound, event);
                return;
            }
        }
        if (_listener.once_then_drag())
            sound->set_transform(transform_of(event));
        else
            start(*sound, event);
    }

private:
    static kvl::Matrix4 transform_of(const ParticleEvent& event) {
        return placed_transform(event_rotation(event).to_matrix(), event.position);
    }
    void start(kvl::Sound& sound, const ParticleEvent& event) const {
        start_effect_sound(sound, transform_of(event), {event.velocity[0], event.velocity[1], event.velocity[2]},
                           _listener.ambient());
    }

    const PlaySoundListener& _listener;
    std::vector<std::unique_ptr<kvl::Sound>> _sounds;
};

} // namespace

std::unique_ptr<InternalListenerInstance> EffectSpawnListener::create_instance(EffectManager& manager) const {
    return std::make_unique<EffectSpawnInstance>(*this, manager);
}

std::unique_ptr<InternalListenerInstance> EffectSpawnOnceDragListener::create_instance(EffectManager& manager) const {
    return std::make_unique<EffectSpawnOnceDragInstance>(*this, manager);
}

std::unique_ptr<InternalListenerInstance> PlaySoundListener::create_instance(EffectManager&) const {
    return std::make_unique<PlaySoundInstance>(*this);
}

std::unique_ptr<InternalListener> InternalListener::create(kvl::idstring tag) {
    static const kvl::idstring effect_spawn("effect_spawn"), once_drag("effect_spawn_once_drag"),
        play_sound("play_sound");
    if (tag == effect_spawn)
        return std::make_unique<EffectSpawnListener>();
    if (tag == once_drag)
        return std::make_unique<EffectSpawnOnceDragListener>();
    if (tag == play_sound)
        return std::make_unique<PlaySoundListener>();
    return nullptr;
}

void EffectSpawnListener::configure(const kvl::Node& node, EffectManager&, EffectNames& referenced) {
    static const kvl::idstring effect("effect");
    const bool had = node.get_parameter(effect, _effect);
    KVL_CHECK_MSG(had, "Missing effect for effect spawn handler");
    referenced.insert(_effect);
}

void PlaySoundListener::configure(const kvl::Node& node, EffectManager&, EffectNames&) {
    static const kvl::idstring bank("bank"), cue("cue"), once_then_drag("once_then_drag"), ambient("ambient");
    node.get_parameter(bank, _bank);
    bool had = node.get_parameter(cue, _cue);
    KVL_CHECK_MSG(had, "Missing cue for play sound handler");
    had = node.get_parameter(once_then_drag, _once_then_drag);
    KVL_CHECK_MSG(had, "Missing drag flag for play sound handler");
    node.get_parameter(ambient, _ambient);
}

} // namespace effects_tng
