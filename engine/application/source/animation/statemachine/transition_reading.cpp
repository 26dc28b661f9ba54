// The transition elements of a "state" element.
#include "animation/statemachine/transition_table.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <optional>

namespace transition_reading_detail {

using animation::RedirectData;
using animation::StateParseContext;
using animation::TransitionData;

struct Keys {
    kvl::idstring name{"name"}, time{"time"}, ready{"ready"}, ready_end{"ready_end"}, blend_out{"blend_out"},
        blend{"blend"}, time_trigger{"time_trigger"}, ready_trigger{"ready_trigger"},
        ready_end_trigger{"ready_end_trigger"}, beat{"beat"}, redirect{"redirect"}, on{"on"},
        beat_redirect{"beat_redirect"}, trigger{"trigger"}, exit{"exit"}, ignore{"ignore"}, wait{"wait"},
        sync{"sync"}, default_tag{"default"}, to{"to"}, to_group{"to_group"}, from{"from"}, from_group{"from_group"},
        block{"block"}, unblock{"unblock"}, block_group{"block_group"}, unblock_group{"unblock_group"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

// One timed value as an element gives it: absent, a number, or a trigger.
struct TimedValue {
    std::optional<float> value;
    std::optional<kvl::idstring> trigger;
    bool at_exit = false;

    void read(const kvl::Node& node, kvl::idstring attribute, kvl::idstring trigger_attribute,
              const StateParseContext& context, bool exit_allowed) {
        if (!node.has_parameter(attribute))
            return;
        const kvl::idstring text = node.parameter_id(attribute);
        if (text == keys().trigger) {
            value = 0.0f;
            if (node.has_parameter(trigger_attribute))
                trigger = node.parameter_id(trigger_attribute);
        } else if (exit_allowed && text == keys().exit) {
            value = 0.0f;
            at_exit = true;
        } else {
            float read = 0.0f;
            if (animation::read_scaled_time(node, attribute, context, read))
                value = read;
        }
    }

    void apply(float& field, kvl::idstring* trigger_field, bool* at_exit_field) const {
        if (value)
            field = *value;
        if (trigger && trigger_field)
            *trigger_field = *trigger;
        if (at_exit && at_exit_field)
            *at_exit_field = true;
    }
};

// What one element says about a record, read once and stored into every
// record it applies to.
struct Timing {
    TimedValue time, ready, ready_end;
    std::optional<float> blend_out;

    Timing(const kvl::Node& node, const StateParseContext& context, bool exit_allowed) {
        const Keys& k = keys();
        time.read(node, k.time, k.time_trigger, context, exit_allowed);
        ready.read(node, k.ready, k.ready_trigger, context, false);
        ready_end.read(node, k.ready_end, k.ready_end_trigger, context, false);
        float value = 0.0f;
        if (animation::read_scaled_time(node, k.blend_out, context, value))
            blend_out = value;
    }

    void apply(TransitionData& record) const {
        time.apply(record.time, &record.time_trigger, &record.time_at_exit);
        ready.apply(record.ready, &record.ready_trigger, nullptr);
        ready_end.apply(record.ready_end, &record.ready_end_trigger, nullptr);
        if (blend_out)
            record.blend_out = *blend_out;
    }
};

kvl::idstring redirect_name(const kvl::Node& node, kvl::idstring attribute) {
    const kvl::idstring name = node.parameter_id(attribute);
    return node.has_parameter(attribute) && name.empty() ? animation::empty_redirect_name() : name;
}

RedirectData read_redirect(const kvl::Node& node) {
    const Keys& k = keys();
    RedirectData redirect;
    const kvl::idstring beat = node.parameter_id(k.beat);
    if (!node.has_parameter(k.beat) || beat == k.ignore) {
        redirect.sync_type = animation::SYNC_IGNORE_BEAT;
    } else if (beat == k.wait) {
        redirect.sync_type = animation::SYNC_WAIT_BEAT;
    } else if (beat == k.sync) {
        redirect.sync_type = animation::SYNC_SYNC_TARGET;
    } else {
        // One line: the element's text without its closing line end.
        std::string text = node.to_xml();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        kvl::log_err << "Unknown beat sync type " << beat << " in " << text << std::endl;
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unknown beat sync type");
    }
    redirect.redirect = redirect_name(node, k.redirect);
    if (redirect.sync_type == animation::SYNC_IGNORE_BEAT)
        return redirect;
    for (const kvl::Node& child : node.children()) {
        if (child.name() != k.beat_redirect)
            continue;
        if (!(child.has_parameter(k.on) && child.has_parameter(k.redirect)))
            kvl::throw_check_failure(
                KVL_SOURCE_PATH, __LINE__, "node.has_parameter(ID(on)) && node.has_parameter(ID(redirect))",
                "[AnimationStateMachine] A beat redirect node must have both 'on' and 'redirect' parameters.");
        redirect.beat_redirects.push_back({child.parameter_id(k.on), redirect_name(child, k.redirect)});
    }
    if (redirect.beat_redirects.empty())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "!redirect.beat_redirects.empty()",
                                 "[AnimationStateMachine] Beat syncronization selected but no beat_redirect sub "
                                 "nodes were specified.");
    return redirect;
}

std::vector<kvl::idstring> group_path(const kvl::Node& node) {
    return animation::name_path(node.parameter_id(keys().name));
}

} // namespace transition_reading_detail

namespace animation {

bool TransitionTable::read_element(const kvl::Node& node, StateParseContext& context) {
    const transition_reading_detail::Keys& k = transition_reading_detail::keys();
    const kvl::idstring tag = node.name();
    if (tag == k.default_tag)
        read_default(node, context);
    else if (tag == k.to)
        read_to(node, context, false);
    else if (tag == k.to_group)
        read_to(node, context, true);
    else if (tag == k.block || tag == k.unblock)
        read_block(node, tag == k.block);
    else if (tag == k.block_group || tag == k.unblock_group)
        read_block_group(node, tag == k.block_group);
    else if (tag == k.from)
        read_from(node, context);
    else if (tag == k.from_group)
        read_from_group(node, context);
    else
        return false;
    return true;
}

void TransitionTable::read_default(const kvl::Node& node, const StateParseContext& context) {
    transition_reading_detail::Timing(node, context, false).apply(_default);
    read_scaled_time(node, transition_reading_detail::keys().blend, context, _default_blend);
    // Groups made later start from the complete default.
    if (!_from_groups.has_children())
        _from_groups.set({}, _default_blend);
    if (!_to_groups.has_children())
        _to_groups.set({}, _default);
}

void TransitionTable::read_to(const kvl::Node& node, StateParseContext& context, bool group) {
    const kvl::idstring name = node.parameter_id(transition_reading_detail::keys().name);
    TransitionData* record = nullptr;
    if (group) {
        const std::vector<kvl::idstring> path = transition_reading_detail::group_path(node);
        // Setting an existing node again still fails when deeper groups hang below it.
        record = _to_groups.has(path) ? &_to_groups.set(path, TransitionData(_to_groups.get(path)))
                                      : &_to_groups.set(path, _default);
        if (context.groups_seen.insert(name).second)
            record->redirects.clear();
    } else {
        const size_t index = target_entry(name);
        if (context.targets_seen.insert(name).second)
            _targets[index].second.redirects.clear();
    }
    RedirectData redirect = transition_reading_detail::read_redirect(node);
    const transition_reading_detail::Timing timing(node, context, true);
    // A redirect target shares the timing (its entry may move the list, so
    // entries are found again after it is made).
    if (!group && !redirect.redirect.empty() && redirect.redirect != empty_redirect_name())
        timing.apply(_targets[target_entry(redirect.redirect)].second);
    if (!group)
        record = &_targets[target_entry(name)].second;
    record->redirects.push_back(std::move(redirect));
    timing.apply(*record);
}

void TransitionTable::read_block(const kvl::Node& node, bool blocked) {
    _targets[target_entry(node.parameter_id(transition_reading_detail::keys().name))].second.blocked = blocked;
}

void TransitionTable::read_block_group(const kvl::Node& node, bool blocked) {
    const std::vector<kvl::idstring> path = transition_reading_detail::group_path(node);
    TransitionData record = _to_groups.get(path);
    record.blocked = blocked;
    _to_groups.set(path, record);
}

void TransitionTable::read_from(const kvl::Node& node, const StateParseContext& context) {
    const size_t index = source_entry(node.parameter_id(transition_reading_detail::keys().name));
    read_scaled_time(node, transition_reading_detail::keys().blend, context, _sources[index].second);
}

void TransitionTable::read_from_group(const kvl::Node& node, const StateParseContext& context) {
    const std::vector<kvl::idstring> path = transition_reading_detail::group_path(node);
    float& blend = _from_groups.has(path) ? _from_groups.set(path, float(_from_groups.get(path)))
                                          : _from_groups.set(path, _default_blend);
    read_scaled_time(node, transition_reading_detail::keys().blend, context, blend);
}

} // namespace animation
