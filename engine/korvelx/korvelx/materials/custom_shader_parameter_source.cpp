#include "korvelx/materials/custom_shader_parameter_source.h"

#include "korvelx/objects/reference_collector.h"
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "lua.h"

namespace kvl {

template <class T>
void VariableMap<T>::copy_from(const VariableMap& other) {
    if (!_copy)
        throw_check_failure("material", 133, "_copy", "VariableMap is not a copy");
    for (const auto& [name, variable] : other._entries) {
        Variable* clone = variable->clone();
        _entries.emplace_back(name, clone ? clone : variable);
    }
}

namespace {

const idstring& time_name() {
    static const idstring name("time");
    return name;
}

const idstring& delta_time_name() {
    static const idstring name("delta_time");
    return name;
}

template <class T>
void add_to(VariableMap<T>*& map, idstring name, CustomShaderVariable<T>* variable) {
    if (!map)
        map = new VariableMap<T>(false);
    map->set(name, variable);
}

// Makes this map mirror the source's: cloned and owned, or shared and not owned.
template <class T>
void copy_map(VariableMap<T>*& map, const VariableMap<T>* source, bool copy) {
    if (!source) {
        delete map;
        map = nullptr;
        return;
    }
    if (map) {
        map->release();
        map->set_copy(copy);
    } else {
        map = new VariableMap<T>(copy);
    }
    if (copy)
        map->copy_from(*source);
    else
        map->entries() = source->entries();
}

template <class T>
void collect_map(VariableMap<T>* map, ReferenceCollector& collector) {
    if (map)
        for (auto& entry : map->entries())
            entry.second->collect_references(collector);
}

// A variable that refers to what the operation cloned is replaced by one of
// this map's own that refers to the clones; the rest, shared with the
// source of a shared copy, stay shared.
template <class T>
void patch_map(VariableMap<T>* map, CloneMapping& mapping) {
    if (!map)
        return;
    for (size_t i = 0; i < map->entries().size(); ++i)
        if (CustomShaderVariable<T>* patched = map->entries()[i].second->patched_copy(mapping))
            map->replace(i, patched);
}

template <class T>
CustomShaderVariable<T>* find_in(VariableMap<T>* map, idstring name) {
    return map ? map->find(name) : nullptr;
}

} // namespace

float CustomShaderParameterSource::TimeVariable::value() {
    _source->_clock.stop_at_target();
    return _source->_clock.value();
}

float CustomShaderParameterSource::DeltaTimeVariable::value() {
    RampedValue& clock = _source->_clock;
    clock.stop_at_target();
    if (clock.stopped)
        return 0.0f;
    const Timer* timer = clock.clock.get();
    return timer ? timer->delta() * clock.speed : 0.0f;
}

CustomShaderParameterSource::CustomShaderParameterSource() {
    // Shader clocks run in wall time: they go on while the game is paused.
    Timer& wall = TimerManager::instance()->wall();
    _clock.clock.set(&wall);
    _clock.start_time = static_cast<float>(wall.time());
    _clock.start_value = 0.0f;
    _clock.speed = 1.0f;
    add_time_variables();
}

CustomShaderParameterSource::CustomShaderParameterSource(const CustomShaderParameterSource& other)
    : CustomSP(other), PersistentObject(other), ScriptReference<CustomShaderParameterSource>(other) {
    copy_variables(other, true);
}

CustomShaderParameterSource::~CustomShaderParameterSource() {
    delete _vector3_map;
    delete _scalar_map;
    delete _texture_map;
    delete _matrix4_map;
    delete _state_map;
}

void CustomShaderParameterSource::add_time_variables() {
    add_variable(time_name(), &_time_variable);
    add_variable(delta_time_name(), &_delta_time_variable);
}

void CustomShaderParameterSource::set_kind(idstring name, uint32_t kind) {
    for (auto& entry : _kind_index)
        if (entry.first == name) {
            entry.second = kind;
            return;
        }
    _kind_index.emplace_back(name, kind);
}

void CustomShaderParameterSource::add_variable(idstring name, ScalarVariable* variable) {
    add_to(_scalar_map, name, variable);
    set_kind(name, VARIABLE_SCALAR);
}

void CustomShaderParameterSource::add_variable(idstring name, Vector3Variable* variable) {
    add_to(_vector3_map, name, variable);
    set_kind(name, VARIABLE_VECTOR3);
}

void CustomShaderParameterSource::add_variable(idstring name, TextureVariable* variable) {
    add_to(_texture_map, name, variable);
    set_kind(name, VARIABLE_TEXTURE);
}

void CustomShaderParameterSource::add_variable(idstring name, Matrix4Variable* variable) {
    add_to(_matrix4_map, name, variable);
    set_kind(name, VARIABLE_MATRIX4);
}

void CustomShaderParameterSource::add_variable(idstring name, StateVariable* variable) {
    add_to(_state_map, name, variable);
    set_kind(name, VARIABLE_STATE);
}

uint32_t CustomShaderParameterSource::variable_type(idstring name) {
    for (const auto& [n, kind] : _kind_index)
        if (n == name)
            return kind;
    return VARIABLE_NONE;
}

float CustomShaderParameterSource::scalar(idstring name) {
    auto* variable = find_in(_scalar_map, name);
    return variable ? variable->value() : 0.0f;
}

const Vector3& CustomShaderParameterSource::vector(idstring name) {
    static const Vector3 zero;
    auto* variable = find_in(_vector3_map, name);
    return variable ? variable->value() : zero;
}

const Matrix4& CustomShaderParameterSource::matrix(idstring name) {
    auto* variable = find_in(_matrix4_map, name);
    return variable ? variable->value() : Matrix4::identity();
}

const Texture* CustomShaderParameterSource::texture(idstring name) {
    auto* variable = find_in(_texture_map, name);
    return variable ? variable->value() : nullptr;
}

uint32_t CustomShaderParameterSource::state(idstring name) {
    auto* variable = find_in(_state_map, name);
    return variable ? variable->value() : 0u;
}

void CustomShaderParameterSource::set_variable(idstring name, lua_State* L, int index) {
    switch (variable_type(name)) {
    case VARIABLE_SCALAR:
        if (auto* v = find_in(_scalar_map, name))
            v->set_from_script(L, index);
        break;
    case VARIABLE_VECTOR3:
        if (auto* v = find_in(_vector3_map, name))
            v->set_from_script(L, index);
        break;
    case VARIABLE_MATRIX4:
        if (auto* v = find_in(_matrix4_map, name))
            v->set_from_script(L, index);
        break;
    case VARIABLE_TEXTURE:
        if (auto* v = find_in(_texture_map, name))
            v->set_from_script(L, index);
        break;
    case VARIABLE_STATE:
        if (auto* v = find_in(_state_map, name))
            v->set_from_script(L, index);
        break;
    default:
        break;
    }
}

void CustomShaderParameterSource::copy_variables(const CustomShaderParameterSource& source, bool copy) {
    if (&source == this)
        return;
    _name = source._name;
    _clock = source._clock;
    _kind_index = source._kind_index;
    copy_map(_vector3_map, source._vector3_map, copy);
    copy_map(_scalar_map, source._scalar_map, copy);
    copy_map(_texture_map, source._texture_map, copy);
    copy_map(_matrix4_map, source._matrix4_map, copy);
    copy_map(_state_map, source._state_map, copy);
    // The source's own "time" and "delta_time" must not outlive it here.
    add_time_variables();
}

bool CustomShaderParameterSource::same_variables(CustomShaderParameterSource& other) {
    if (_kind_index.size() <= 2 || other._kind_index.size() <= 2)
        return true;
    if (_vector3_map && other._vector3_map)
        for (auto& [name, variable] : _vector3_map->entries()) {
            if (other.variable_type(name) != VARIABLE_VECTOR3)
                return false;
            const Vector3& a = variable->value();
            const Vector3& b = other.vector(name);
            if (!(a.x == b.x && a.y == b.y && a.z == b.z))
                return false;
        }
    if (_scalar_map && other._scalar_map && _scalar_map->entries().size() > 2)
        for (auto& [name, variable] : _scalar_map->entries())
            if (other.variable_type(name) != VARIABLE_SCALAR || !(other.scalar(name) == variable->value()))
                return false;
    if (_texture_map && other._texture_map)
        for (auto& [name, variable] : _texture_map->entries())
            if (other.variable_type(name) != VARIABLE_TEXTURE || other.texture(name) != variable->value())
                return false;
    if (_matrix4_map && other._matrix4_map)
        for (auto& [name, variable] : _matrix4_map->entries()) {
            if (other.variable_type(name) != VARIABLE_MATRIX4)
                return false;
            const Matrix4& a = variable->value();
            const Matrix4& b = other.matrix(name);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    if (!(a.m[r][c] == b.m[r][c]))
                        return false;
        }
    if (_state_map && other._state_map)
        for (auto& [name, variable] : _state_map->entries())
            if (other.variable_type(name) != VARIABLE_STATE || other.state(name) != variable->value())
                return false;
    return true;
}

int CustomShaderParameterSource::push_variable(lua_State* L, idstring name) {
    switch (variable_type(name)) {
    case VARIABLE_SCALAR:
        lua_pushnumber(L, scalar(name));
        break;
    case VARIABLE_VECTOR3:
        ScriptVector3::push_value(L, vector(name));
        break;
    case VARIABLE_MATRIX4:
        ScriptGQuat::push_value(L, GQuat::from_matrix(matrix(name)));
        break;
    default:
        log_err << "[Material::variable] Failed finding variable: " << (name.is_null() ? "" : name.c_str())
                << std::endl;
        lua_pushnil(L);
        break;
    }
    return lua_gettop(L);
}

void CustomShaderParameterSource::collect_references(ReferenceCollector& collector) {
    collect_map(_vector3_map, collector);
    collect_map(_scalar_map, collector);
    collect_map(_texture_map, collector);
    collect_map(_matrix4_map, collector);
    collect_map(_state_map, collector);
}

PersistentObject* CustomShaderParameterSource::clone() { return new CustomShaderParameterSource(*this); }

void CustomShaderParameterSource::patch_references(CloneMapping& mapping) {
    patch_map(_vector3_map, mapping);
    patch_map(_scalar_map, mapping);
    patch_map(_texture_map, mapping);
    patch_map(_matrix4_map, mapping);
    patch_map(_state_map, mapping);
}

float CustomShaderParameterSource::script_time() {
    _clock.stop_at_target();
    return _clock.value();
}

void CustomShaderParameterSource::set_time(float t) {
    _clock.update();
    _clock.start_value = t;
    _clock.has_target = false;
}

void CustomShaderParameterSource::play(float speed) {
    _clock.update();
    _clock.stopped = false;
    _clock.has_target = false;
    _clock.wrap = false;
    _clock.speed = speed;
}

void CustomShaderParameterSource::pause() {
    _clock.update();
    _clock.stopped = true;
    _clock.has_target = false;
    _clock.wrap = false;
}

void CustomShaderParameterSource::stop() { _clock.reset(); }

bool CustomShaderParameterSource::is_playing() {
    _clock.stop_at_target();
    return !_clock.stopped;
}

namespace {

using Source = CustomShaderParameterSource;

int script_set_variable(lua_State* L) {
    Source* source = script::stub_object<Source>(L, "set_variable");
    source->set_variable(script::idstring_argument(L, 2), L, 3);
    return 0;
}

int script_get_variable(lua_State* L) {
    Source* source = script::stub_object<Source>(L, "get_variable");
    source->push_variable(L, script::idstring_argument(L, 2));
    return 1;
}

const char* variable_kind_name(uint32_t kind) {
    switch (kind) {
    case VARIABLE_SCALAR: return "scalar";
    case VARIABLE_VECTOR3: return "vector3";
    case VARIABLE_MATRIX4: return "matrix4";
    case VARIABLE_TEXTURE: return "texture";
    case VARIABLE_STATE: return "state";
    default: return "unknown";
    }
}

// {name = ..., type = ...} per variable in index order; the clock's own two
// variables are not the script's to list.
int script_variables(lua_State* L) {
    Source* source = script::stub_object<Source>(L, "variables");
    lua_createtable(L, static_cast<int>(source->kind_index().size()), 0);
    int i = 1;
    for (const auto& [name, kind] : source->kind_index()) {
        if (name == time_name() || name == delta_time_name())
            continue;
        lua_createtable(L, 0, 2);
        lua_pushstring(L, name.is_null() ? "" : name.c_str());
        lua_setfield(L, -2, "name");
        lua_pushstring(L, variable_kind_name(kind));
        lua_setfield(L, -2, "type");
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

} // namespace

void CustomShaderParameterSource::register_script_methods(script::ClassBinding<CustomShaderParameterSource>& binding) {
    binding.method<&Source::script_time>("time");
    binding.method<&Source::set_time>("set_time");
    binding.method<&Source::play>("play");
    binding.method<&Source::pause>("pause");
    binding.method<&Source::stop>("stop");
    binding.method<&Source::is_playing>("is_playing");
    binding.function("set_variable", lua_guarded<&script_set_variable>);
    binding.function("get_variable", lua_guarded<&script_get_variable>);
    binding.function("variables", lua_guarded<&script_variables>);
}

} // namespace kvl
