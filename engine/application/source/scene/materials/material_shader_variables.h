#pragma once
// The shader variables a materials file adds to its materials: values that
// scripts change (kept twice, the render thread reading its own copy),
// mirrors of another material's variable, and a light's colour.
#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/light.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <string>
#include <type_traits>

namespace kvl {
class CustomSP;
}

// Every kind the manager owns is deleted through this base.
class MaterialVariableBase {
public:
    virtual ~MaterialVariableBase() = default;
};

// A value written by the main thread and scripts; the render copy follows at
// the freeze with flag bit 2. T is the stored type, R the value type read.
template <class T, class R>
class DynamicShaderVariable : public kvl::CustomShaderVariable<R>,
                              public kvl::RenderStateObject,
                              public MaterialVariableBase {
public:
    explicit DynamicShaderVariable(const T& value) : _value(value), _render(value) {}
    // The render copy under threaded rendering, else the live value.
    R value() override { return kvl::RenderStateObject::threaded_rendering() ? _render : _value; }
    void set_from_script(lua_State* L, int index) override;
    void freeze(uint32_t flags) override {
        if (flags & 2)
            _render = _value;
    }
    void set(const T& value) {
        _value = value;
        schedule_render_state(2);
    }
    // A copy of a source owns its own variable, starting with both values.
    kvl::CustomShaderVariable<R>* clone() override {
        auto* copy = new DynamicShaderVariable(_value);
        copy->_render = _render;
        return copy;
    }
    const T& live() const { return _value; }
    const T& render_copy() const { return _render; }

private:
    T _value;
    T _render;
};

using ScalarShaderVariable = DynamicShaderVariable<float, float>;
using Vector3ShaderVariable = DynamicShaderVariable<kvl::Vector3, const kvl::Vector3&>;
using RotationShaderVariable = DynamicShaderVariable<kvl::Matrix4, const kvl::Matrix4&>;

// What every mirror answers, whatever its value type.
class MirrorVariableBase : public MaterialVariableBase {
public:
    virtual kvl::CustomSP* source() const = 0;
};

// Reads the named variable of another source each time it is asked.
template <class T, class R>
class MirrorShaderVariable : public kvl::CustomShaderVariable<R>, public MirrorVariableBase {
public:
    MirrorShaderVariable(kvl::CustomSP* source, kvl::idstring name) : _source(source), _name(name) {}
    R value() override;
    // A script setting the mirror sets the variable it reads, so every
    // reader of that source sees the value.
    void set_from_script(lua_State* L, int index) override {
        if (auto* source = dynamic_cast<kvl::CustomShaderParameterSource*>(_source))
            source->set_variable(_name, L, index);
    }
    // A copy of a source owns a mirror of the same source.
    kvl::CustomShaderVariable<R>* clone() override { return new MirrorShaderVariable(_source, _name); }
    // The source material goes into a clone operation with the mirror, so
    // that the clone's mirror reads the source's clone: a unique source is
    // cloned (sharing its variables, so what scripts set on the source still
    // reaches the clone), a shared one stays itself.
    void collect_references(kvl::ReferenceCollector& collector) override {
        collector.collect(dynamic_cast<kvl::PersistentObject*>(_source));
    }
    kvl::CustomShaderVariable<R>* patched_copy(const kvl::CloneMapping& mapping) override {
        auto* persistent = dynamic_cast<kvl::PersistentObject*>(_source);
        if (!persistent)
            return nullptr;
        auto* counterpart = dynamic_cast<kvl::CustomSP*>(mapping.lookup(persistent));
        return counterpart && counterpart != _source ? new MirrorShaderVariable(counterpart, _name) : nullptr;
    }
    kvl::CustomSP* source() const override { return _source; }

private:
    kvl::CustomSP* _source;
    kvl::idstring _name;
};

// A vector of a light, read through one of the light's getters each time it
// is asked: Result is `const kvl::Vector3&` for a getter that returns a
// reference, `kvl::Vector3` for one that returns a copy (kept here so that a
// reference can be handed on). A script sets the light: a live light becomes
// it, a dead handle or anything else leaves none, and without a light the
// variable reads the zero vector. Each scene model's copy of a (unique)
// material binds its own light when the model is assembled, so a copy starts
// unbound.
template <class Result>
class ListenerShaderVariableOf : public kvl::CustomShaderVariable<const kvl::Vector3&>, public MaterialVariableBase {
public:
    using Getter = Result (kvl::Light::*)() const;

    explicit ListenerShaderVariableOf(Getter getter, kvl::Light* light = nullptr) : _getter(getter), _light(light) {}

    const kvl::Vector3& value() override {
        if (!_light) {
            _cached = kvl::Vector3(0.0f, 0.0f, 0.0f);
            return _cached;
        }
        if constexpr (std::is_reference_v<Result>) {
            return (_light->*_getter)();
        } else {
            _cached = (_light->*_getter)();
            return _cached;
        }
    }
    void set_from_script(lua_State* L, int index) override;
    kvl::CustomShaderVariable<const kvl::Vector3&>* clone() override { return new ListenerShaderVariableOf(_getter); }
    void bind(kvl::Light* light) { _light = light; }
    kvl::Light* light() const { return _light; }

private:
    Getter _getter;
    kvl::Light* _light;
    kvl::Vector3 _cached;
};

using ListenerShaderVariable = ListenerShaderVariableOf<const kvl::Vector3&>;
using ListenerShaderVariableByValue = ListenerShaderVariableOf<kvl::Vector3>;

// Each kind reads its own value type.
template <>
void DynamicShaderVariable<float, float>::set_from_script(lua_State* L, int index);
template <>
void DynamicShaderVariable<kvl::Vector3, const kvl::Vector3&>::set_from_script(lua_State* L, int index);
template <>
void DynamicShaderVariable<kvl::Matrix4, const kvl::Matrix4&>::set_from_script(lua_State* L, int index);
template <>
float MirrorShaderVariable<float, float>::value();
template <>
const kvl::Vector3& MirrorShaderVariable<kvl::Vector3, const kvl::Vector3&>::value();
template <>
const kvl::Matrix4& MirrorShaderVariable<kvl::Matrix4, const kvl::Matrix4&>::value();
template <>
const kvl::Texture* MirrorShaderVariable<kvl::Texture*, const kvl::Texture*>::value();
template <>
unsigned int MirrorShaderVariable<unsigned int, unsigned int>::value();

// A scalar's text: a name (starting with a letter) of the light-intensity
// table times its platform scale, else a number.
float read_scalar_variable_value(const std::string& text);
// Three numbers separated by blanks; missing ones are 0.
kvl::Vector3 read_vector3_variable_value(const std::string& text);
// Three angles in degrees about x, y and z.
kvl::Matrix4 read_rotation_variable_value(const std::string& text);
