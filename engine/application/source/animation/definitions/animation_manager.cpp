#include "animation/definitions/animation_manager.h"

#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation_set.h"
#include "animation/definitions/definition_reading.h"
#include "animation/modifiers/modifier.h"
#include "animation/statemachine/state_machine.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/files/list_directory.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

namespace animation_manager_detail {

bool names_xml_file(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
}

// Reads a file whose root must be root_name on the document path.
bool read_root(const std::string& path, const char* root_name, kvl::Node& node) {
    if (animation::use_new_animation_parser()) {
        kvl::xmlparse::open_file(node, path);
        return true;
    }
    kvl::XMLDocument document;
    if (!document.parse_from_file(path, 0) || document.name() != kvl::idstring(root_name))
        return false;
    node.from_xml_node(document);
    return true;
}

} // namespace animation_manager_detail

namespace animation {

AnimationManager::AnimationManager() { register_instance(this); }

AnimationManager::~AnimationManager() {
    _modifiers.clear();
    // Animation sets first: their entries still name their animatable sets.
    _animation_sets.clear();
    _retired_animation_sets.clear();
    _animatable_sets.clear();
    _retired_animatable_sets.clear();
    _state_machines.clear();
    _retired_state_machines.clear();
}

Modifier* AnimationManager::modifier(const AnimatableSet* animatable_set, kvl::idstring name) const {
    const auto found = _modifiers.find({animatable_set, name});
    if (found != _modifiers.end())
        return found->second.get();
    kvl::log_err << "[Map] Could not find (" << (animatable_set ? animatable_set->name() : kvl::idstring(""))
                 << ", " << name << ") -- no such modifier" << std::endl;
    return nullptr;
}

void AnimationManager::load_definitions(const std::string& path) { load_path(path, &AnimationManager::load_definition_file); }

void AnimationManager::load_state_machines(const std::string& path) {
    kvl::log_inf << "[AnimationManager] Loading state machines... " << std::endl;
    load_path(path, &AnimationManager::load_state_machine_file);
}

void AnimationManager::load_path(const std::string& path, DefinitionLoader loader) {
    // No path names no file: listing the game's root instead would load every file there.
    if (path.empty() || animation_manager_detail::names_xml_file(path)) {
        (this->*loader)(path);
        return;
    }
    const std::string folder = kvl::normalize_path(path, true, true);
    for (const std::string& name : kvl::list_directory(path))
        (this->*loader)(folder + name);
}

void AnimationManager::load_definition_file(const std::string& path) {
    QuietXmlErrors quiet;
    if (path.empty()) {
        kvl::log_err << "[AnimationManager] Animation def file not specified." << std::endl;
        return;
    }
    kvl::Node node;
    if (animation_manager_detail::read_root(path, "anim_def", node))
        read_definitions(node);
}

void AnimationManager::load_state_machine_file(const std::string& path) {
    QuietXmlErrors quiet;
    if (path.empty()) {
        kvl::log_err << "[AnimationManager] Animation state_machine file not specified." << std::endl;
        return;
    }
    kvl::Node node;
    if (animation_manager_detail::read_root(path, "state_machines", node))
        read_state_machines(node);
}

void AnimationManager::file_modifier(std::unique_ptr<Modifier> modifier) {
    const std::pair<const AnimatableSet*, kvl::idstring> key{modifier->_animatable_set, modifier->_name};
    _modifiers[key] = std::move(modifier);
}

void AnimationManager::read_definitions(const kvl::Node& node) {
    const kvl::idstring character("character"), animatable("animatable_set"), animations("animation_set"),
        blend("blend_set"), modifier("modifier"), name_key("name"), file_key("file");
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == character) {
            _definition_files[child.parameter_id(name_key)] = child.parameter(file_key);
        } else if (tag == animatable) {
            auto set = std::make_unique<AnimatableSet>();
            set->load(child);
            std::unique_ptr<AnimatableSet>& slot = _animatable_sets[set->name()];
            if (slot) {
                // The earlier set's modifier definitions go with it.
                for (auto it = _modifiers.begin(); it != _modifiers.end();)
                    it = it->first.first == slot.get() ? _modifiers.erase(it) : std::next(it);
                _retired_animatable_sets.push_back(std::move(slot));
            }
            slot = std::move(set);
        } else if (tag == animations) {
            AnimatableSet* bones = animatable_set(child.parameter_id(animatable));
            auto set = std::make_unique<AnimationSet>(bones);
            set->read(child);
            std::unique_ptr<AnimationSet>& slot = _animation_sets[set->name()];
            if (slot)
                _retired_animation_sets.push_back(std::move(slot));
            slot = std::move(set);
        } else if (tag == blend) {
            // A blend set needs the bones it weights.
            if (AnimatableSet* bones = animatable_set(child.parameter_id(animatable))) {
                auto blend_set = std::make_unique<BlendSet>(*bones);
                blend_set->load(child);
                bones->add_blend_set(std::move(blend_set));
            }
        } else if (tag == modifier) {
            AnimatableSet* bones = animatable_set(child.parameter_id(animatable));
            if (std::unique_ptr<Modifier> made = Modifier::create(bones, child))
                file_modifier(std::move(made));
        } else {
            kvl::log_err << "[AnimationManager] Unknown tag " << tag << " in def file." << std::endl;
        }
    }
}

void AnimationManager::read_state_machines(const kvl::Node& node) {
    const kvl::idstring character("character"), machine("state_machine");
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == character) {
            _state_machine_files[child.parameter_id(kvl::idstring("name"))] = child.parameter(kvl::idstring("file"));
        } else if (tag == machine) {
            auto state_machine = std::make_unique<StateMachine>();
            state_machine->load(child);
            std::unique_ptr<StateMachine>& slot = _state_machines[state_machine->name()];
            // Instances made from a replaced machine may still play its states.
            if (slot)
                _retired_state_machines.push_back(std::move(slot));
            slot = std::move(state_machine);
        } else {
            kvl::log_err << "[AnimationManager] Unknown tag " << tag << " in state machine file." << std::endl;
        }
    }
}

void AnimationManager::load_definition_of(kvl::idstring name) {
    const auto file = _definition_files.find(name);
    if (file != _definition_files.end()) {
        kvl::Node node;
        read_definition_node(file->second, node);
        read_definitions(node);
        if (_animatable_sets.count(name) || _animation_sets.count(name))
            return;
    }
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (database == nullptr)
        return;
    const kvl::DatabaseEntry& entry = database->lookup(kvl::idstring("animation_definition"), name);
    if (!entry.valid())
        return;
    // The entry array may grow while the definitions are read.
    const kvl::DatabaseEntry copy = entry;
    kvl::Node node;
    database->read_entry_node(copy, node);
    read_definitions(node);
}

void AnimationManager::load_state_machine_of(kvl::idstring name) {
    const auto file = _state_machine_files.find(name);
    if (file != _state_machine_files.end()) {
        kvl::Node node;
        read_definition_node(file->second, node);
        read_state_machines(node);
        if (_state_machines.count(name))
            return;
    }
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (database == nullptr)
        return;
    const kvl::DatabaseEntry& entry = database->lookup(kvl::idstring("animation_state_machine"), name);
    if (!entry.valid())
        return;
    const kvl::DatabaseEntry copy = entry;
    kvl::Node node;
    database->read_entry_node(copy, node);
    read_state_machines(node);
}

StateMachine* AnimationManager::state_machine(kvl::idstring name) {
    auto found = _state_machines.find(name);
    if (found == _state_machines.end()) {
        load_state_machine_of(name);
        found = _state_machines.find(name);
    }
    return found == _state_machines.end() ? nullptr : found->second.get();
}

AnimatableSet* AnimationManager::animatable_set(kvl::idstring name) {
    auto found = _animatable_sets.find(name);
    if (found == _animatable_sets.end()) {
        load_definition_of(name);
        found = _animatable_sets.find(name);
    }
    return found == _animatable_sets.end() ? nullptr : found->second.get();
}

AnimationSet* AnimationManager::animation_set(kvl::idstring name) {
    auto found = _animation_sets.find(name);
    if (found == _animation_sets.end()) {
        load_definition_of(name);
        found = _animation_sets.find(name);
    }
    return found == _animation_sets.end() ? nullptr : found->second.get();
}

void AnimationManager::release_unused(const std::set<kvl::idstring>& animation_sets_in_use,
                                      const std::set<kvl::idstring>& state_machines_in_use) {
    for (auto it = _state_machines.begin(); it != _state_machines.end();) {
        if (_state_machine_files.count(it->first) && !state_machines_in_use.count(it->first))
            it = _state_machines.erase(it);
        else
            ++it;
    }
    for (auto it = _animation_sets.begin(); it != _animation_sets.end();) {
        if (_definition_files.count(it->first) && !animation_sets_in_use.count(it->first))
            it = _animation_sets.erase(it);
        else
            ++it;
    }
}

std::vector<kvl::idstring> AnimationManager::animatable_set_bones(kvl::idstring name, const kvl::idstring* blend_set) {
    std::vector<kvl::idstring> bones;
    const AnimatableSet* set = animatable_set(name);
    if (set == nullptr)
        return bones;
    const BlendSet* weights = blend_set ? set->blend_set(*blend_set) : nullptr;
    for (int32_t i = 0; i < set->count(); ++i)
        if (weights == nullptr || weights->weight(i) > 0.0f)
            bones.push_back(set->name(i));
    return bones;
}

} // namespace animation
