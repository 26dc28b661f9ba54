#pragma once
// Script-value classes are not recorded as class binders: whoever sets up a
// new state's globals (the application for the main interpreter, the loading
// environment for its own) installs them with this call.
#include "lua.h"

namespace kvl::script {

// Binds "Vector3", "Rotation", "Polar" and "Color" into L and creates the
// tables "mvector3" and "mrotation". The stack is left as it was.
void bind_value_classes(lua_State* L);

} // namespace kvl::script
