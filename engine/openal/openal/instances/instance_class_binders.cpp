#include "openal/instances/instance_class_binders.h"

#include "openal/instances/composite/crossfade_instance.h"
#include "openal/instances/composite/parametric_instance.h"
#include "openal/instances/composite/sequence_instance.h"
#include "openal/instances/queue_instance.h"
#include "openal/instances/silent_instance.h"
#include "openal/instances/wave_instance.h"
#include "openal/world/ambient_instance.h"

#include <map>
#include <mutex>

namespace openal {

namespace {

// Installed at start-up, read when a class first registers; a loading
// screen's thread may make its world's first instances.
std::mutex& binders_lock() {
    static std::mutex lock;
    return lock;
}
std::map<uint32_t, kvl::ClassBinder>& binders() {
    static std::map<uint32_t, kvl::ClassBinder> table;
    return table;
}

} // namespace

void set_instance_class_binder(uint32_t type_id, kvl::ClassBinder binder) {
    const std::lock_guard<std::mutex> hold(binders_lock());
    binders()[type_id] = binder;
}

kvl::ClassBinder instance_class_binder(uint32_t type_id) {
    const std::lock_guard<std::mutex> hold(binders_lock());
    const auto found = binders().find(type_id);
    return found == binders().end() ? nullptr : found->second;
}

} // namespace openal

#define OPENAL_REGISTER_INSTALLED_BINDER(Class, Base)                                   \
    template <>                                                                         \
    void kvl::ScriptReference<Class, Base>::register_binder() {                         \
        const kvl::ClassBinder installed = openal::instance_class_binder(Class::TYPE_ID); \
        kvl::LuaInterpreter::register_class(installed ? installed : &ScriptReference::bind); \
    }

OPENAL_REGISTER_INSTALLED_BINDER(openal::Instance, kvl::SoundInstance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::SilentInstance, openal::Instance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::PlayingInstance, openal::Instance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::WaveInstance, openal::PlayingInstance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::QueueInstance, openal::PlayingInstance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::SequenceInstance, openal::Instance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::CrossfadeInstance, openal::Instance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::ParametricInstance, openal::Instance)
OPENAL_REGISTER_INSTALLED_BINDER(openal::AmbientInstance, kvl::SoundInstance)
