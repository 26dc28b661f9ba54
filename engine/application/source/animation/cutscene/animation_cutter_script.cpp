// The script class "AnimationCutter". Scripts call it on the class table:
// every method uses the cutter (made on first use) whatever argument 1 is.
// A method that makes an animation returns a new "AnimationHolder".
#include "animation/cutscene/animation_cutter.h"
#include "animation/cutscene/script_time.h"
#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation_manager.h"

#include "korvelx/collections/symboltable.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"

#include "lua.h"

namespace animation_cutter_script {

using animation::holder_argument;

const AnimationCutter& cutter() { return *AnimationCutter::instance(); }

int push_holder(lua_State* L, animation::LoadedAnimation loaded) {
    auto* holder = new animation::AnimationHolder(std::move(loaded));
    holder->push(L);
    return 1;
}

std::string text_argument(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? std::string(lua_tostring(L, index)) : std::string();
}

const char* const SAMPLED = "an animation with sampled keys (not compressed)";

int load(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING || lua_objlen(L, 2) == 0)
        kvl::script::refuse_argument(L, "AnimationCutter:load", 2, "name", "an animation's file or database name",
                                     kvl::script::argument_text(L, 2));
    const std::string name = text_argument(L, 2);
    return push_holder(L, kvl::script::refused_as(L, "AnimationCutter:load", 2, "name",
                                     "an animation file (.blb, .korvel) or database entry that opens",
                                     kvl::script::argument_text(L, 2), [&] { return cutter().load(name); }));
}

template <bool Swap>
int save(lua_State* L) {
    const char* call = Swap ? "AnimationCutter:save_cross_compiled" : "AnimationCutter:save";
    const animation::AnimationHolder& holder =
        holder_argument(L, 2, "AnimationCutter", Swap ? "save_cross_compiled" : "save");
    const std::string path = text_argument(L, 3);
    kvl::script::refused_as(L, call, 3, "path", "a file the game may write", kvl::script::argument_text(L, 3), [&] {
        cutter().save(*holder.image(), path, Swap);
        return 0;
    });
    return 0;
}

int duplicate(lua_State* L) {
    return push_holder(L, cutter().duplicate(*holder_argument(L, 2, "AnimationCutter", "duplicate").root()));
}

int cut(lua_State* L) {
    const BlobImage& source = *holder_argument(L, 2, "AnimationCutter", "cut").root();
    const float start = animation::script_time(L, 3, "AnimationCutter:cut");
    const float end = animation::script_time(L, 4, "AnimationCutter:cut");
    return push_holder(L, kvl::script::refused_as(L, "AnimationCutter:cut", 2, "holder", SAMPLED,
                                                  kvl::script::argument_text(L, 2),
                                                  [&] { return cutter().cut(source, start, end); }));
}

int join(lua_State* L) {
    const BlobImage& first = *holder_argument(L, 2, "AnimationCutter", "join").root();
    const BlobImage& second = *holder_argument(L, 3, "AnimationCutter", "join").root();
    return push_holder(L, kvl::script::refused_as(L, "AnimationCutter:join", 3, "second",
                                     "sampled keys for every bone of the first animation, which has sampled keys too",
                                     kvl::script::argument_text(L, 3), [&] { return cutter().join(first, second); }));
}

int pause(lua_State* L) { return push_holder(L, cutter().pause(animation::script_time(L, 2, "AnimationCutter:pause"))); }

int add_prefix(lua_State* L) {
    const BlobImage& source = *holder_argument(L, 2, "AnimationCutter", "add_prefix").root();
    return push_holder(L, cutter().add_prefix(source, text_argument(L, 3)));
}

int merge(lua_State* L) {
    const BlobImage& first = *holder_argument(L, 2, "AnimationCutter", "merge").root();
    const BlobImage& second = *holder_argument(L, 3, "AnimationCutter", "merge").root();
    return push_holder(L, kvl::script::refused_as(L, "AnimationCutter:merge", 2, "first", SAMPLED,
                                     kvl::script::argument_text(L, 2), [&] { return cutter().merge(first, second); }));
}

int strip(lua_State* L) {
    const BlobImage& source = *holder_argument(L, 2, "AnimationCutter", "strip").root();
    std::vector<std::string> keep;
    if (lua_type(L, 3) == LUA_TSTRING) {
        const animation::AnimatableSet* set = lua_objlen(L, 3) < static_cast<size_t>(kvl::SymbolTable::BUFFER_SIZE)
                                                  ? animation::AnimationManager::instance()->animatable_set(
                                                        kvl::idstring(lua_tostring(L, 3)))
                                                  : nullptr;
        if (set == nullptr)
            kvl::script::refuse_argument(L, "AnimationCutter:strip", 3, "bones",
                                         "an animatable set's name or a table of bone names",
                                         kvl::script::argument_text(L, 3));
        for (const auto& each : set->animatables())
            keep.push_back(each.name.to_string());
    } else if (lua_istable(L, 3)) {
        const int count = static_cast<int>(lua_objlen(L, 3));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, 3, i);
            keep.push_back(text_argument(L, -1));
            lua_pop(L, 1);
        }
    }
    return push_holder(L, cutter().strip(source, keep));
}

// A tolerance read from the table of argument: below 0 the fitting would
// split forever, as no segment's error can be smaller.
float tolerance(lua_State* L, int argument, const char* key) {
    return kvl::script::checked_at_least(L, static_cast<float>(lua_tonumber(L, -1)), argument,
                                         "AnimationCutter:compress", key, 0.0f);
}

// The keys present in the table at index (script argument argument)
// override settings.
CompressionSettings read_settings(lua_State* L, int index, int argument, CompressionSettings settings) {
    if (!lua_istable(L, index))
        return settings;
    lua_getfield(L, index, "position_tolerance");
    if (!lua_isnil(L, -1))
        settings.position_tolerance = tolerance(L, argument, "position_tolerance");
    lua_getfield(L, index, "rotation_tolerance");
    if (!lua_isnil(L, -1))
        settings.rotation_tolerance = tolerance(L, argument, "rotation_tolerance");
    lua_getfield(L, index, "pack_positions");
    if (!lua_isnil(L, -1))
        settings.pack_positions = lua_toboolean(L, -1) != 0;
    lua_getfield(L, index, "pack_rotations");
    if (!lua_isnil(L, -1))
        settings.pack_rotations = lua_toboolean(L, -1) != 0;
    lua_pop(L, 4);
    return settings;
}

int compress(lua_State* L) {
    const BlobImage& source = *holder_argument(L, 2, "AnimationCutter", "compress").root();
    const CompressionSettings defaults = read_settings(L, 3, 3, CompressionSettings());
    std::map<std::string, CompressionSettings> bones;
    if (lua_istable(L, 4)) {
        lua_pushnil(L);
        while (lua_next(L, 4) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING)
                bones[lua_tostring(L, -2)] = read_settings(L, lua_gettop(L), 4, defaults);
            lua_pop(L, 1);
        }
    }
    return push_holder(L, kvl::script::refused_as(L, "AnimationCutter:compress", 2, "holder", SAMPLED,
                                                  kvl::script::argument_text(L, 2),
                                                  [&] { return cutter().compress(source, defaults, bones); }));
}

} // namespace animation_cutter_script

void AnimationCutter::register_script_methods(kvl::script::ClassBinding<AnimationCutter>& binding) {
    namespace s = animation_cutter_script;
    binding.function("load", kvl::lua_guarded<s::load>);
    binding.function("save", kvl::lua_guarded<s::save<false>>);
    binding.function("save_cross_compiled", kvl::lua_guarded<s::save<true>>);
    binding.function("duplicate", kvl::lua_guarded<s::duplicate>);
    binding.function("cut", kvl::lua_guarded<s::cut>);
    binding.function("join", kvl::lua_guarded<s::join>);
    binding.function("pause", kvl::lua_guarded<s::pause>);
    binding.function("add_prefix", kvl::lua_guarded<s::add_prefix>);
    binding.function("merge", kvl::lua_guarded<s::merge>);
    binding.function("strip", kvl::lua_guarded<s::strip>);
    binding.function("compress", kvl::lua_guarded<s::compress>);
}
