#pragma once
// DeviceInfo: the sound device's settings as scripts see them ("SoundSettings"):
// the chosen renderer, effects and quality, and what the device offers.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <vector>

namespace openal {

class DeviceInfo : public kvl::AutoCreatedSingleton<DeviceInfo>, public kvl::ScriptReference<DeviceInfo> {
public:
    static constexpr uint32_t TYPE_ID = 0x8A74F6C5;
    static constexpr const char* TYPE_NAME = "DeviceInfo";

    DeviceInfo() { register_instance(this); }

    kvl::idstring renderer() const { return _renderer; }
    const std::vector<kvl::idstring>& renderers() const { return _renderers; }
    const std::vector<kvl::idstring>& qualities() const { return _qualities; }
    const std::vector<kvl::idstring>& effects() const { return _effects; }
    bool enabled() const { return _enabled; }

private:
    kvl::idstring _renderer;
    std::vector<kvl::idstring> _renderers;
    std::vector<kvl::idstring> _qualities;
    std::vector<kvl::idstring> _effects;
    kvl::idstring _quality;
    bool _enabled = true;
    kvl::idstring _effects_setting;
};

} // namespace openal
