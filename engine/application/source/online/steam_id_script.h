#pragma once
// "SteamId": one Steam id that a script holds as an object, with the tests
// of what the id names. Scripts own it.
#include "korvelx/script/classes/owned_script_reference.h"

#include <cstdint>

namespace zq {

class ScriptSteamId : public kvl::OwnedScriptReference<ScriptSteamId> {
public:
    static constexpr uint32_t TYPE_ID = 1006437656;
    static constexpr const char* TYPE_NAME = "SteamId";

    explicit ScriptSteamId(uint64_t id = 0) : _id(id) {}

    void on_script_release() override { delete this; }

    uint64_t id() const { return _id; }

    bool valid() const;
    bool blank_anonymous() const;
    bool gameserver() const;
    bool contentserver() const;
    bool clan() const;
    bool chat() const;
    bool lobby() const;
    bool individual() const;
    bool anonymous() const;
    bool anonymous_user() const;

    // The "SteamId" object at a stack slot, or null. Other classes may answer
    // to this class's type id; only a ScriptSteamId passes.
    static ScriptSteamId* at(lua_State* L, int index);

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamId>& binding);

private:
    uint64_t _id;
};

} // namespace zq
