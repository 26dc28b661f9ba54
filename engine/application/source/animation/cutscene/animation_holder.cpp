#include "animation/cutscene/animation_holder.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/error.h"

namespace animation {

const AnimationHolder& holder_argument(lua_State* L, int index, const char* what) {
    // The id test alone lets the cutter pass for a holder: the class decides.
    kvl::ScriptReferenceBase* object = kvl::script::resolve_reference(L, index, AnimationHolder::TYPE_ID);
    const auto* holder = dynamic_cast<const AnimationHolder*>(object);
    if (holder == nullptr || holder->root() == nullptr)
        kvl::throw_check_failure("engine/application/source/animation/animationcutter", __LINE__, "holder",
                                 std::string("No live animation holder as ") + what);
    return *holder;
}

} // namespace animation
