#include "openal/instances/composite/sequence_instance.h"

#include "openal/instances/composite/describe_row.h"
#include "openal/banks/sound_definition.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "korvelx/utility/maths/shared_random.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

namespace openal {

SequenceInstance::SequenceInstance(const InstanceContext& context, const SequenceDefinition* sequence)
    : ScriptReference(context), _sequence(sequence), _children(context.world) {
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    kvl::Timer* clock = timers.timer(kvl::idstring("game_animation"));
    // A paused game still plays its menu's sequences.
    if (!clock || clock->is_paused()) clock = &timers.wall();
    _timer.set(clock);
    if (_sequence->synchronized_start) _start_state = START_PENDING;
    run_start_hook();
}

SequenceInstance::~SequenceInstance() { _children.remove_all(); }

void SequenceInstance::pause() {
    if (_paused) return;
    _paused = true;
    _children.each_live([this](kvl::SoundInstance& child) { _context.world->pause_instance(&child); });
    Instance::pause();
}

void SequenceInstance::unpause() {
    if (!_paused) return;
    _paused = false;
    _children.each_live([this](kvl::SoundInstance& child) { _context.world->unpause_instance(&child); });
    Instance::unpause();
}

Instance::ScriptResults SequenceInstance::offset(lua_State* L) {
    return push_offset(L, _context.definition->name(), _elapsed);
}

bool SequenceInstance::update() {
    const std::vector<SequenceEvent>& events = _sequence->events;
    if (events.empty()) return true;
    if (_paused) return false;
    const kvl::Timer* timer = _timer.get();
    const float dt = timer ? timer->delta() : 0.0f;
    if (_start_state == RUNNING) _elapsed += dt;

    while (_event_index < events.size() && run_event(events[_event_index], dt)) ++_event_index;
    const bool looping = _context.owner->loop;
    if (_event_index >= events.size() && looping) _event_index = 0;

    synchronize_start();
    _children.drop_finished_front();
    return _event_index >= events.size() && !looping && _children.empty();
}

bool SequenceInstance::run_event(const SequenceEvent& event, float dt) {
    switch (event.kind) {
    case SequenceEvent::PLAY: {
        if (!event.sound) return true;
        PlayOptions options = _context.options;
        if (kvl::SoundInstance* child = _context.world->play(_context.sound, event.sound, options))
            _children.add(child);
        else
            _pending = std::max(_pending, event.sound->duration());
        return true;
    }
    case SequenceEvent::WAIT_TIME:
        _wait_elapsed += dt;
        _pending -= dt;
        if (_wait_duration <= 0.0f)
            _wait_duration =
                event.min == event.max ? event.min : event.min + (event.max - event.min) * kvl::random_float();
        if (_wait_elapsed <= _wait_duration) return false;
        _wait_elapsed = _wait_duration = 0.0f;
        return true;
    default:
        if (_pending > 0.0f) {
            _pending -= dt;
            return false;
        }
        return _children.empty();
    }
}

// The sounds of the first update start together once every one is loaded.
void SequenceInstance::synchronize_start() {
    World& world = *_context.world;
    if (_start_state == START_PENDING) {
        _children.each_live([&world](kvl::SoundInstance& child) { world.pause_instance(&child); });
        _start_state = HELD_UNTIL_READY;
    }
    if (_start_state == HELD_UNTIL_READY && _children.all_ready()) {
        _children.each_live([&world](kvl::SoundInstance& child) { world.unpause_instance(&child); });
        _start_state = RUNNING;
    }
}

void SequenceInstance::describe(kvl::TextTable& table) {
    describe_composite(table, _context.definition->name(), "sequence", last_queued_cue());
}

} // namespace openal
