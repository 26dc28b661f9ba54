#pragma once
// Animation sets: the animations one kind of character plays, by name, each
// naming its file, an optional blend set and its trigger keys, over one
// animatable set. Reading a set preloads every file it names; an animation
// with its unpacked data is made on first request and freed when the last
// holder lets go.
#include "animation/triggers/trigger_list.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace kvl {
class Node;
class ScriptVector3;
}

namespace animation {

class AnimatableSet;
class Animation;
class AnimationSet;

class AnimationSetEntry {
public:
    AnimationSetEntry(AnimationSet* set, const AnimatableSet* animatable_set) : _set(set), _animatable_set(animatable_set) {}
    AnimationSetEntry(const AnimationSetEntry&) = delete;
    AnimationSetEntry& operator=(const AnimationSetEntry&) = delete;
    // Releases the entry's preload; a live animation outlives it, detached.
    ~AnimationSetEntry();

    void read(const kvl::Node& node);

    AnimationSet* set() const { return _set; }
    const AnimatableSet* animatable_set() const { return _animatable_set; }
    kvl::idstring name() const { return _name; }
    kvl::idstring file() const { return _file; }
    kvl::idstring blend_set() const { return _blend_set; }
    const TriggerList* keys() const { return _keys.get(); }

    // A counted reference to the entry's animation, made when none lives.
    Animation* animation();
    // The animation while one lives, else null; counts nothing.
    Animation* live_animation() const { return _animation; }
    // Called by the animation as it goes.
    void clear_animation() { _animation = nullptr; }

private:
    friend class AnimationSet;

    AnimationSet* _set;
    const AnimatableSet* _animatable_set;
    kvl::idstring _name;
    kvl::idstring _file;
    kvl::idstring _blend_set;
    std::unique_ptr<TriggerList> _keys;
    Animation* _animation = nullptr;
    // Whether the cache holds a preload of _file for this entry.
    bool _preloaded = false;
};

class AnimationSet : public kvl::ScriptReference<AnimationSet> {
public:
    static constexpr uint32_t TYPE_ID = 0xE1D2D9F9;
    static constexpr const char* TYPE_NAME = "AnimationSet";
    static void register_script_methods(kvl::script::ClassBinding<AnimationSet>& binding);

    explicit AnimationSet(const AnimatableSet* animatable_set) : _animatable_set(animatable_set) {}
    ~AnimationSet() override;

    // Reads "name" and "animatable_set" (looked up through the animation
    // manager), then the children.
    void read(const kvl::Node& node);
    // "anim" children become entries, "subset" children are read into this
    // set; other children are skipped.
    void read_children(const kvl::Node& node);

    kvl::idstring name() const { return _name; }
    const AnimatableSet* animatable_set() const { return _animatable_set; }
    const std::map<kvl::idstring, std::unique_ptr<AnimationSetEntry>>& animations() const { return _animations; }

    bool has_animation(kvl::idstring name) const { return _animations.count(name) != 0; }
    // A counted reference to the animation of a name the set holds; null for
    // another name.
    Animation* animation(kvl::idstring name);
    // For states made at run time: a new entry whose file is its name, or,
    // for a name held with a live animation, its file read again.
    void add_animation(kvl::idstring name, kvl::idstring blend_set);

private:
    void read_children_guarded(const kvl::Node& node, std::set<std::string>& open_subsets);
    void read_subset(const std::string& file, std::set<std::string>& open_subsets);

    kvl::idstring _name;
    const AnimatableSet* _animatable_set;
    std::map<kvl::idstring, std::unique_ptr<AnimationSetEntry>> _animations;
};

} // namespace animation
