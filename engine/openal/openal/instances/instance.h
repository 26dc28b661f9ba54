#pragma once
// Instance: one playing occurrence of a sound definition, made by the
// instance factory and owned by the sound world, which updates it each frame
// and destroys it when it finishes or is stopped. The base holds what every
// kind shares and the default answer of each operation.
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/instance_context.h"
#include "openal/instances/instance_script_methods.h"
#include "openal/world/world_instance.h"

#include "korvelx/media/sound_instance.h"
#include "korvelx/script/binding/script_ref.h"

namespace kvl {
class TextTable;
} // namespace kvl

namespace openal {

struct Category;
class Source;
class SourceDriver;
struct SoundGroup;
class Wave;

class Instance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::Instance, kvl::SoundInstance)

namespace openal {

class Instance : public kvl::ScriptReference<Instance, kvl::SoundInstance>, public WorldInstance {
public:
    static constexpr uint32_t TYPE_ID = 0x1CDA2F08;
    static constexpr const char* TYPE_NAME = "Instance";

    explicit Instance(const InstanceContext& context);
    ~Instance() override;

    // The fourteen script methods, converting self to an instance so that
    // the class's own operations run; classes with no methods of their own
    // take just these.
    template <class T>
    static void add_script_methods(kvl::script::ClassBinding<T>& binding) {
        instance_script::add<Instance>(binding);
    }
    template <class T>
    static void register_script_methods(kvl::script::ClassBinding<T>& binding) {
        add_script_methods(binding);
    }

    void stop() override;
    bool is_playing() override;
    void pause() override;
    void unpause() override;
    void loop(bool) override {}
    void set_control(kvl::idstring, float) override {}
    void set_control_ramp(kvl::idstring control, float start, float end, float duration) override;
    float get_control(kvl::idstring) override { return 0.0f; }
    void switch_sound(kvl::Sound*) override {}
    kvl::idstring last_queued_wave() override { return kvl::idstring(); }
    kvl::idstring last_queued_cue() override { return kvl::idstring(); }
    ScriptResults offset(lua_State* L) override;
    void set_cue_change_callback(lua_State* L, int index) override;
    void set_timer(kvl::Timer*) override {}

    // The world updates, draws and asks each kind through WorldInstance:
    // update() once per world frame (true when done), debug_draw() and
    // uses_wave() per kind, set_echo_link() here.
    // True for the kinds that play a list of sounds in order.
    virtual bool plays_in_order() const { return false; }
    virtual void describe(kvl::TextTable& table) = 0;

    const InstanceContext& context() const { return _context; }
    Category& category() const { return *_category; }
    SoundGroup& group() const { return *_group; }
    bool hook_ran() const { return _started; }
    // The echo that plays this instance's echo, once it started; the world
    // clears it (null, unlinked) when the instance finishes.
    void set_echo_link(kvl::SoundInstance* echo, float delay, bool linked) override;

protected:
    // The echo instance, or the pending echo events, follow a pause.
    void pause_echo(bool paused);
    // Hands the crossfade over from the partner of the options, once.
    void run_start_hook();
    // Pushes the name and time of an offset.
    static ScriptResults push_offset(lua_State* L, kvl::idstring name, float seconds);

    InstanceContext _context;
    Category* _category;
    SoundGroup* _group;
    kvl::WeakPointer<kvl::SoundInstance> _echo;
    float _echo_delay = 0.0f;
    bool _echo_linked = false;
    kvl::ScriptRef _cue_change_callback;
    bool _started = false;
};

} // namespace openal
