#pragma once
// Animatable sets: the named bones of one kind of character, in the order
// that indexes every pose, track and weight table; and blend sets, the
// per-bone weights that limit an animation to part of the skeleton.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvl {
class Node;
}

namespace animation {

class AnimatableSet;

class BlendSet {
public:
    explicit BlendSet(const AnimatableSet& set);

    // Reads a "blend_set" element: its "blend" children weight bones by name
    // and by alias; bones no child reaches keep 0.
    void load(const kvl::Node& node);

    kvl::idstring name() const { return _name; }
    const AnimatableSet& animatable_set() const { return *_animatable_set; }
    float weight(int32_t index) const { return _weights[static_cast<size_t>(index)]; }
    const std::vector<float>& weights() const { return _weights; }

private:
    kvl::idstring _name;
    const AnimatableSet* _animatable_set;
    std::vector<float> _weights;
};

class AnimatableSet {
public:
    struct AnimatableEntry {
        kvl::idstring name;
        bool root = false;
    };

    AnimatableSet() = default;
    AnimatableSet(const AnimatableSet&) = delete;
    AnimatableSet& operator=(const AnimatableSet&) = delete;

    // Reads an "animatable_set" element: every child is one bone, in order.
    void load(const kvl::Node& node);
    void read_animatable(const kvl::Node& child);

    kvl::idstring name() const { return _name; }
    int32_t count() const { return static_cast<int32_t>(_animatables.size()); }
    const std::vector<AnimatableEntry>& animatables() const { return _animatables; }
    kvl::idstring name(int32_t index) const { return _animatables[static_cast<size_t>(index)].name; }
    bool root(int32_t index) const { return _animatables[static_cast<size_t>(index)].root; }
    int32_t alignment() const { return _alignment; }

    // The bones carrying the name or alias, in definition order; none for an
    // unknown name.
    const std::vector<int32_t>& indices(kvl::idstring name) const;
    // The first of indices(name), logging when there is not exactly one;
    // -1 for an unknown name, which callers skip.
    int32_t index(kvl::idstring name) const;
    // The primary-name index that blend sets weight (a later bone of the same
    // name wins), or -1.
    int32_t primary_index(kvl::idstring name) const;

    // The blend set of that name, or null after its "[Map] Could not find" line.
    BlendSet* blend_set(kvl::idstring name) const;
    // Files a blend set read for this set under its name. A replaced one is
    // kept until the set goes: animations made before may still weight by it.
    void add_blend_set(std::unique_ptr<BlendSet> blend_set);

private:
    kvl::idstring _name;
    std::map<kvl::idstring, int32_t> _index;
    std::map<kvl::idstring, std::vector<int32_t>> _indices;
    std::vector<AnimatableEntry> _animatables;
    int32_t _alignment = -1;
    std::map<kvl::idstring, BlendSet*> _blend_sets;
    // Every blend set ever filed, current and replaced: the set owns them.
    std::vector<std::unique_ptr<BlendSet>> _owned_blend_sets;
};

} // namespace animation
