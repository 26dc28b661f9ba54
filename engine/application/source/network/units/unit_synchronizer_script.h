#pragma once
// The "Network" script methods that act on the unit registry.
struct lua_State;

namespace network_unit_methods {

// spawn_unit_on_client(caller, unit name, position, rotation): the unit, or nil.
int spawn_unit_on_client(lua_State* L);
// detach_unit(unit): the registry forgets it; its removal stays local.
int detach_unit(lua_State* L);
// owner(unit): a caller for the owning client, else this machine.
int owner(lua_State* L);
int take_ownership(lua_State* L);
int resign_ownership(lua_State* L);

} // namespace network_unit_methods
