#include "animation/definitions/animation_set.h"

#include "animation/data/animation_cache.h"
#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_manager.h"
#include "animation/definitions/definition_reading.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

namespace animation_set_detail {

const char* const source = "engine/application/source/animation/animationset";

bool names_xml_file(const std::string& file) {
    return file.size() >= 4 && file.compare(file.size() - 4, 4, ".xml") == 0;
}

} // namespace animation_set_detail

namespace animation {

AnimationSetEntry::~AnimationSetEntry() {
    // Whoever still holds the animation keeps it; it no longer reaches back here.
    if (_animation)
        _animation->detach_entry();
    if (_preloaded)
        if (AnimationCache* cache = kvl::Singleton<AnimationCache>::instance())
            cache->release(_file);
}

void AnimationSetEntry::read(const kvl::Node& node) {
    _name = node.parameter_id(kvl::idstring("name"));
    _file = node.parameter_id(kvl::idstring("file"));
    _blend_set = node.parameter_id(kvl::idstring("blend_set"));
    const kvl::idstring keys_tag("keys");
    for (const kvl::Node& child : node.children())
        if (child.name() == keys_tag)
            _keys = std::make_unique<TriggerList>(child);
}

Animation* AnimationSetEntry::animation() {
    if (_animation == nullptr)
        _animation = new Animation(*this);
    _animation->add_reference();
    return _animation;
}

AnimationSet::~AnimationSet() { _animations.clear(); }

void AnimationSet::read(const kvl::Node& node) {
    _name = node.parameter_id(kvl::idstring("name"));
    _animatable_set = AnimationManager::instance()->animatable_set(node.parameter_id(kvl::idstring("animatable_set")));
    read_children(node);
}

void AnimationSet::read_children(const kvl::Node& node) {
    std::set<std::string> open_subsets;
    read_children_guarded(node, open_subsets);
}

void AnimationSet::read_children_guarded(const kvl::Node& node, std::set<std::string>& open_subsets) {
    const kvl::idstring anim_tag("anim"), subset_tag("subset");
    for (const kvl::Node& child : node.children()) {
        if (child.name() == anim_tag) {
            auto entry = std::make_unique<AnimationSetEntry>(this, _animatable_set);
            entry->read(child);
            AnimationCache::instance()->preload(entry->file());
            entry->_preloaded = true;
            if (_animations.count(entry->name()) != 0)
                kvl::throw_check_failure(animation_set_detail::source, 610,
                                         "_animations.find(a->name()) == _animations.end()",
                                         "duplicate child names: " + entry->name().to_string());
            const kvl::idstring name = entry->name();
            _animations[name] = std::move(entry);
        } else if (child.name() == subset_tag) {
            read_subset(child.parameter(kvl::idstring("file")), open_subsets);
        }
    }
}

void AnimationSet::read_subset(const std::string& file, std::set<std::string>& open_subsets) {
    // Subsets that include each other would be read for ever.
    if (!open_subsets.insert(file).second)
        kvl::throw_check_failure(animation_set_detail::source, __LINE__, "!reading(subset)",
                                 "Animation subset " + file + " includes itself");
    kvl::Node node;
    if (animation_set_detail::names_xml_file(file)) {
        read_definition_node(file, node);
    } else {
        kvl::MainDatabase* database = kvl::MainDatabase::instance();
        const kvl::DatabaseEntry* entry =
            database ? &database->lookup(kvl::idstring("animation_subset"), kvl::idstring::from_string(file)) : nullptr;
        if (entry == nullptr || !entry->valid())
            kvl::throw_check_failure(animation_set_detail::source, 631, "e.valid()",
                                     "Animation susbset " + file + " not found in database");
        database->read_entry_node(*entry, node);
    }
    read_children_guarded(node, open_subsets);
    open_subsets.erase(file);
}

Animation* AnimationSet::animation(kvl::idstring name) {
    const auto found = _animations.find(name);
    return found == _animations.end() ? nullptr : found->second->animation();
}

void AnimationSet::add_animation(kvl::idstring name, kvl::idstring blend_set) {
    const auto found = _animations.find(name);
    if (found != _animations.end()) {
        Animation* live = found->second->live_animation();
        if (live) {
            AnimationCache::instance()->read_packed_again(found->second->file());
            live->bind_tracks();
        }
        return;
    }
    auto entry = std::make_unique<AnimationSetEntry>(this, _animatable_set);
    entry->_name = name;
    entry->_file = name;
    entry->_blend_set = blend_set;
    AnimationCache::instance()->preload(name);
    entry->_preloaded = true;
    _animations[name] = std::move(entry);
}

} // namespace animation
