// State machine and animatable set definitions as the animation manager
// reads them from their files' nodes: every "state_machine" element is read
// into a machine and every "animatable_set" element (with the "blend_set"
// elements naming it) into a set; a damaged element is refused by the
// readers' own checks. What was read is then asked for as instances ask:
// each state by name, each default state, each bone and its weights.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "animation/definitions/animatable_set.h"
#include "animation/statemachine/state_machine.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/script/interpreter.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// The readers' own sources (see fuzz_target.h).
constexpr std::string_view animation_definition_sources[] = {"animation/statemachine/", "animation/definitions/",
                                                             "animation/animation"};

void definitions_interpreter() {
    // State machines compile their expressions in the thread's interpreter.
    static kvl::LuaInterpreter* interpreter = new kvl::LuaInterpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    (void)interpreter;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    definitions_interpreter();
    kvl_fuzz::process_files().clear();
    const kvl_fuzz::Sources sources = {animation_definition_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources};
    kvl::Node root;
    bool parsed = false;
    kvl_fuzz::expect_error_or_success(sources, [&] {
        kvl::parse_xml_into(root, std::string(reinterpret_cast<const char*>(data), size));
        parsed = true;
    });
    if (!parsed)
        return 0;
    std::vector<std::unique_ptr<animation::AnimatableSet>> sets;
    for (const kvl::Node& child : root.children()) {
        if (child.name() == kvl::idstring("state_machine")) {
            auto machine = std::make_unique<animation::StateMachine>();
            bool loaded = false;
            kvl_fuzz::expect_error_or_success(sources, [&] {
                machine->load(child);
                loaded = true;
            });
            if (!loaded)
                continue;
            for (const auto& [name, state] : machine->states())
                if (machine->find_state(name) != state.get())
                    std::abort();
            for (kvl::idstring name : machine->default_states())
                (void)machine->find_state(name);
        } else if (child.name() == kvl::idstring("animatable_set")) {
            auto set = std::make_unique<animation::AnimatableSet>();
            bool loaded = false;
            kvl_fuzz::expect_error_or_success(sources, [&] {
                set->load(child);
                loaded = true;
            });
            if (loaded)
                sets.push_back(std::move(set));
        } else if (child.name() == kvl::idstring("blend_set") && !sets.empty()) {
            animation::BlendSet blend(*sets.back());
            bool loaded = false;
            kvl_fuzz::expect_error_or_success(sources, [&] {
                blend.load(child);
                loaded = true;
            });
            if (loaded)
                for (float weight : blend.weights())
                    if (!std::isfinite(weight))
                        std::abort();
        }
    }
    return 0;
}
