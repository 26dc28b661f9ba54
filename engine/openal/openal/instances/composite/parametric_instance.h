#pragma once
// ParametricInstance: one child per entry of a parametric sound, started,
// stopped and steered by the blend and pitch of the entry's curve at the
// parameter "t".
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/instance.h"

#include "openal/banks/sound_definition.h"

#include "korvelx/utility/threads/weak_pointer.h"

#include <vector>

namespace openal {

class ParametricInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::ParametricInstance, openal::Instance)

namespace openal {

class ParametricInstance : public kvl::ScriptReference<ParametricInstance, Instance> {
public:
    static constexpr uint32_t TYPE_ID = 3802989125u;
    static constexpr const char* TYPE_NAME = "ParametricInstance";
    static void register_script_methods(kvl::script::ClassBinding<ParametricInstance>& binding);

    ParametricInstance(const InstanceContext& context, const ParametricDefinition* parametric);
    ~ParametricInstance() override;

    void pause() override;
    void unpause() override;
    bool is_ready() override;
    void loop(bool looping) override;
    void set_control(kvl::idstring control, float value) override;
    float get_control(kvl::idstring control) override;
    bool update() override;
    void describe(kvl::TextTable& table) override;

    // The blend and the pitch ratio of the curve at t.
    static void evaluate(const ParametricCurve& curve, float t, float& blend, float& pitch_ratio);

private:
    struct Slot {
        bool active = false;
        kvl::WeakPointer<kvl::SoundInstance> child;
        float pitch = 1.0f;
        // Negative until the first recomputation: nothing starts or stops.
        float gain = -10000.0f;
    };
    // The slot's child while the world holds it; null otherwise.
    kvl::SoundInstance* live_child(const Slot& slot) const;
    void start_child(size_t index);

    const ParametricDefinition* _parametric;
    std::vector<Slot> _slots;
    float _t = 0.0f;
    float _gain = 1.0f;
    float _pitch = 1.0f;
    bool _changed = false;
    bool _looping = false;
};

} // namespace openal
