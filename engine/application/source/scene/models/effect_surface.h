#pragma once
// EffectSurface: the object an "effect_surface" entry of an object
// description makes. It draws nothing; scripts reach it through its unit.
// Its parameter methods belong to the parameter interface
// EffectSurfaceParameters, where each of them does nothing.
#include "korvelx/controllers/animation.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/script/binding/script_reference.h"

class EffectSurfaceParameters : public kvl::ScriptReference<EffectSurfaceParameters> {
public:
    static constexpr uint32_t TYPE_ID = 0xEB246A34;
    static constexpr const char* TYPE_NAME = "EffectSurfaceParameters";
    static void register_script_methods(kvl::script::ClassBinding<EffectSurfaceParameters>& binding);

    // The parameter methods, each accepting anything and answering nothing,
    // for this class and those built on it.
    template <class T>
    static void register_parameter_methods(kvl::script::ClassBinding<T>& binding);
};

class EffectSurface : public kvl::Animatable,
                      public kvl::Renderable,
                      public kvl::ScriptReference<EffectSurface, EffectSurfaceParameters> {
public:
    static constexpr uint32_t TYPE_ID = 0x4D6854F2;
    static constexpr const char* TYPE_NAME = "EffectSurface";
    // The parameter interface's id.
    static constexpr uint32_t PARAMETERS_TYPE_ID = EffectSurfaceParameters::TYPE_ID;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;

    EffectSurface() = default;

    // Not the animatable's id, although it is one.
    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || id == PARAMETERS_TYPE_ID || id == SCRIPT_REFERENCE_ID;
    }
    uint32_t type_id() const override { return TYPE_ID; }

    static void register_script_methods(kvl::script::ClassBinding<EffectSurface>& binding);
};
