#pragma once
// The layer setups of the layers file: each an ordered list of render layers
// the device draws every frame. "DEFAULT" is built in; rendering a scene
// activates the scene's setup and pops it afterwards, so the device always
// holds the setup on top of the stack. Render targets, post processors and
// interleaved scenes come with the layer subsystem.
#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_device.h"
#include "korvelx/utility/singleton.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Node;
}

class ApplicationViewPort;

class LayerManager : public kvl::Singleton<LayerManager, kvl::EmptySingeltonTagStruct> {
public:
    struct LayerSetup {
        kvl::RenderLayers layers;
        // Carried for the device: standard kinds 0 to 6, the others from 7 in file order.
        std::vector<int32_t> layer_ids;
        int32_t next_layer_id = 7;
        std::array<float, 4> clear_color{0.0f, 0.0f, 0.0f, 1.0f};
    };

    explicit LayerManager(kvl::RenderDevice* device);
    virtual ~LayerManager();
    LayerManager(const LayerManager&) = delete;
    LayerManager& operator=(const LayerManager&) = delete;

    // Reads the layers file; another root than "korvel_layers" (or no file)
    // logs on "ERR" and leaves the setups as they are.
    void load(const std::string& path);
    // Pushes the setup (null for an unknown name) and hands it to the device.
    void activate_layer_config(kvl::idstring name);
    // Pops the top setup and hands the new top to the device.
    void pop_layer_config();
    LayerSetup* find_setup(kvl::idstring name);
    LayerSetup* current() const { return _current; }
    size_t active_depth() const { return _active.size(); }
    // False (and nothing changes) for a setup the manager does not know.
    bool set_clear_color(kvl::idstring name, const std::array<float, 4>& color);
    // Makes sure the viewport has an effect for every post processor of the
    // setup; there are none yet.
    void prepare_viewport(kvl::idstring name, ApplicationViewPort& viewport) {
        (void)name;
        (void)viewport;
    }
    // Hands the device the named render targets.
    void set_named_textures();
    // The setups by name, "DEFAULT" among them.
    const std::map<kvl::idstring, std::unique_ptr<LayerSetup>>& setups() const { return _setups; }

private:
    // Gives the device the top setup's layers and clear colour.
    void hand_current_to_device();
    void read_setup(const kvl::Node& node);
    void read_layer(LayerSetup& setup, const kvl::Node& node);

    std::map<kvl::idstring, std::unique_ptr<LayerSetup>> _setups;
    std::vector<LayerSetup*> _active;
    LayerSetup* _current = nullptr;
    kvl::RenderDevice::NamedTextures _render_targets;
    kvl::RenderDevice* _device;
};
