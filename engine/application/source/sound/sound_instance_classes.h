#pragma once
// The application's class binders of the sound instance classes.
#include "lua.h"

namespace kvl::script {

// Hands the sound engine the binders of "Instance", "SilentInstance",
// "PlayingInstance", "WaveInstance", "SequenceInstance", "QueueInstance",
// "ParametricInstance", "AmbientInstance" and "CrossfadeInstance"; each
// class's first constructor registers its binder with the interpreters.
// Called at start-up before the first instance is made.
void bind_sound_instance_classes();

// The binder of "CrossfadeInstance": the class table with the standard
// entries and the instance methods. A loading screen's world binds it too.
void bind_crossfade_instance_class(lua_State* L);

} // namespace kvl::script
