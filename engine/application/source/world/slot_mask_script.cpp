// The script class "SlotMask".
#include "world/slot_mask.h"

#include "korvelx/script/binding/var.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"

namespace {
namespace slot_mask_stubs {

void push_mask(lua_State* L, const SlotMask& mask) { kvl::script::values::push_new_value<SlotMask>(L, mask); }

// Called as SlotMask(...) or on a mask: the first argument is the called
// table or mask, the mask is made of the others (empty with none).
int make(lua_State* L) {
    const int top = lua_gettop(L);
    push_mask(L, top < 2 ? SlotMask() : SlotMask::from_script_arguments(L, 2, top));
    return 1;
}

int add(lua_State* L) {
    push_mask(L, kvl::script::value_argument<SlotMask>(L, 1).union_(kvl::script::value_argument<SlotMask>(L, 2)));
    return 1;
}

int subtract(lua_State* L) {
    push_mask(L,
              kvl::script::value_argument<SlotMask>(L, 1).difference(kvl::script::value_argument<SlotMask>(L, 2)));
    return 1;
}

} // namespace slot_mask_stubs
} // namespace

void SlotMask::register_script_methods(kvl::script::ClassBinding<SlotMask>& binding) {
    kvl::script::values::set_class_constructor(binding.state(), binding.table(),
                                               kvl::lua_guarded<slot_mask_stubs::make>);
    binding.function("__add", kvl::lua_guarded<slot_mask_stubs::add>);
    binding.function("__sub", kvl::lua_guarded<slot_mask_stubs::subtract>);
    binding.function("__call", kvl::lua_guarded<slot_mask_stubs::make>);
}
