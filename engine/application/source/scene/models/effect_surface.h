#pragma once
// EffectSurface: the object an "effect_surface" entry of an object
// description makes. It draws nothing and its parameter methods do nothing;
// scripts reach it through its unit.
#include "korvelx/controllers/animation.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/script/binding/script_reference.h"

class EffectSurface : public kvl::Animatable, public kvl::Renderable, public kvl::ScriptReference<EffectSurface> {
public:
    static constexpr uint32_t TYPE_ID = 0x4D6854F2;
    static constexpr const char* TYPE_NAME = "EffectSurface";
    // The parameter interface's id.
    static constexpr uint32_t PARAMETERS_TYPE_ID = 0xEB246A34;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;

    EffectSurface() = default;

    // Not the animatable's id, although it is one.
    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || id == PARAMETERS_TYPE_ID || id == SCRIPT_REFERENCE_ID;
    }
    uint32_t type_id() const override { return TYPE_ID; }

    static void register_script_methods(kvl::script::ClassBinding<EffectSurface>& binding);
};
