#pragma once
// WaveInstance: one wave of a wave bank from a single buffer on its voice.
// It waits until the wave is loaded, then plays it once or looping.
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/playing_instance.h"

namespace openal {

class WaveInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::WaveInstance, openal::PlayingInstance)

namespace openal {

class WaveInstance : public kvl::ScriptReference<WaveInstance, PlayingInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0x3154BDD9;
    static constexpr const char* TYPE_NAME = "WaveInstance";

    WaveInstance(const InstanceContext& context, Wave* wave);

    void pause() override;
    void unpause() override;
    bool is_ready() override;
    void loop(bool looping) override;
    bool update() override;
    void describe(kvl::TextTable& table) override;
    bool uses_wave(const Wave& wave) const override { return &wave == _wave; }

    bool started() const { return _playing; }

private:
    bool _playing = false;
    Wave* _wave;
};

} // namespace openal
