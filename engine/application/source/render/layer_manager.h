#pragma once
// The layer setups of the layers file: each an ordered list of render layers
// the device draws every frame. "DEFAULT" is built in; rendering a scene
// activates the scene's setup and pops it afterwards, so the device always
// holds the setup on top of the stack. The file's named render targets are
// made here too; layers draw into them by name.
#include "layer_objects.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/utility/singleton.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Node;
class VariantMap;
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
        // By name; the first of a name stays in the map.
        std::map<kvl::idstring, std::unique_ptr<PostProcessor>> post_processors;
        // A post processor whose name was taken: still on its layer.
        std::vector<std::unique_ptr<PostProcessor>> unnamed_post_processors;
        std::vector<std::unique_ptr<InterleavedScene>> interleaved_scenes;
    };
    using InterleavedScenes = std::vector<std::unique_ptr<InterleavedScene>>;

    explicit LayerManager(kvl::RenderDevice* device);
    virtual ~LayerManager();
    LayerManager(const LayerManager&) = delete;
    LayerManager& operator=(const LayerManager&) = delete;

    // Reads the layers file; another root than "korvel_layers" (or no file)
    // logs on "ERR" and leaves the setups as they are.
    void load(const std::string& path);
    // Pushes the setup (null for an unknown name) and hands it to the device;
    // answers the setup's interleaved scenes (none for an unknown name).
    const InterleavedScenes& activate_layer_config(kvl::idstring name);
    // Pops the top setup and hands the new top to the device.
    void pop_layer_config();
    LayerSetup* find_setup(kvl::idstring name);
    LayerSetup* current() const { return _current; }
    size_t active_depth() const { return _active.size(); }
    // False (and nothing changes) for a setup the manager does not know.
    bool set_clear_color(kvl::idstring name, const std::array<float, 4>& color);
    // Makes sure the viewport has an effect for every post processor of the
    // setup, so that the render thread finds them made; an unknown setup
    // does nothing.
    void prepare_viewport(kvl::idstring name, ApplicationViewPort& viewport);
    // Hands the device the named render targets.
    void set_named_textures();

    // "back_buffer" and "back_buffer_copy" are the device's back buffer,
    // "depth_buffer" its depth-stencil buffer; other names are the file's
    // targets. Null when there is none.
    kvl::Texture* find_render_target(kvl::idstring name) const { return find_target(name, _render_targets); }
    // The file's named targets (the device's buffers are not among them).
    const kvl::RenderDevice::NamedTextures& render_targets() const { return _render_targets; }
    // One render_target, conditional_render_target or render_target_alias
    // element: the target made goes into owned, its name into targets (a name
    // again replaces the earlier entry). Other elements do nothing.
    void load_render_targets(const kvl::Node& node, kvl::RenderDevice::NamedTextures& targets,
                             std::vector<std::unique_ptr<kvl::RenderTarget>>& owned);
    // Every term of "name=value|name=value" holds in the map: a value starting
    // with a digit compares as a number, "true" and "false" as a boolean; a
    // term without one "=" or with another value places no condition, a name
    // not in the map fails.
    static bool match_settings(const std::string& expression, const kvl::VariantMap* settings);
    // The setups by name, "DEFAULT" among them.
    const std::map<kvl::idstring, std::unique_ptr<LayerSetup>>& setups() const { return _setups; }

private:
    // Gives the device the top setup's layers and clear colour.
    void hand_current_to_device();
    kvl::Texture* find_target(kvl::idstring name, const kvl::RenderDevice::NamedTextures& targets) const;
    // A defined or ndefined block: whether the part before its else is taken.
    bool criteria_hold(const kvl::Node& block) const;
    // The children of a defined/ndefined block that its criteria take.
    std::vector<const kvl::Node*> taken_children(const kvl::Node& block) const;
    void read_root_child(const kvl::Node& node);
    void read_setup(const kvl::Node& node);
    void read_setup_child(LayerSetup& setup, const kvl::Node& node, kvl::RenderLayer*& last_layer);
    void read_post_processor(LayerSetup& setup, const kvl::Node& node, kvl::RenderLayer* last_layer);
    // The new layer, or null when the element yields none.
    kvl::RenderLayer* read_layer(LayerSetup& setup, const kvl::Node& node);

    std::map<kvl::idstring, std::unique_ptr<LayerSetup>> _setups;
    std::vector<LayerSetup*> _active;
    LayerSetup* _current = nullptr;
    kvl::RenderDevice::NamedTextures _render_targets;
    std::vector<std::unique_ptr<kvl::RenderTarget>> _owned_render_targets;
    kvl::RenderDevice* _device;
};
