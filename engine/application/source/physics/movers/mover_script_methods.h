#pragma once
// The script methods every mover class carries: "body_penetration",
// "set_gravity", "gravity", "height" and "radius".
#include "physics/bodies/body.h"
#include "physics/movers/mover.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"

namespace mover_script {

template <class T>
struct CommonStubs {
    static T& self(lua_State* L, const char* method) { return *kvl::script::stub_object<T>(L, method); }

    // A nil or dead body counts as none.
    static int body_penetration(lua_State* L) {
        Mover& mover = self(L, "body_penetration");
        ps3_name_collision::Body* body = kvl::script::reference_cast<ps3_name_collision::Body>(L, 2);
        return kvl::script::push_vector3(L, mover.body_penetration(body));
    }
    static int set_gravity(lua_State* L) {
        Mover& mover = self(L, "set_gravity");
        mover.set_gravity(kvl::script::finite_vector(L, 2, "Mover:set_gravity", "gravity"));
        return 0;
    }
    static int gravity(lua_State* L) { return kvl::script::push_vector3(L, self(L, "gravity").gravity()); }
    static int height(lua_State* L) { return kvl::script::push_number(L, self(L, "height").height()); }
    static int radius(lua_State* L) { return kvl::script::push_number(L, self(L, "radius").radius()); }
};

} // namespace mover_script

template <class T>
void Mover::register_common_script_methods(kvl::script::ClassBinding<T>& binding) {
    using S = mover_script::CommonStubs<T>;
    binding.function("body_penetration", kvl::lua_guarded<&S::body_penetration>);
    binding.function("set_gravity", kvl::lua_guarded<&S::set_gravity>);
    binding.function("gravity", kvl::lua_guarded<&S::gravity>);
    binding.function("height", kvl::lua_guarded<&S::height>);
    binding.function("radius", kvl::lua_guarded<&S::radius>);
}
