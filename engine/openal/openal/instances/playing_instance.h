#pragma once
// PlayingInstance: an instance that plays on one voice and drives it through
// its source driver; the controls act on the driver.
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/instance.h"
#include "openal/source/source_driver.h"

namespace openal {

class PlayingInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::PlayingInstance, openal::Instance)

namespace openal {

class PlayingInstance : public kvl::ScriptReference<PlayingInstance, Instance> {
public:
    static constexpr uint32_t TYPE_ID = 0x8EC52722;
    static constexpr const char* TYPE_NAME = "PlayingInstance";

    explicit PlayingInstance(const InstanceContext& context);
    ~PlayingInstance() override;

    void set_control(kvl::idstring control, float value) override;
    float get_control(kvl::idstring control) override;
    ScriptResults offset(lua_State* L) override;
    bool update() override;

    // A second voice for the other channel of a stereo wave; false when none.
    bool acquire_partner();

    Source& source() const { return _driver.source(); }
    SourceDriver& driver() { return _driver; }

protected:
    // Wave and queue: the voice pauses, and resumes when it had started; the
    // echo link follows.
    void pause_voice();
    void unpause_voice(bool started);

    bool _paused = false;

private:
    SourceDriver _driver;
};

} // namespace openal
