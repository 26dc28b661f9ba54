#pragma once
// The animation manager: the registry of the game's shared animation
// definitions (animatable sets with their blend sets, animation sets),
// read from definition files and state machine files, loaded lazily by name
// from per-character files or database entries, and freed when the world no
// longer uses them.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class Node;
}

namespace animation {

class AnimatableSet;
class AnimationSet;
class StateMachine;
class Modifier;

class AnimationManager : public kvl::AutoCreatedSingleton<AnimationManager>,
                         public kvl::ScriptReference<AnimationManager> {
public:
    static constexpr uint32_t TYPE_ID = 0x8636D770;
    static constexpr const char* TYPE_NAME = "AnimationManager";
    static void register_script_methods(kvl::script::ClassBinding<AnimationManager>& binding);

    AnimationManager();
    ~AnimationManager() override;

    // A path ending in ".xml" loads that file; any other names a folder
    // whose files are all loaded, in name order.
    void load_definitions(const std::string& path);
    void load_state_machines(const std::string& path);
    void load_definition_file(const std::string& path);
    void load_state_machine_file(const std::string& path);
    void read_definitions(const kvl::Node& node);
    void read_state_machines(const kvl::Node& node);

    // Null when neither the registry, a "character" file nor the database
    // defines the name.
    AnimatableSet* animatable_set(kvl::idstring name);
    AnimationSet* animation_set(kvl::idstring name);
    // Null when neither the registry, a "character" file nor the database
    // defines the machine.
    StateMachine* state_machine(kvl::idstring name);
    // The definition filed under the set and name; null after its "[Map]
    // Could not find" line.
    Modifier* modifier(const AnimatableSet* animatable_set, kvl::idstring name) const;
    // Files a loaded definition under its set and name, replacing one there.
    void file_modifier(std::unique_ptr<Modifier> modifier);

    // Frees the animation sets and state machines that a "character" entry
    // can load again and that the matching in_use set does not name.
    void release_unused(const std::set<kvl::idstring>& animation_sets_in_use,
                        const std::set<kvl::idstring>& state_machines_in_use);
    // Once a frame; nothing to do.
    void update() {}

    // The bone names of the set, in bone order; with a blend set, only the
    // bones it weights above 0. An unknown set gives none.
    std::vector<kvl::idstring> animatable_set_bones(kvl::idstring name, const kvl::idstring* blend_set);

    const std::map<kvl::idstring, std::string>& definition_files() const { return _definition_files; }
    const std::map<kvl::idstring, std::string>& state_machine_files() const { return _state_machine_files; }
    size_t animation_set_count() const { return _animation_sets.size(); }
    size_t state_machine_count() const { return _state_machines.size(); }

private:
    using DefinitionLoader = void (AnimationManager::*)(const std::string&);
    void load_path(const std::string& path, DefinitionLoader loader);
    // Reads the character file, then the database entry, that may define name.
    void load_definition_of(kvl::idstring name);
    // Reads the character file, then the database entry, that may define the machine.
    void load_state_machine_of(kvl::idstring name);

    std::map<kvl::idstring, std::unique_ptr<AnimatableSet>> _animatable_sets;
    std::map<kvl::idstring, std::unique_ptr<AnimationSet>> _animation_sets;
    std::map<kvl::idstring, std::unique_ptr<StateMachine>> _state_machines;
    std::map<kvl::idstring, std::string> _state_machine_files;
    std::map<kvl::idstring, std::string> _definition_files;
    // Replaced definitions stay until the manager goes: animators, instances
    // and animations made from them may still point at them.
    std::vector<std::unique_ptr<AnimationSet>> _retired_animation_sets;
    std::vector<std::unique_ptr<AnimatableSet>> _retired_animatable_sets;
    std::vector<std::unique_ptr<StateMachine>> _retired_state_machines;
    std::map<std::pair<const AnimatableSet*, kvl::idstring>, std::unique_ptr<Modifier>> _modifiers;
};

} // namespace animation
