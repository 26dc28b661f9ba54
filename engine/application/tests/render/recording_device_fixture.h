#pragma once
// The application fixture with no display, whose render interface makes the
// recording device; the device made is kept in "device".
#include "../application/application_fixture.h"
#include "recording_render_device.h"

#include "render/render_interface.h"

#include <memory>

namespace kvl_test {

class RecordingDeviceFixture : public ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            env.set(name, static_cast<const char*>(nullptr));
        RenderInterface::set_device_maker([this] {
            auto made = std::make_unique<RecordingRenderDevice>();
            device = made.get();
            return std::unique_ptr<kvl::RenderDevice>(std::move(made));
        });
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        RenderInterface::set_device_maker(nullptr);
    }

    RecordingRenderDevice* device = nullptr;
};

} // namespace kvl_test
