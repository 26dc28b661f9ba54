// The cloth manager's list and its box and ray queries.
#include "application/utility_script_classes.h"
#include "physics/cloth/cloth.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"

#include <algorithm>

namespace {
namespace cloth_manager_detail {

// Whether [lo, hi] meets the box: the overlap must not be empty on any axis.
bool meets(const NxBounds3& box, const kvl::Vector3& lo, const kvl::Vector3& hi) {
    return std::min(box.max.x, hi.x) >= std::max(box.min.x, lo.x) &&
           std::min(box.max.y, hi.y) >= std::max(box.min.y, lo.y) &&
           std::min(box.max.z, hi.z) >= std::max(box.min.z, lo.z);
}

int find_cloths(lua_State* L) {
    ClothManagerTovo& manager = *kvl::script::stub_object<ClothManagerTovo>(L, "find_cloths");
    const kvl::Vector3 lo = kvl::script::finite_vector(L, 2, "ClothManager:find_cloths", "minimum");
    const kvl::Vector3 hi = kvl::script::finite_vector(L, 3, "ClothManager:find_cloths", "maximum");
    manager.find_cloths(lo, hi, L);
    return 1;
}

int raycast(lua_State* L) {
    ClothManagerTovo& manager = *kvl::script::stub_object<ClothManagerTovo>(L, "raycast");
    const kvl::Vector3 from = kvl::script::finite_vector(L, 2, "ClothManager:raycast", "from");
    const kvl::Vector3 to = kvl::script::finite_vector(L, 3, "ClothManager:raycast", "to");
    manager.raycast(from, to, L);
    return 1;
}

} // namespace cloth_manager_detail
} // namespace

ClothManagerTovo::ClothManagerTovo() {
    register_instance(this);
    ps3_name_collision::Cloth::register_script_class();
}

void ClothManagerTovo::remove(ps3_name_collision::Cloth* cloth) {
    const auto found = std::find(_cloths.begin(), _cloths.end(), cloth);
    if (found != _cloths.end())
        _cloths.erase(found);
}

void ClothManagerTovo::find_cloths(const kvl::Vector3& minimum, const kvl::Vector3& maximum, lua_State* L) {
    lua_newtable(L);
    int n = 0;
    // Copied: pushing a cloth runs no script, but the list is the cloths'.
    const std::vector<ps3_name_collision::Cloth*> cloths = _cloths;
    for (ps3_name_collision::Cloth* cloth : cloths)
        if (cloth_manager_detail::meets(cloth->bounds(), minimum, maximum)) {
            cloth->push(L);
            lua_rawseti(L, -2, ++n);
        }
}

void ClothManagerTovo::raycast(const kvl::Vector3& from, const kvl::Vector3& to, lua_State* L) {
    const kvl::Vector3 lo{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
    const kvl::Vector3 hi{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
    lua_newtable(L);
    int n = 0;
    const std::vector<ps3_name_collision::Cloth*> cloths = _cloths;
    for (ps3_name_collision::Cloth* cloth : cloths) {
        if (!cloth_manager_detail::meets(cloth->bounds(), lo, hi))
            continue;
        cloth->raycast(from, to, L);
        if (lua_isnil(L, -1))
            lua_pop(L, 1);
        else
            lua_rawseti(L, -2, ++n);
    }
}

void ClothManagerTovo::register_script_methods(kvl::script::ClassBinding<ClothManagerTovo>& binding) {
    binding.function("find_cloths", kvl::lua_guarded<cloth_manager_detail::find_cloths>);
    binding.function("raycast", kvl::lua_guarded<cloth_manager_detail::raycast>);
}
