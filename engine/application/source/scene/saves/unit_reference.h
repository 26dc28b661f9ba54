#pragma once
// What stands for a saved unit in loaded script data until the load has
// respawned it, and the registry that ties saved identities to units during
// one save or load. Its own namespace keeps it apart from the network's
// unit references.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <vector>

class Unit;

namespace savegame {

class UnitReference : public kvl::ScriptReference<UnitReference> {
public:
    static constexpr uint32_t TYPE_ID = 0xD33D5E91;
    static constexpr const char* TYPE_NAME = "UnitReference";

    // "__eq": true for two references to one placeholder, false for two
    // placeholders, nothing when either argument is not a unit reference.
    static void register_script_methods(kvl::script::ClassBinding<UnitReference>& binding);

    explicit UnitReference(uint32_t identity) : _identity(identity) {}
    uint32_t identity() const { return _identity; }

    // Scripts own the placeholders: each push is a userdata of its own, and
    // the last one collected takes the placeholder with it.
    void push(lua_State* L) override { push_plain_userdata(L, class_index()); }
    void on_script_release() override { delete this; }

private:
    uint32_t _identity;
};

class UnitReferenceRegistry {
public:
    static UnitReferenceRegistry& instance();

    void clear();
    void add(uint32_t identity, Unit* unit);
    bool has(uint32_t identity) const { return _identities.count(identity) != 0; }
    // The identity the unit was filed under; false when it was not.
    bool identity_of(const Unit* unit, uint32_t& identity) const;
    // The unit for the identity, null when none.
    Unit* unit(uint32_t identity) const;
    void add_pending(uint32_t identity) { _pending.push_back(identity); }
    size_t num_pending() const { return _pending.size(); }
    const std::vector<uint32_t>& pending() const { return _pending; }

    // Every placeholder inside the value at index (tables walked, keys too)
    // becomes the unit respawned for its identity, or nil when none was;
    // then the pending list is emptied.
    void resolve(lua_State* L, int index);
    void end_resolve() { _pending.clear(); }

private:
    std::map<uint32_t, Unit*> _identities;
    std::map<const Unit*, uint32_t> _units;
    std::vector<uint32_t> _pending;
};

} // namespace savegame
