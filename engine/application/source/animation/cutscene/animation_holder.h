#pragma once
// The script's owner of one animation that the cutter made: it reads like a
// one-chunk cut scene and goes when the last script handle lets go.
#include "animation/cutscene/loaded_animation.h"

#include "korvelx/script/classes/owned_script_reference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace animation {

class AnimationHolder : public kvl::OwnedScriptReference<AnimationHolder> {
public:
    // The cutter's class shares this id: scripts' holder arguments are
    // taken by holder_argument, which tells the two apart.
    static constexpr uint32_t TYPE_ID = 0xF4435DD4;
    static constexpr const char* TYPE_NAME = "AnimationHolder";

    explicit AnimationHolder(LoadedAnimation animation) : _animation(std::move(animation)) {}

    void on_script_release() override { delete this; }

    // Null after "free".
    const BlobImage* root() const { return _animation.root.get(); }
    const kvl::inplace::Blob* image() const { return _animation.image.get(); }
    void free() { _animation = LoadedAnimation(); }

    static void register_script_methods(kvl::script::ClassBinding<AnimationHolder>& binding);

private:
    LoadedAnimation _animation;
};

// The live holder at index, with its image: anything else (the cutter, a
// dead or freed holder) is a Lua error naming the call (class_name:method)
// and the argument, and nothing is made.
const AnimationHolder& holder_argument(lua_State* L, int index, const char* class_name, const char* method);

} // namespace animation
