#pragma once
// What a layer setup attaches to its layers besides their own atoms: post
// processors and interleaved scenes. The device runs them after the layer's
// queue, in file order; the setup owns them.
#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_device.h"

#include <cstdint>
#include <string>

class ApplicationViewPort;
class LayerManager;

namespace ps3_name_collision {
class SceneManager;
}

// A post processor as the layers file names it: its target and definition
// file and the effect it starts with. Loading the file and drawing come with
// the post-processing effects; until then it draws nothing.
class PostProcessor : public kvl::RenderLayer::Callback {
public:
    PostProcessor(kvl::idstring name, kvl::Texture* target, std::string file)
        : name(name), target(target), file(std::move(file)) {}
    void after_draw(kvl::RenderDevice&) override {}

    kvl::idstring name;
    kvl::Texture* target;
    std::string file;
    kvl::idstring default_effect;
};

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
