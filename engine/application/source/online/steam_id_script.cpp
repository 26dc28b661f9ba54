#include "online/steam_id_script.h"

#include "network/steam/network_text.h"
#include "online/online_glue.h"

#include "korvelx/script/binding/convert.h"

namespace zq {

namespace {

// SteamId:new(text): the class table comes first; a text that is no id, or
// no text at all, gives the nil id.
int new_steam_id(lua_State* L) {
    uint64_t id = 0;
    if (lua_type(L, 2) == LUA_TSTRING)
        kvl::network::parse_steam_id(lua_tostring(L, 2), id);
    (new ScriptSteamId(id))->push(L);
    return 1;
}

// A dead handle prints as every class's dead handle does.
int steam_id_text(lua_State* L) {
    if (const ScriptSteamId* self = ScriptSteamId::at(L, 1))
        return kvl::script::push_text(L, steam_id_to_string(self->id()));
    return kvl::script::ReferenceFunctions<ScriptSteamId>::tostring(L);
}

} // namespace

bool ScriptSteamId::valid() const { return kvl::network::steam_id_is_valid(_id); }

bool ScriptSteamId::blank_anonymous() const {
    const uint32_t type = steam_id_type(_id);
    return steam_id_account(_id) == 0 && steam_id_instance(_id) == 0 &&
           (type == kAccountTypeAnonymousGameServer || type == kAccountTypeAnonymousUser);
}

bool ScriptSteamId::gameserver() const {
    const uint32_t type = steam_id_type(_id);
    return type == kAccountTypeGameServer || type == kAccountTypeAnonymousGameServer;
}

bool ScriptSteamId::contentserver() const { return steam_id_type(_id) == kAccountTypeContentServer; }
bool ScriptSteamId::clan() const { return steam_id_type(_id) == kAccountTypeClan; }
bool ScriptSteamId::chat() const { return steam_id_type(_id) == kAccountTypeChat; }
bool ScriptSteamId::lobby() const { return steam_id_is_lobby(_id); }
bool ScriptSteamId::individual() const { return steam_id_type(_id) == 1; }

bool ScriptSteamId::anonymous() const {
    const uint32_t type = steam_id_type(_id);
    return type == kAccountTypeAnonymousUser || type == kAccountTypeAnonymousGameServer;
}

bool ScriptSteamId::anonymous_user() const { return steam_id_type(_id) == kAccountTypeAnonymousUser; }

ScriptSteamId* ScriptSteamId::at(lua_State* L, int index) {
    return dynamic_cast<ScriptSteamId*>(kvl::script::resolve_reference(L, index, TYPE_ID));
}

void ScriptSteamId::register_script_methods(kvl::script::ClassBinding<ScriptSteamId>& binding) {
    binding.function("new", kvl::lua_guarded<new_steam_id>);
    binding.method<&ScriptSteamId::valid>("valid");
    binding.method<&ScriptSteamId::blank_anonymous>("blank_anonymous");
    binding.method<&ScriptSteamId::gameserver>("gameserver");
    binding.method<&ScriptSteamId::contentserver>("contentserver");
    binding.method<&ScriptSteamId::clan>("clan");
    binding.method<&ScriptSteamId::chat>("chat");
    binding.method<&ScriptSteamId::lobby>("lobby");
    binding.method<&ScriptSteamId::individual>("individual");
    binding.method<&ScriptSteamId::anonymous>("anonymous");
    binding.method<&ScriptSteamId::anonymous_user>("anonymous_user");
    binding.function("__tostring", kvl::lua_guarded<steam_id_text>);
    binding.function("tostring", kvl::lua_guarded<steam_id_text>);
}

} // namespace zq
