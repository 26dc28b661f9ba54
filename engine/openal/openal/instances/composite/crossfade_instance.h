#pragma once
// CrossfadeInstance: plays the two sounds of a crossfade at once, each on a
// voice of its own, and sets their gains and pitches from the position along
// the definition's control points (the "crossfade" control).
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/composite/child_list.h"
#include "openal/instances/instance.h"

#include "openal/banks/sound_definition.h"

namespace openal {

class CrossfadeInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::CrossfadeInstance, openal::Instance)

namespace openal {

class CrossfadeInstance : public kvl::ScriptReference<CrossfadeInstance, Instance> {
public:
    static constexpr uint32_t TYPE_ID = 3683219709u;
    static constexpr const char* TYPE_NAME = "CrossfadeInstance";
    static void register_script_methods(kvl::script::ClassBinding<CrossfadeInstance>& binding);

    // Without a voice for each sound, it makes no children and plays nothing.
    CrossfadeInstance(const InstanceContext& context, const CrossfadeDefinition* crossfade);
    ~CrossfadeInstance() override;

    void pause() override;
    void unpause() override;
    bool is_ready() override { return _children.all_ready(); }
    void loop(bool looping) override;
    void set_control(kvl::idstring control, float value) override;
    float get_control(kvl::idstring) override { return _position; }
    bool update() override;
    void describe(kvl::TextTable& table) override;

    // The blends and pitches at the position: the neighbouring points
    // interpolated, the first or last point outside them.
    static CrossfadePoint interpolate(const std::vector<CrossfadePoint>& points, float position);

private:
    // Gives each child the blend and pitch of its sound at the position.
    void apply_position();

    const CrossfadeDefinition* _crossfade;
    ChildList _children;
    // The definition's sound each child plays.
    std::vector<int> _sound_of_child;
    float _position = 0.0f;
};

} // namespace openal
