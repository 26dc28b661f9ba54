#include "physics/physiceffects/effect_manager.h"

#include "application/application.h"
#include "physics/bodies/body.h"
#include "physics/physiceffects/water_actions.h"
#include "render/render_interface.h"
#include "world/unit.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/files/list_directory.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include "lauxlib.h"

#include <algorithm>
#include <cmath>

namespace PhysicsEffects {

const char* const EffectManager::VARIABLE_NAMES[NUM_VARIABLES] = {
    "unit",   "unit_up",   "unit_forward",   "unit_right",   "source", "source_up", "source_forward", "source_right",
    "target", "target_up", "target_forward", "target_right", "param1", "param2",    "param3",         "param4",
    "param5", "t",         "velocity",       "mass",         "volume", "area"};

namespace manager_detail {

// Clears the XML layer's rethrow flag for one file and restores it after,
// on every way out: a malformed file reads as an empty document.
class QuietXml {
public:
    QuietXml() : _previous(kvl::rethrow_xml_errors()) { kvl::set_rethrow_xml_errors(false); }
    ~QuietXml() { kvl::set_rethrow_xml_errors(_previous); }
    QuietXml(const QuietXml&) = delete;
    QuietXml& operator=(const QuietXml&) = delete;

private:
    bool _previous;
};

bool ends_with(const std::string& text, const char* suffix) {
    const std::string end(suffix);
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The XML documents of a folder as ".xml" names: its text files and the
// compiled twins of files that exist only compiled, each base name once,
// in byte order.
std::vector<std::string> xml_documents(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : kvl::list_directory(folder))
        if (ends_with(name, ".xml"))
            names.push_back(name);
    for (const std::string& name : kvl::list_directory(kvl::inplace::compiled_path(folder, 0)))
        if (ends_with(name, ".xmb"))
            names.push_back(name.substr(0, name.size() - 4) + ".xml");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace manager_detail

EffectManager::EffectManager(World* world) : _world(world) {
    for (const char* name : VARIABLE_NAMES)
        _variable_slots.push_back(_environment.add_variable(name, kvl::Vector3()));
}

EffectManager::~EffectManager() {
    unload_definitions();
    _water_contacts.reset();
}

WaterContacts& EffectManager::water_contacts() {
    if (!_water_contacts)
        _water_contacts = std::make_unique<WaterContacts>();
    return *_water_contacts;
}

void EffectManager::compile(const std::string& text, Expression& program) {
    // A name that is neither a variable nor a function adds nothing: the
    // text still compiles.
    _environment.compile(text, "", 0, program);
}

void EffectManager::set_variable(int32_t index, const kvl::Vector3& value) {
    if (index < 0 || index >= NUM_VARIABLES)
        return;
    _environment.set_variable(_variable_slots[static_cast<size_t>(index)], value);
}

void EffectManager::load_definitions(const std::string& directory) {
    if (directory.empty())
        return;
    std::string folder = directory;
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    std::vector<std::string> entries{""};
    if (kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance()) {
        std::vector<std::string> folders;
        files->list(folders, folder, true);
        // The disk lists folders in no fixed order: every run reads them alike.
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        for (const std::string& name : folders)
            entries.push_back(name + "\\");
    }
    for (const std::string& entry : entries)
        for (const std::string& name : manager_detail::xml_documents(folder + entry))
            if (name.size() >= 2 && name[0] == 'p' && name[1] == '_')
                parse_definition(folder + entry + name);
}

void EffectManager::parse_definition(const std::string& path) {
    manager_detail::QuietXml quiet;
    // Actions and shapes are seen only by the effects after them in their file.
    _action_names.clear();
    _shape_names.clear();
    kvl::XMLDocument document;
    if (!document.parse_from_file(path, 0))
        return;
    static const kvl::idstring force("force"), push("push"), accelerate("accelerate"),
        rot_accelerate("rot_accelerate"), water("water"), damp("damp"), sphere("sphere"), cone("cone"),
        bounding_volume("bounding_volume"), water_shape("water_shape"), cylinder("cylinder"), effect_tag("effect");
    for (const kvl::XMLNode* child : document.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT)
            continue;
        const kvl::idstring tag = child->name();
        if (tag == force || tag == push || tag == accelerate || tag == rot_accelerate || tag == water || tag == damp) {
            std::unique_ptr<Action> action = make_action(*child, *this);
            if (!action)
                continue;
            if (_action_names.count(action->name))
                kvl::log_wrn << "[PhysicEffect] Duplicate action name in " << path << ": " << action->name
                             << std::endl;
            _action_names[action->name] = action.get();
            _actions.push_back(std::move(action));
        } else if (tag == sphere || tag == cone || tag == bounding_volume || tag == water_shape || tag == cylinder) {
            std::unique_ptr<Shape> shape = make_shape(*child, *this);
            if (!shape)
                continue;
            if (_shape_names.count(shape->name))
                kvl::log_wrn << "[PhysicEffect] Duplicate shape name in " << path << ": " << shape->name
                             << std::endl;
            _shape_names[shape->name] = shape.get();
            _shapes.push_back(std::move(shape));
        } else if (tag == effect_tag) {
            std::unique_ptr<Effect> effect = make_effect(*child, *this);
            if (!effect)
                continue;
            if (_effect_names.count(effect->name))
                kvl::log_err << "[PhysicEffect] Duplicate effect name " << effect->name << std::endl;
            _effect_names[effect->name] = effect.get();
            _effects.push_back(std::move(effect));
            _effect_indices[_effects.back()->name] = static_cast<int32_t>(_effects.size()) - 1;
        } else {
            kvl::log_err << "[PhysicEffectManager] Unknown tag " << tag << std::endl;
        }
    }
}

void EffectManager::unload_definitions() {
    stop_all();
    // The contacts name the water actions about to go.
    if (_water_contacts)
        _water_contacts->clear();
    _effects.clear();
    _shapes.clear();
    _actions.clear();
    _action_names.clear();
    _shape_names.clear();
    _effect_names.clear();
    _effect_indices.clear();
}

Action* EffectManager::find_action(kvl::idstring name) const {
    const auto found = _action_names.find(name);
    return found == _action_names.end() ? nullptr : found->second;
}

Shape* EffectManager::find_shape(kvl::idstring name, bool log) const {
    const auto found = _shape_names.find(name);
    if (found != _shape_names.end())
        return found->second;
    if (log)
        kvl::log_err << "[PhysicEffectManager] Cannot find shape " << name << std::endl;
    return nullptr;
}

Effect* EffectManager::find_effect(kvl::idstring name, bool log) const {
    const auto found = _effect_names.find(name);
    if (found != _effect_names.end())
        return found->second;
    if (log)
        kvl::log_err << "[PhysicEffectManager] Cannot find effect " << name << std::endl;
    return nullptr;
}

int32_t EffectManager::effect_index(kvl::idstring name) const {
    const auto found = _effect_indices.find(name);
    return found == _effect_indices.end() ? -1 : found->second;
}

kvl::idstring EffectManager::effect_name(int32_t index) const {
    if (index < 0)
        return kvl::idstring("");
    // A peer's message supplies the index: one past the effects names none.
    if (static_cast<size_t>(index) >= _effects.size()) {
        kvl::log_err << "[PhysicEffectManager] No effect at index " << index << std::endl;
        return kvl::idstring("");
    }
    return _effects[static_cast<size_t>(index)]->name;
}

ParameterValue EffectManager::parameter_from_script(lua_State* L, int index) {
    ParameterValue value;
    if (lua_type(L, index) == LUA_TNUMBER) {
        const float x = static_cast<float>(lua_tonumber(L, index));
        value.kind = ParameterValue::VECTOR;
        value.value = kvl::Vector3(x, x, x);
    } else if (kvl::script::is_value<kvl::ScriptVector3>(L, index)) {
        kvl::ScriptVector3 v;
        kvl::script::value_copy(L, index, v);
        value.kind = ParameterValue::VECTOR;
        value.value = v;
    } else if (Unit* unit = kvl::script::reference_cast<Unit>(L, index)) {
        value.kind = ParameterValue::UNIT;
        value.unit.set(unit);
    } else if (kvl::Object3D* object = kvl::script::reference_cast<kvl::Object3D>(L, index)) {
        value.kind = ParameterValue::OBJECT;
        value.object.set(object);
    } else if (ps3_name_collision::Body* body = kvl::script::reference_cast<ps3_name_collision::Body>(L, index)) {
        value.kind = ParameterValue::BODY;
        value.body.set(body);
    }
    return value;
}

ParameterValue EffectManager::parameter_from_body(ps3_name_collision::Body* body, bool flag,
                                                  const kvl::Vector3& offset) {
    ParameterValue value;
    const bool zero = offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f;
    value.kind = zero ? (flag ? ParameterValue::BODY_CENTER_OF_MASS : ParameterValue::BODY)
                      : (flag ? ParameterValue::BODY_CENTER_OF_MASS_POINT : ParameterValue::BODY_POINT);
    value.value = offset;
    value.body.set(body);
    return value;
}

int32_t EffectManager::play(const std::string& name, lua_State* L, int target_index, int first, int last) {
    // Everything is read and checked before anything starts: a refused call
    // uses no id and changes nothing.
    EffectTarget target;
    if (Unit* unit = kvl::script::reference_cast<Unit>(L, target_index)) {
        target.unit.set(unit);
    } else if (kvl::Object3D* object = kvl::script::reference_cast<kvl::Object3D>(L, target_index)) {
        target.object.set(object);
    } else if (ps3_name_collision::Body* body = kvl::script::reference_cast<ps3_name_collision::Body>(L, target_index)) {
        target.body.set(body);
    } else if (kvl::script::is_value<kvl::ScriptVector3>(L, target_index)) {
        kvl::ScriptVector3 v;
        kvl::script::value_copy(L, target_index, v);
        if (!manager_detail::finite(v))
            luaL_error(L, "play_physic_effect: the target position must be finite");
        target.position = v;
        target.has_position = true;
    } else {
        luaL_error(L, "play_physic_effect: the target must be a unit, an object, a body or a vector");
    }
    kvl::ScriptRef callback;
    if (first <= last && lua_type(L, first) == LUA_TFUNCTION) {
        callback = kvl::ScriptRef(L, first);
        ++first;
    }
    if (last - first + 1 > EffectInstance::MAX_PARAMETERS)
        luaL_error(L, "play_physic_effect: at most 5 parameter values");
    std::vector<ParameterValue> parameters;
    for (int i = first; i <= last; ++i) {
        parameters.push_back(parameter_from_script(L, i));
        if (!manager_detail::finite(parameters.back().value))
            luaL_error(L, "play_physic_effect: parameter values must be finite");
    }
    Effect* effect = find_effect(kvl::idstring(name.c_str()), true);
    if (!effect)
        return -1;
    EffectHandle handle;
    handle.id = ++_running.last_id;
    handle.effect = effect;
    handle.start_time = now();
    handle.instance = std::make_unique<EffectInstance>(effect, target, callback);
    for (size_t i = 0; i < parameters.size(); ++i)
        handle.instance->set_parameter(static_cast<int32_t>(i), parameters[i]);
    _running.handles.push_back(std::move(handle));
    return _running.handles.back().id;
}

EffectHandle* EffectManager::handle(int32_t id) {
    for (EffectHandle& each : _running.handles)
        if (each.id == id)
            return &each;
    return nullptr;
}

const EffectHandle* EffectManager::handle(int32_t id) const {
    for (const EffectHandle& each : _running.handles)
        if (each.id == id)
            return &each;
    return nullptr;
}

void EffectManager::set_parameter(const std::string& name, int32_t index, ps3_name_collision::Body* body, bool flag,
                                  const kvl::Vector3& offset) {
    set_parameter_of_effect(name, index, parameter_from_body(body, flag, offset));
}

// The effect's default for later instances and the value of its running ones.
void EffectManager::set_parameter_of_effect(const std::string& name, int32_t index, const ParameterValue& value) {
    Effect* effect = find_effect(kvl::idstring(name.c_str()), true);
    if (!effect || index < 0 || index >= EffectInstance::MAX_PARAMETERS)
        return;
    if (static_cast<size_t>(index) >= effect->default_parameters.size())
        effect->default_parameters.resize(static_cast<size_t>(index) + 1);
    effect->default_parameters[static_cast<size_t>(index)] = value;
    for (EffectHandle& each : _running.handles)
        if (each.effect == effect)
            each.instance->set_parameter(index, value);
}

void EffectManager::set_parameter(int32_t id, int32_t index, ps3_name_collision::Body* body, bool flag,
                                  const kvl::Vector3& offset) {
    if (EffectHandle* found = handle(id))
        found->instance->set_parameter(index, parameter_from_body(body, flag, offset));
}

void EffectManager::set_parameter(const std::string& name, int32_t index, lua_State* L, int stack_index) {
    set_parameter_of_effect(name, index, parameter_from_script(L, stack_index));
}

void EffectManager::set_parameter(int32_t id, int32_t index, lua_State* L, int stack_index) {
    if (EffectHandle* found = handle(id))
        found->instance->set_parameter(index, parameter_from_script(L, stack_index));
}

bool EffectManager::is_playing(Unit* unit, const std::string& name) const {
    const Effect* effect = find_effect(kvl::idstring(name.c_str()), false);
    if (!effect || !unit)
        return false;
    for (const EffectHandle& each : _running.handles)
        if (each.effect == effect && each.instance->target().matches(unit))
            return true;
    return false;
}

bool EffectManager::is_playing(Unit* unit) const {
    if (!unit)
        return false;
    for (const EffectHandle& each : _running.handles)
        if (each.instance->target().matches(unit))
            return true;
    return false;
}

bool EffectManager::is_playing(const std::string& name) const {
    const Effect* effect = find_effect(kvl::idstring(name.c_str()), false);
    if (!effect)
        return false;
    for (const EffectHandle& each : _running.handles)
        if (each.effect == effect)
            return true;
    return false;
}

bool EffectManager::is_playing(int32_t id) const { return handle(id) != nullptr; }

template <class Predicate>
void EffectManager::stop_where(Predicate predicate) {
    // The handles leave the list before their instances go.
    std::vector<EffectHandle> stopped;
    auto& handles = _running.handles;
    for (auto it = handles.begin(); it != handles.end();) {
        if (predicate(*it)) {
            stopped.push_back(std::move(*it));
            it = handles.erase(it);
        } else {
            ++it;
        }
    }
}

void EffectManager::stop(const std::string& name) {
    const Effect* effect = find_effect(kvl::idstring(name.c_str()), false);
    if (!effect)
        return;
    stop_where([effect](const EffectHandle& each) { return each.effect == effect; });
}

void EffectManager::stop(int32_t id) {
    bool first = true;
    stop_where([&](const EffectHandle& each) {
        if (!first || each.id != id)
            return false;
        first = false;
        return true;
    });
}

void EffectManager::stop_unit(Unit* unit) {
    if (!unit)
        return;
    stop_where([unit](const EffectHandle& each) { return each.instance->target().matches(unit); });
}

void EffectManager::stop_all() {
    std::vector<EffectHandle> stopped;
    stopped.swap(_running.handles);
}

void EffectManager::update(float dt) {
    _step_time = dt;
    stop_where([this](const EffectHandle& each) { return each.instance->finished(*this); });
    for (size_t i = 0; i < _running.handles.size(); ++i) {
        EffectInstance& instance = *_running.handles[i].instance;
        _current_effect_name = _running.handles[i].effect->name;
        instance.start_due_actions(*this);
        instance.remove_finished_actions(*this);
        instance.apply(*this);
    }
    water_contacts().update(*this);
}

bool EffectManager::in_effect(const std::string& name, const kvl::Vector3& position) {
    const Effect* effect = find_effect(kvl::idstring(name.c_str()), false);
    if (!effect)
        return false;
    for (size_t i = 0; i < _running.handles.size(); ++i)
        if (_running.handles[i].effect == effect && _running.handles[i].instance->contains(*this, position))
            return true;
    return false;
}

bool EffectManager::in_effect(int32_t id, const kvl::Vector3& position) {
    EffectHandle* found = handle(id);
    return found && found->instance->contains(*this, position);
}

PhysicEffectResults EffectManager::command(const std::string& name, const std::string& text, lua_State* L, int first,
                                           int last) {
    const Effect* effect = find_effect(kvl::idstring(name.c_str()), false);
    if (effect)
        for (EffectHandle& each : _running.handles)
            if (each.effect == effect)
                return each.instance->command(*this, text, L, first, last);
    const int top = lua_gettop(L);
    return {L, top + 1, top};
}

PhysicEffectResults EffectManager::command(int32_t id, const std::string& text, lua_State* L, int first, int last) {
    if (EffectHandle* found = handle(id))
        return found->instance->command(*this, text, L, first, last);
    const int top = lua_gettop(L);
    return {L, top + 1, top};
}

void EffectManager::set_point_of_culling(const kvl::Vector3& position) {
    _point_of_culling = position;
    _has_point_of_culling = true;
}

void EffectManager::unset_point_of_culling() { _has_point_of_culling = false; }

kvl::Vector3 EffectManager::point_of_culling() const {
    if (_has_point_of_culling)
        return _point_of_culling;
    const Application* application = Application::instance();
    if (application && application->render_interface())
        return application->render_interface()->last_camera().position;
    return {};
}

} // namespace PhysicsEffects
