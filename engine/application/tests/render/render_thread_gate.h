#pragma once
// The started application's threaded render interface, and a gate that holds
// its render thread inside a callback until opened.
#include "application/application.h"
#include "render/threaded_render_interface.h"

#include "platform/threads/event.h"

#include <gtest/gtest.h>

namespace kvl_test {

struct RenderThreadGate {
    platform::Event entered{true, false};
    platform::Event open{true, false};
    static void hold(void* self) {
        auto* gate = static_cast<RenderThreadGate*>(self);
        gate->entered.set();
        gate->open.wait();
    }
};

inline ThreadedRenderInterface& threaded_renderer(Application& application) {
    auto* threaded = dynamic_cast<ThreadedRenderInterface*>(application.render_interface());
    EXPECT_NE(threaded, nullptr);
    return *threaded;
}

} // namespace kvl_test
