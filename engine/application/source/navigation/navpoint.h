#pragma once
// Routes as scripts describe them: a navpoint vector holds navpoints by
// value, each a position with an optional unit, a group name and a kind,
// chained to its predecessor and successor by index. Loops are closed
// explicitly. Scripts own their vectors; a navpoint's script handle reads
// as dead once its vector is cleared, grows or goes. Main thread only.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <vector>

class NavpointVector;
class Unit;

class Navpoint : public kvl::ScriptReference<Navpoint> {
public:
    static constexpr uint32_t TYPE_ID = 0x3BFD0510;
    static constexpr const char* TYPE_NAME = "Navpoint";
    static void register_script_methods(kvl::script::ClassBinding<Navpoint>& binding);
    enum Kind : int32_t { NORMAL = 0, GOAL = 1, ENTER = 2 };

    Navpoint(NavpointVector* owner, Unit* unit, const kvl::Vector3& position, kvl::idstring group);

    // Against another class by type id; against a navpoint by unit, then
    // position x, y, z, then group.
    virtual bool less_than(const kvl::ScriptReferenceBase& other) const;
    // The same unit, position and group; the kind is not compared.
    bool same_place(const Navpoint& other) const;

    NavpointVector* owner = nullptr;
    // Held weakly: "unit" answers nil once the unit is gone.
    kvl::WeakPointer<Unit> unit;
    int32_t next = -1;
    int32_t prev = -1;
    kvl::Vector3 position;
    kvl::idstring group;
    int32_t kind = NORMAL;
};

class NavpointVector : public kvl::ScriptReference<NavpointVector> {
public:
    static constexpr uint32_t TYPE_ID = 0x7402AB5A;
    static constexpr const char* TYPE_NAME = "NavpointVector";
    static void register_script_methods(kvl::script::ClassBinding<NavpointVector>& binding);

    NavpointVector() = default;
    NavpointVector(const NavpointVector&) = delete;
    NavpointVector& operator=(const NavpointVector&) = delete;

    // Scripts own the vectors: the push is a userdata of its own and its
    // collection deletes the vector.
    void push(lua_State* L) override { push_plain_userdata(L, class_index()); }
    void on_script_release() override { delete this; }

    void clear();
    // Appends a point, chained to the one before unless it starts a chain.
    Navpoint& add(Unit* unit, const kvl::Vector3& position, kvl::idstring group);
    // Links the last point back to the open chain's first; the next add
    // starts a new chain.
    void close_loop();
    bool contains(const Navpoint& point) const;
    // A new vector with copies of the points, chained as here.
    NavpointVector* copy() const;
    // The point starting the segment nearest to q; null when none.
    const Navpoint* closest_segment(const kvl::Vector3& q) const;

    std::vector<Navpoint> points;
    int32_t open_chain_start = -1;
};
