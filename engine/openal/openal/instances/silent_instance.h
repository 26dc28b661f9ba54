#pragma once
// SilentInstance: stands for a silent variation; plays nothing and ends at
// its first update.
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/instance.h"

namespace openal {

class SilentInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::SilentInstance, openal::Instance)

namespace openal {

class SilentInstance : public kvl::ScriptReference<SilentInstance, Instance> {
public:
    static constexpr uint32_t TYPE_ID = 0xF9E09139;
    static constexpr const char* TYPE_NAME = "SilentInstance";

    explicit SilentInstance(const InstanceContext& context) : ScriptReference(context) {}

    bool is_ready() override { return true; }
    bool update() override { return true; }
    bool plays_in_order() const override { return true; }
    void describe(kvl::TextTable&) override {}
};

} // namespace openal
