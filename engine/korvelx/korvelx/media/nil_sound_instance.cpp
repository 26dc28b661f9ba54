#include "korvelx/media/nil_sound_instance.h"

namespace kvl {

// Nothing pushed: the empty range just above the stack's top.
SoundInstance::ScriptResults NilSoundInstance::offset(lua_State* L) {
    const int top = lua_gettop(L);
    return {L, top + 1, top};
}

} // namespace kvl
