#include "animation/statemachine/transition_table.h"

#include "animation/statemachine/state.h"

#include "korvelx/utility/maths/shared_random.h"

namespace animation {

const TransitionData* TransitionTable::find_target(kvl::idstring name) const {
    for (const TransitionTable* table = this; table != nullptr; table = table->_template)
        for (const Target& target : table->_targets)
            if (target.first == name)
                return &target.second;
    return nullptr;
}

const float* TransitionTable::find_source(kvl::idstring name) const {
    for (const TransitionTable* table = this; table != nullptr; table = table->_template)
        for (const Source& source : table->_sources)
            if (source.first == name)
                return &source.second;
    return nullptr;
}

const TransitionData& TransitionTable::transition_to(const State* target) const {
    if (target == nullptr)
        return _default;
    if (const TransitionData* named = find_target(target->name()))
        return *named;
    return _to_groups.get(target->group());
}

bool TransitionTable::is_blocked(const State* target) const {
    if (target == nullptr)
        return _default.blocked;
    // A blocked group wins over an unblocked name inside it.
    if (_to_groups.get(target->group()).blocked)
        return true;
    if (const TransitionData* named = find_target(target->name()))
        return named->blocked;
    return _default.blocked;
}

const RedirectData& TransitionTable::redirect_for(kvl::idstring target) const {
    static const RedirectData unset;
    const TransitionData* named = find_target(target);
    if (named == nullptr || named->redirects.empty())
        return unset;
    const size_t count = named->redirects.size();
    if (count == 1)
        return named->redirects.front();
    const uint64_t state = kvl::next_random_state();
    return named->redirects[static_cast<size_t>((state * count) >> 32)];
}

float TransitionTable::blend_from(const State* previous) const {
    if (previous == nullptr)
        return _default_blend;
    if (const float* named = find_source(previous->name()))
        return *named;
    return _from_groups.get(previous->group());
}

std::vector<kvl::idstring> TransitionTable::target_names() const {
    std::vector<kvl::idstring> names;
    for (const TransitionTable* table = this; table != nullptr; table = table->_template)
        for (const Target& target : table->_targets)
            names.push_back(target.first);
    return names;
}

void TransitionTable::copy_template(const TransitionTable& template_table) {
    _template = &template_table;
    _to_groups = template_table._to_groups;
    _from_groups = template_table._from_groups;
    _default = template_table._default;
    _default_blend = template_table._default_blend;
}

namespace transition_table_detail {

void substitute_redirects(std::vector<RedirectData>& redirects, const TokenMap& tokens) {
    for (RedirectData& redirect : redirects) {
        redirect.redirect = substitute_name(redirect.redirect, tokens);
        for (BeatRedirect& beat : redirect.beat_redirects) {
            beat.on = substitute_name(beat.on, tokens);
            beat.redirect = substitute_name(beat.redirect, tokens);
        }
    }
}

// Appends entry under its substituted name, or overwrites the entry of that name.
template <class T>
void put_substituted(std::vector<std::pair<kvl::idstring, T>>& list, kvl::idstring name, const T& value) {
    for (auto& existing : list)
        if (existing.first == name) {
            existing.second = value;
            return;
        }
    list.emplace_back(name, value);
}

} // namespace transition_table_detail

void TransitionTable::substitute_tokens(const TokenMap& tokens) {
    using transition_table_detail::put_substituted;
    using transition_table_detail::substitute_redirects;
    std::vector<const TransitionTable*> chain;
    for (const TransitionTable* table = this; table != nullptr; table = table->_template)
        chain.push_back(table);
    // The farthest template first, so nearer definitions overwrite it.
    std::vector<Target> targets;
    std::vector<Source> sources;
    for (auto table = chain.rbegin(); table != chain.rend(); ++table) {
        for (const Target& target : (*table)->_targets) {
            TransitionData data = target.second;
            substitute_redirects(data.redirects, tokens);
            put_substituted(targets, substitute_name(target.first, tokens), data);
        }
        for (const Source& source : (*table)->_sources)
            put_substituted(sources, substitute_name(source.first, tokens), source.second);
    }
    _targets = std::move(targets);
    _sources = std::move(sources);
    substitute_redirects(_default.redirects, tokens);
    _template = nullptr;
}

size_t TransitionTable::target_entry(kvl::idstring name) {
    for (size_t i = 0; i < _targets.size(); ++i)
        if (_targets[i].first == name)
            return i;
    const TransitionData* inherited = _template ? _template->find_target(name) : nullptr;
    _targets.emplace_back(name, inherited ? *inherited : TransitionData());
    return _targets.size() - 1;
}

size_t TransitionTable::source_entry(kvl::idstring name) {
    for (size_t i = 0; i < _sources.size(); ++i)
        if (_sources[i].first == name)
            return i;
    const float* inherited = _template ? _template->find_source(name) : nullptr;
    _sources.emplace_back(name, inherited ? *inherited : 0.0f);
    return _sources.size() - 1;
}

} // namespace animation
