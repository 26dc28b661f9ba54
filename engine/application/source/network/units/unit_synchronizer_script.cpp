#include "network/units/unit_synchronizer_script.h"

#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/units/unit_synchronizer.h"
#include "world/unit.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

#include "lua.h"

namespace network_unit_methods {
namespace {

Network& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Network>(L, method); }

Unit* unit_at(lua_State* L, int index) { return kvl::script::reference_cast<Unit>(L, index); }

} // namespace

int spawn_unit_on_client(lua_State* L) {
    Network& network = self(L, "spawn_unit_on_client");
    const RPCCaller& caller = RPCCaller::at(L, 2);
    if (caller.empty() || !network.is_my_client(caller.peers().front())) {
        kvl::log_err << "[Network] Cannot spawn unit on computer which is not my client." << std::endl;
        lua_pushnil(L);
        return 1;
    }
    const kvl::idstring name = kvl::script::idstring_argument(L, 3);
    const kvl::Vector3 position = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 4);
    const kvl::GQuat rotation = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, 5);
    Unit* unit = UnitSynchronizer::instance().spawn_unit_on_client(network.connection(caller.peers().front()), name,
                                                                   position, rotation);
    if (unit)
        unit->push(L);
    else
        lua_pushnil(L);
    return 1;
}

int detach_unit(lua_State* L) {
    self(L, "detach_unit");
    if (Unit* unit = unit_at(L, 2)) {
        UnitSynchronizer::instance().remove_unit(unit);
        unit->set_network_id(-1);
        unit->set_detached(true);
    }
    return 0;
}

int owner(lua_State* L) {
    self(L, "owner");
    Unit* unit = unit_at(L, 2);
    RPCCaller::push_new(L, {UnitSynchronizer::instance().owner_of(unit)});
    return 1;
}

int take_ownership(lua_State* L) {
    self(L, "take_ownership");
    if (Unit* unit = unit_at(L, 2))
        UnitSynchronizer::instance().take_ownership(unit);
    return 0;
}

int resign_ownership(lua_State* L) {
    self(L, "resign_ownership");
    if (Unit* unit = unit_at(L, 2))
        UnitSynchronizer::instance().resign_ownership(unit);
    return 0;
}

} // namespace network_unit_methods
