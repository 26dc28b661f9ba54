#pragma once
// A script-reference class whose objects scripts own or whose handles must not
// be kept by the main interpreter's userdata cache: every push makes a new
// userdata, so the object hears of its last handle (on_script_release).
#include "korvelx/script/binding/script_reference.h"

namespace kvl {

template <class T, class Base = ScriptReferenceBase>
class OwnedScriptReference : public ScriptReference<T, Base> {
public:
    using ScriptReference<T, Base>::ScriptReference;

    void push(lua_State* L) override { this->push_plain_userdata(L, ScriptReference<T, Base>::class_index()); }
};

} // namespace kvl
