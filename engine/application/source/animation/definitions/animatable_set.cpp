#include "animation/definitions/animatable_set.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_split.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace animatable_set_detail {

const std::vector<int32_t> no_indices;

// The pieces of a text of names separated by blanks, without empty ones.
std::vector<std::string> alias_names(const std::string& text) {
    std::vector<std::string> names;
    if (!text.empty())
        kvl::split_string(names, text, " ", false);
    return names;
}

} // namespace animatable_set_detail

namespace animation {

void AnimatableSet::load(const kvl::Node& node) {
    _name = node.parameter_id(kvl::idstring("name"));
    for (const kvl::Node& child : node.children())
        read_animatable(child);
    if (_alignment == -1)
        kvl::log_err << "[AnimatableSet] Animatable set " << _name << " has no alignment bone." << std::endl;
}

void AnimatableSet::read_animatable(const kvl::Node& child) {
    const int32_t n = count();
    child.require_parameter(kvl::idstring("name"));
    AnimatableEntry entry;
    entry.name = child.parameter_id(kvl::idstring("name"));
    child.get_parameter(kvl::idstring("root"), entry.root);
    const std::string alias = child.parameter(kvl::idstring("alias"));
    bool alignment = false;
    child.get_parameter(kvl::idstring("alignment"), alignment);
    if (alignment)
        _alignment = n;
    _index[entry.name] = n;
    _indices[entry.name].push_back(n);
    for (const std::string& piece : animatable_set_detail::alias_names(alias))
        _indices[kvl::idstring::from_string(piece)].push_back(n);
    _animatables.push_back(entry);
}

const std::vector<int32_t>& AnimatableSet::indices(kvl::idstring name) const {
    const auto found = _indices.find(name);
    return found == _indices.end() ? animatable_set_detail::no_indices : found->second;
}

int32_t AnimatableSet::index(kvl::idstring name) const {
    const std::vector<int32_t>& list = indices(name);
    if (list.empty()) {
        kvl::log_err << "[AnimatableSet] No bone named " << name << " in " << _name << std::endl;
        return -1;
    }
    if (list.size() > 1)
        kvl::log_err << "[AnimatableSet] More than one bone named " << name << " in " << _name << std::endl;
    return list.front();
}

int32_t AnimatableSet::primary_index(kvl::idstring name) const {
    const auto found = _index.find(name);
    return found == _index.end() ? -1 : found->second;
}

BlendSet* AnimatableSet::blend_set(kvl::idstring name) const {
    const auto found = _blend_sets.find(name);
    if (found == _blend_sets.end()) {
        kvl::log_err << "[Map] Could not find " << name << " -- " << "no such blend set" << std::endl;
        return nullptr;
    }
    return found->second;
}

void AnimatableSet::add_blend_set(std::unique_ptr<BlendSet> blend_set) {
    _blend_sets[blend_set->name()] = blend_set.get();
    _owned_blend_sets.push_back(std::move(blend_set));
}

BlendSet::BlendSet(const AnimatableSet& set)
    : _animatable_set(&set), _weights(static_cast<size_t>(set.count()), 0.0f) {}

void BlendSet::load(const kvl::Node& node) {
    _name = node.parameter_id(kvl::idstring("name"));
    const kvl::idstring blend_tag("blend");
    for (const kvl::Node& child : node.children()) {
        if (child.name() != blend_tag) {
            kvl::log_err << "[BlendSet] Unknown tag " << child.name() << " in blendset " << _name << std::endl;
            continue;
        }
        const kvl::idstring name = child.parameter_id(kvl::idstring("name"));
        float weight = 1.0f;
        if (child.has_parameter(kvl::idstring("weight")))
            weight = static_cast<float>(std::atof(child.parameter(kvl::idstring("weight")).c_str()));
        // A weight that is no finite number would reach every pose blended with it.
        if (!std::isfinite(weight)) {
            kvl::log_err << "[BlendSet] Weight " << child.parameter(kvl::idstring("weight")) << " in blendset "
                         << _name << " is not a finite number; the blend is skipped" << std::endl;
            continue;
        }
        for (const std::string& piece : animatable_set_detail::alias_names(child.parameter(kvl::idstring("alias"))))
            for (int32_t index : _animatable_set->indices(kvl::idstring::from_string(piece)))
                _weights[static_cast<size_t>(index)] = weight;
        if (!name.empty()) {
            // A name the set does not have weights nothing.
            const int32_t index = _animatable_set->primary_index(name);
            if (index >= 0)
                _weights[static_cast<size_t>(index)] = weight;
        }
    }
}

} // namespace animation
