#include "animation/triggers/trigger_definition.h"

#include "animation/triggers/trigger.h"
#include "animation/triggers/trigger_accessors.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace trigger_definition_detail {

using kvl::idstring;

struct Keys {
    idstring name{"name"}, interval{"interval"}, at{"at"}, trigger{"trigger"}, mix{"mix"}, always{"always"},
        strongest{"strongest"}, object{"object"}, value{"value"}, callback{"callback"}, class_name{"class_name"},
        decal{"decal"}, physic_effect{"physic_effect"}, sound{"sound"}, source{"source"}, parameter{"parameter"},
        force_modifier{"force_modifier"}, forbid_modifier{"forbid_modifier"}, allow_modifier{"allow_modifier"},
        set_global{"set_global"}, set_global_soft{"set_global_soft"}, rate{"rate"}, test{"test"},
        set_extension{"set_extension"}, extension_key{"extension_key"}, extension_value{"extension_value"},
        slot_mask{"slot_mask"}, unblock_group{"unblock_group"}, for_state{"for_state"},
        clear_unblocks_for{"clear_unblocks_for"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

struct KindName {
    const char* text;
    int32_t kind;
};

constexpr KindName kind_names[] = {{"enter", animation::TriggerDefinition::ENTER},
                                   {"exit", animation::TriggerDefinition::EXIT},
                                   {"loop", animation::TriggerDefinition::LOOP},
                                   {"enter_strongest", animation::TriggerDefinition::ENTER_STRONGEST},
                                   {"exit_strongest", animation::TriggerDefinition::EXIT_STRONGEST},
                                   {"full_blend", animation::TriggerDefinition::FULL_BLEND},
                                   {"trigger", animation::TriggerDefinition::TRIGGER}};

// A callback parameter: a number when a stream reads one from its start,
// else the text.
kvl::Variant param_value(const std::string& text) {
    std::istringstream stream(text);
    float number = 0.0f;
    if (stream >> number)
        return kvl::Variant(number);
    return kvl::Variant(text);
}

std::vector<idstring> split_group(const std::string& text) {
    std::vector<idstring> path;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('/', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            path.push_back(idstring::from_string(piece));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return path;
}

void read_id(const kvl::Node& node, idstring attribute, idstring& out) {
    if (node.has_parameter(attribute))
        out = node.parameter_id(attribute);
}

} // namespace trigger_definition_detail

namespace animation {

void TriggerDefinition::load(const kvl::Node& node, const StateParseContext& context) {
    using namespace trigger_definition_detail;
    const Keys& k = keys();
    if (node.has_parameter(k.name))
        _name = node.parameter(k.name);
    if (node.has_parameter(k.interval)) {
        _at_kind = INTERVAL;
        _interval = static_cast<float>(std::atof(node.parameter(k.interval).c_str()));
    } else {
        const std::string at = node.has_parameter(k.at) ? node.parameter(k.at) : std::string();
        const char first = at.empty() ? '\0' : at[0];
        bool known = false;
        for (const KindName& kind : kind_names)
            if (at == kind.text) {
                _at_kind = kind.kind;
                known = true;
            }
        if (known && _at_kind == TRIGGER) {
            if (!node.has_parameter(k.trigger))
                kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                                         "If anim_trigger is used as the trigger the 'trigger' parameter must also "
                                         "be present to name the animation trigger.");
            _trigger = node.parameter_id(k.trigger);
        } else if (!known && ((first >= '0' && first <= '9') || first == '.')) {
            _at_kind = TIME;
            read_scaled_time(node, k.at, context, _time);
        } else if (!known) {
            kvl::log_err << "[Animation] Error in xml at=" << at << std::endl;
            _at_kind = ENTER;
        }
    }
    if (node.has_parameter(k.mix)) {
        const idstring names[] = {k.always, k.strongest, idstring()};
        const int32_t values[] = {ALWAYS, STRONGEST};
        node.get_enum_parameter(_mix, k.mix, names, values);
    }

    TriggerAction& a = _action;
    read_id(node, k.name, a.name);
    read_id(node, k.object, a.object);
    read_constant_number(node, k.value, context.constants, a.value);
    if (node.has_parameter(k.callback)) {
        a.callback = node.parameter_id(k.callback);
        read_id(node, k.class_name, a.class_name);
        for (int i = 1;; ++i) {
            const idstring param = idstring::from_string("param" + std::to_string(i));
            if (!node.has_parameter(param))
                break;
            a.params.push_back(param_value(node.parameter(param)));
        }
    }
    read_id(node, k.decal, a.decal);
    read_id(node, k.physic_effect, a.physic_effect);
    read_id(node, k.sound, a.sound);
    read_id(node, k.source, a.source);
    read_id(node, k.parameter, a.parameter);
    read_id(node, k.force_modifier, a.force_modifier);
    read_id(node, k.forbid_modifier, a.forbid_modifier);
    read_id(node, k.allow_modifier, a.allow_modifier);
    read_id(node, k.set_global, a.set_global);
    read_id(node, k.set_global_soft, a.set_global_soft);
    read_constant_number(node, k.rate, context.constants, a.rate);
    bool test = false;
    if (node.get_parameter(k.test, test))
        a.test = test;
    read_id(node, k.set_extension, a.set_extension);
    read_id(node, k.extension_key, a.extension_key);
    if (node.has_parameter(k.extension_value))
        a.extension_value = node.parameter(k.extension_value);
    if (node.has_parameter(k.slot_mask)) {
        std::istringstream slots(node.parameter(k.slot_mask));
        SlotMask mask;
        int slot = 0;
        while (slots >> slot)
            mask.set(slot);
        if (mask.not_empty())
            a.slot_mask = mask;
    }
    if (node.has_parameter(k.unblock_group))
        a.unblock_group = split_group(node.parameter(k.unblock_group));
    read_id(node, k.for_state, a.for_state);
    read_id(node, k.clear_unblocks_for, a.clear_unblocks_for);
}

void TriggerDefinition::fire_window(float from, float to, Trigger* target, bool strongest,
                                    const AnimationTriggerAccessor* accessor) const {
    if (!passes(strongest))
        return;
    switch (_at_kind) {
    case TIME:
        if (from <= _time && _time < to)
            target->fire(_action);
        break;
    case TRIGGER: {
        // Every trigger of the name in the window fires: a fast cycle or a
        // long frame may hold several.
        float at = 0.0f;
        if (accessor == nullptr || _trigger.empty())
            break;
        for (float start = from; accessor->find_trigger(_trigger.c_str(), start, to, at) && at >= start;
             start = std::nextafter(at, std::numeric_limits<float>::infinity()))
            target->fire(_action);
        break;
    }
    case INTERVAL: {
        // An interval of 0 or less, or ends that are not finite, would never
        // leave the loop: such a key fires nothing.
        if (from == to || !(_interval > 0.0f) || !std::isfinite(from) || !std::isfinite(to) ||
            !std::isfinite(_interval))
            return;
        double k = std::trunc(static_cast<double>(from) / _interval + 0.5) - 1.0;
        for (;; k += 1.0) {
            const float e = static_cast<float>(k * _interval);
            if (from <= e && e < to)
                target->fire(_action);
            if (to <= e)
                break;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace animation
