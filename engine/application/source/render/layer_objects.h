#pragma once
// What a layer setup attaches to its layers besides their own atoms: post
// processors (post_processor.h) and interleaved scenes. The device runs them
// after the layer's queue, in file order; the setup owns them.
#include "post_processor.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_device.h"

#include <cstdint>
#include <string>

class ApplicationViewPort;
class LayerManager;

namespace ps3_name_collision {
class SceneManager;
}

// Another scene drawn through another viewport and layer setup in the middle
// of a layer: a render request binds the scene and viewport to it, and without
// both it draws nothing.
class InterleavedScene : public kvl::RenderLayer::Callback {
public:
    explicit InterleavedScene(LayerManager& manager) : _manager(&manager) {}
    // Activates the layer setup, draws the scene through the viewport and pops
    // the setup; the rendering environment is as before afterwards.
    void after_draw(kvl::RenderDevice& device) override;

    ps3_name_collision::SceneManager* scene = nullptr;
    ApplicationViewPort* viewport = nullptr;
    // Kept for the data; this renderer has no pass word to replace.
    uint32_t pass_word = 0;
    kvl::idstring layer_setup;

private:
    LayerManager* _manager;
};
