#pragma once
// A referenced Lua table as engine code fills it: the registry handle with
// its table helpers.
#include "korvelx/script/binding/script_ref.h"

namespace kvl {
using LuaTable = ScriptRef;
}
