#include "culling/culling_manager.h"

#include "application/application.h"
#include "context/context.h"
#include "render/render_side.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/renderable_object3d.h"

#include <algorithm>
#include <unordered_set>

using culling_manager::CullableObject;
using culling_manager::CullingSet;
using culling_manager::for_each_channel;
using culling_manager::Group;
using culling_manager::LightBox;

namespace {

// The context's choice; without a context (tools, tests) the freezer's.
bool renderer_threaded_by_context() {
    if (const Context* context = Context::instance())
        return context->_threaded_renderer;
    return kvl::RenderStateObject::threaded_rendering();
}

bool rendering_threaded() {
    if (const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance())
        return environment->threaded();
    return kvl::RenderStateObject::threaded_rendering();
}

bool switching_program() {
    const Application* application = Application::instance();
    return application && application->switching_program();
}

kvl::EventPublisher* publisher_of(kvl::RenderableObject3D* object) { return static_cast<kvl::Renderable*>(object); }

kvl::RenderableObject3D* object_of(kvl::EventPublisher* publisher) {
    return static_cast<kvl::RenderableObject3D*>(static_cast<kvl::Renderable*>(publisher));
}

void remove_first(std::vector<CullableObject>& entries, const kvl::RenderableObject3D* object) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].object != object)
            continue;
        if (i + 1 != entries.size())
            entries[i] = entries.back();
        entries.pop_back();
        return;
    }
}

LightBox box_of(kvl::Light* light) {
    const kvl::Vector3 position = light->position();
    const float range = light->far_range();
    return {light, {{position.x + range, position.y + range, position.z + range},
                    {position.x - range, position.y - range, position.z - range}}};
}

} // namespace

CullingManager::ObjectInterface::ObjectInterface(CullingManager& manager)
    : _queued(renderer_threaded_by_context()), _manager(&manager) {}

void CullingManager::ObjectInterface::issue(const Command& command) {
    if (!_queued || switching_program()) {
        apply(command);
        return;
    }
    if (_commands.empty())
        schedule_render_state(0);
    _commands.push_back(command);
}

void CullingManager::ObjectInterface::apply(const Command& command) {
    switch (command.operation) {
    case ADD_ENTRY:
        _manager->add_entry(command.set, object_of(command.object), command.group, command.mask,
                            command.use_group_bounds, command.lit);
        break;
    case REMOVE_ENTRY:
        _manager->remove_entry(command.set, object_of(command.object), command.mask);
        break;
    case ADD_SHADOW_ENTRY:
        _manager->add_shadow_entry(command.set, object_of(command.object), command.group, command.mask,
                                   command.use_group_bounds);
        break;
    case REMOVE_SHADOW_ENTRY:
        _manager->remove_shadow_entry(command.set, object_of(command.object), command.mask);
        break;
    case ADD_OTHER:
        _manager->add_other(command.set, command.object, command.mask);
        break;
    case REMOVE_OTHER:
        _manager->remove_other(command.set, command.object, command.mask);
        break;
    default:
        break;
    }
}

void CullingManager::ObjectInterface::add_entry(CullingSet* set, kvl::RenderableObject3D* object, Group* group,
                                                uint32_t mask, bool use_group_bounds, bool lit) {
    issue({set, ADD_ENTRY, publisher_of(object), group, mask, use_group_bounds, lit});
}

void CullingManager::ObjectInterface::remove_entry(CullingSet* set, kvl::RenderableObject3D* object, uint32_t mask) {
    issue({set, REMOVE_ENTRY, publisher_of(object), nullptr, mask, false, false});
}

void CullingManager::ObjectInterface::add_shadow_entry(CullingSet* set, kvl::RenderableObject3D* object, Group* group,
                                                       uint32_t mask, bool use_group_bounds) {
    issue({set, ADD_SHADOW_ENTRY, publisher_of(object), group, mask, use_group_bounds, false});
}

void CullingManager::ObjectInterface::remove_shadow_entry(CullingSet* set, kvl::RenderableObject3D* object,
                                                          uint32_t mask) {
    issue({set, REMOVE_SHADOW_ENTRY, publisher_of(object), nullptr, mask, false, false});
}

void CullingManager::ObjectInterface::add_other(CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask) {
    issue({set, ADD_OTHER, publisher, nullptr, mask, false, false});
}

void CullingManager::ObjectInterface::remove_other(CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask) {
    issue({set, REMOVE_OTHER, publisher, nullptr, mask, false, false});
}

void CullingManager::ObjectInterface::freeze(uint32_t) {
    // Taken out first: applying may not queue, but a command list that
    // changes under the loop would be read past its end.
    std::vector<Command> commands;
    commands.swap(_commands);
    for (const Command& command : commands)
        apply(command);
}

void CullingManager::ObjectInterface::drop_commands_of(const Group& group) {
    const auto names_group = [&](const Command& command) {
        if (command.group == &group)
            return true;
        if (group.owner() && command.object == publisher_of(group.owner()))
            return true;
        const auto& visible = group.visible_members();
        const auto& hidden = group.hidden_members();
        return std::find(visible.begin(), visible.end(), command.object) != visible.end() ||
               std::find(hidden.begin(), hidden.end(), command.object) != hidden.end();
    };
    std::erase_if(_commands, names_group);
}

CullingManager::CullingManager()
    : _object_interface(*this), _current_lights(rendering_threaded() ? &_render_lights : &_main_lights) {
    if (kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance())
        freezer->add_to_static_queue(this, 0);
}

CullingManager::~CullingManager() { clear(); }

Group* CullingManager::create_group(kvl::RenderableObject3D* owner, uint32_t mask, bool enable, CullingSet* set,
                                    CullingSet* nested_set) {
    auto* group = new Group(set ? set : &_default_set, nested_set, owner, mask);
    group->set_manager(this);
    if (enable)
        group->set_visible(true, true);
    add_group(group);
    return group;
}

void CullingManager::add_group(Group* group) {
    if (std::find(_groups.begin(), _groups.end(), group) == _groups.end())
        _groups.push_back(group);
}

void CullingManager::wait_for_render_side() const {
    if (_object_interface.queued_mode() && !switching_program())
        drain_render_side();
}

void CullingManager::remove_group(Group* group) {
    const auto found = std::find(_groups.begin(), _groups.end(), group);
    if (found == _groups.end())
        return;
    *found = _groups.back();
    _groups.pop_back();
}

void CullingManager::clear() {
    // The objects that the groups still hold are alive (each group leaves
    // them when it dies): their entries leave them now, or their next event
    // would reach a destroyed entry. Of other objects nothing is known.
    std::unordered_set<const kvl::EventPublisher*> held;
    for (Group* group : _groups) {
        if (group->owner())
            held.insert(publisher_of(group->owner()));
        held.insert(group->visible_members().begin(), group->visible_members().end());
        held.insert(group->hidden_members().begin(), group->hidden_members().end());
        group->set_manager(nullptr);
    }
    _object_interface.drop_all_commands();
    for (const CullingSet::Channel& channel : _default_set.channels())
        for (const auto* entries : {&channel.primary, &channel.shadow_casters})
            for (const CullableObject& entry : *entries)
                if (held.count(publisher_of(entry.object)))
                    publisher_of(entry.object)->remove_subscriber(const_cast<CullableObject*>(&entry));
    CullableObject::set_unsubscribing(false);
    _default_set.clear();
    CullableObject::set_unsubscribing(true);
    _groups.clear();
}

void CullingManager::rebuild_bounds(const kvl::LightSet& dynamic_lights, const kvl::LightSet& static_lights) {
    std::vector<LightBox>& dynamic_boxes = _main_lights.dynamic_boxes;
    dynamic_boxes.clear();
    dynamic_boxes.reserve(dynamic_lights.lights().size());
    for (kvl::Light* light : dynamic_lights.lights()) {
        if (!light || !light->enabled())
            continue;
        const float* colour = light->values().final_color;
        if (colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f)
            continue;
        dynamic_boxes.push_back(box_of(light));
    }

    if (static_lights.version() == _main_lights.static_stamp)
        return;
    std::vector<LightBox>& static_boxes = _main_lights.static_boxes;
    static_boxes.clear();
    for (kvl::Light* light : static_lights.lights())
        if (light && light->enabled())
            static_boxes.push_back(box_of(light));
    _main_lights.static_stamp = static_lights.version();
    // Threaded, the queries read the render copy: the freeze sorts its boxes.
    if (_current_lights == &_main_lights)
        _incremental_pruner.set_lights(static_boxes);
}

void CullingManager::freeze(uint32_t) {
    const bool static_changed = _render_lights.static_stamp != _main_lights.static_stamp;
    _render_lights.dynamic_boxes = _main_lights.dynamic_boxes;
    _render_lights.static_boxes = _main_lights.static_boxes;
    _render_lights.static_stamp = _main_lights.static_stamp;
    if (static_changed && _current_lights == &_render_lights)
        _incremental_pruner.set_lights(_render_lights.static_boxes);
}

CullableObject* CullingManager::find_entry(CullingSet* set, const kvl::RenderableObject3D* object, int32_t list) {
    CullingSet::Channel* channel = set->find_channel(culling_manager::FIRST_CHANNEL);
    if (!channel)
        return nullptr;
    std::vector<CullableObject>& entries = list == SHADOW_CASTER_LIST ? channel->shadow_casters : channel->primary;
    for (CullableObject& entry : entries)
        if (entry.object == object)
            return &entry;
    return nullptr;
}

bool CullingManager::adds_entry(const kvl::RenderableObject3D* object, const Group* group) const {
    return object == group->owner() || object->Renderable::visibility();
}

void CullingManager::add_entry(CullingSet* set, kvl::RenderableObject3D* object, Group* group, uint32_t mask,
                               bool use_group_bounds, bool lit) {
    if (!adds_entry(object, group))
        return;
    const bool nested = group->nested_set() != nullptr;
    for_each_channel(mask, [&](int32_t key) {
        set->channel(key).primary.push_back(CullableObject(object, group, use_group_bounds, lit, nested));
    });
}

void CullingManager::add_shadow_entry(CullingSet* set, kvl::RenderableObject3D* object, Group* group, uint32_t mask,
                                      bool use_group_bounds) {
    if (!adds_entry(object, group))
        return;
    const bool nested = group->nested_set() != nullptr;
    for_each_channel(mask, [&](int32_t key) {
        set->channel(key).shadow_casters.push_back(CullableObject(object, group, use_group_bounds, false, nested));
    });
}

void CullingManager::remove_entry(CullingSet* set, const kvl::RenderableObject3D* object, uint32_t mask) {
    for_each_channel(mask, [&](int32_t key) { remove_first(set->channel(key).primary, object); });
}

void CullingManager::remove_shadow_entry(CullingSet* set, const kvl::RenderableObject3D* object, uint32_t mask) {
    for_each_channel(mask, [&](int32_t key) { remove_first(set->channel(key).shadow_casters, object); });
}

void CullingManager::add_other(CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask) {
    if (!culling_manager::visible_flag(publisher))
        return;
    for_each_channel(mask, [&](int32_t key) { set->channel(key).others.push_back(publisher); });
}

void CullingManager::remove_other(CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask) {
    for_each_channel(mask, [&](int32_t key) {
        std::vector<kvl::EventPublisher*>& others = set->channel(key).others;
        const auto found = std::find(others.begin(), others.end(), publisher);
        if (found == others.end())
            return;
        *found = others.back();
        others.pop_back();
    });
}
