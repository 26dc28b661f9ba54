#include "texture_wrapper.h"

#include "korvelx/script/binding/reference_handle.h"

namespace kvl {

TextureWrapper* TextureWrapper::at(lua_State* L, int index) {
    ScriptReferenceBase* object = script::resolve_handle(L, index);
    return object && object->is_a(TYPE_ID) ? static_cast<TextureWrapper*>(object) : nullptr;
}

} // namespace kvl
