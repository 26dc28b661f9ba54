#include "animation/cutscene/animation_holder.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/error.h"

#include <string>

namespace animation {

const AnimationHolder& holder_argument(lua_State* L, int index, const char* class_name, const char* method) {
    // The id test alone lets the cutter pass for a holder: the class decides.
    kvl::ScriptReferenceBase* object = kvl::script::resolve_reference(L, index, AnimationHolder::TYPE_ID);
    const auto* holder = dynamic_cast<const AnimationHolder*>(object);
    if (holder == nullptr || holder->root() == nullptr) {
        if (index == 1)
            kvl::script::throw_no_object(class_name, method);
        kvl::script::refuse_argument(L, (std::string(class_name) + ":" + method).c_str(), index, "holder",
                                     "a live AnimationHolder", kvl::script::argument_text(L, index));
    }
    return *holder;
}

} // namespace animation
