#pragma once
// gui::Gui: the root of one scene's script gui. It creates, updates and
// destroys the scene's workspaces, renders them through the atom merger it
// shares with them, and keeps the scene's preloaded gui resources.
#include "gui/gui_workspace.h"
#include "gui/preload_cache.h"

#include "korvelx/gui/atommerger.h"
#include "korvelx/render/render_state_object.h"

#include <memory>
#include <vector>

namespace kvl {
class RenderDevice;
class SceneBase;
class Texture;
} // namespace kvl

namespace gui {

class Gui : public kvl::ScriptReference<Gui>, public kvl::RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 0x20BF0878;
    static constexpr const char* TYPE_NAME = "Gui";
    static void register_script_methods(kvl::script::ClassBinding<Gui>& binding);
    // The render state flag of the workspace list.
    static constexpr uint32_t FREEZE_WORKSPACES = 4;

    explicit Gui(kvl::SceneBase* scene);
    ~Gui() override;
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    Workspace* create_screen_workspace(const Workspace::ScreenPlacement& placement);
    Workspace* create_world_workspace(int32_t width, int32_t height, const kvl::Vector3& position,
                                      const kvl::Vector3& x_axis, const kvl::Vector3& y_axis);
    Workspace* create_object_workspace(int32_t width, int32_t height, kvl::Object3D* object,
                                       const kvl::Vector3& offset);
    // A workspace of another Gui, or null, changes nothing.
    void destroy_workspace(Workspace* workspace);
    void destroy_all_workspaces();
    // Definitions and resources go, then the workspaces, last created first.
    void clear();
    void update();
    void render_scene_workspaces(kvl::RenderDevice& device);
    // The list copy for the render thread, at the sync point.
    void freeze(uint32_t flags) override;

    // Width and height of the texture; 0, 0 without one.
    void texture_size(kvl::Texture* texture, uint32_t& width, uint32_t& height) const;

    PreloadCache& preload_cache() { return *_preload; }
    kvl_gui::AtomMerger* merger() const { return _merger; }
    kvl::SceneBase* scene() const { return _scene; }
    const std::vector<Workspace*>& workspaces() const { return _workspaces; }
    const std::vector<Workspace*>& render_workspaces() const { return *_render_list; }

private:
    Workspace* adopt(Workspace* workspace);

    std::unique_ptr<PreloadCache> _preload;
    kvl::SceneBase* _scene;
    kvl_gui::AtomMerger* _merger;
    std::vector<Workspace*> _workspaces;
    std::vector<Workspace*> _render_workspaces;
    const std::vector<Workspace*>* _render_list;
};

} // namespace gui
