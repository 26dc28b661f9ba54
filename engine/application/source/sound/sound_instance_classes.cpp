// Each binder makes the class table with the standard entries under the
// class's name and type id, and the class adds its script methods: the
// instance methods, the ambient variant for "AmbientInstance", and
// "playing_instances" for "SequenceInstance".
#include "sound_instance_classes.h"

#include "openal/instances/composite/crossfade_instance.h"
#include "openal/instances/composite/parametric_instance.h"
#include "openal/instances/composite/sequence_instance.h"
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/queue_instance.h"
#include "openal/instances/silent_instance.h"
#include "openal/instances/wave_instance.h"
#include "openal/world/ambient_instance.h"

#include "korvelx/script/binding/reference_class.h"

namespace kvl::script {

namespace {

template <class T>
void bind_instance_class(lua_State* L) {
    bind_reference_class<T>(L);
}

template <class T>
void install() {
    openal::set_instance_class_binder(T::TYPE_ID, &bind_instance_class<T>);
}

} // namespace

void bind_sound_instance_classes() {
    install<openal::Instance>();
    install<openal::SilentInstance>();
    install<openal::PlayingInstance>();
    install<openal::WaveInstance>();
    install<openal::SequenceInstance>();
    install<openal::QueueInstance>();
    install<openal::ParametricInstance>();
    install<openal::AmbientInstance>();
    openal::set_instance_class_binder(openal::CrossfadeInstance::TYPE_ID, &bind_crossfade_instance_class);
}

} // namespace kvl::script
