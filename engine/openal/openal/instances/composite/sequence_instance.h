#pragma once
// SequenceInstance: plays the events of a sequence in order: its sounds as
// children of the world, timed waits on its own timer, and waits until the
// sounds started so far have ended.
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/composite/child_list.h"
#include "openal/instances/instance.h"

#include "korvelx/utility/timers/timer.h"

namespace openal {

struct SequenceDefinition;
struct SequenceEvent;

class SequenceInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::SequenceInstance, openal::Instance)

namespace openal {

class SequenceInstance : public kvl::ScriptReference<SequenceInstance, Instance> {
public:
    static constexpr uint32_t TYPE_ID = 1026319194u;
    static constexpr const char* TYPE_NAME = "SequenceInstance";
    static void register_script_methods(kvl::script::ClassBinding<SequenceInstance>& binding);

    SequenceInstance(const InstanceContext& context, const SequenceDefinition* sequence);
    ~SequenceInstance() override;

    void pause() override;
    void unpause() override;
    bool is_ready() override { return _children.all_ready(); }
    ScriptResults offset(lua_State* L) override;
    void set_timer(kvl::Timer* timer) override { _timer.set(timer); }
    bool update() override;
    void describe(kvl::TextTable& table) override;

    // The children the world still holds; the others are forgotten first.
    ChildList& playing_instances() {
        _children.drop_finished();
        return _children;
    }

private:
    enum StartState { START_PENDING, HELD_UNTIL_READY, RUNNING };

    // True when the event is done and the next one may run.
    bool run_event(const SequenceEvent& event, float dt);
    void synchronize_start();

    const SequenceDefinition* _sequence;
    kvl::WeakPointer<kvl::Timer> _timer;
    size_t _event_index = 0;
    float _elapsed = 0.0f;
    float _wait_elapsed = 0.0f;
    float _wait_duration = 0.0f;
    // How much longer the sounds that did not start would have played.
    float _pending = 0.0f;
    bool _paused = false;
    StartState _start_state = RUNNING;
    ChildList _children;
};

} // namespace openal
