#include "gui/gui.h"

#include "korvelx/materials/texture.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include <algorithm>

namespace gui {

Gui::Gui(kvl::SceneBase* scene)
    : _preload(std::make_unique<PreloadCache>()), _scene(scene), _merger(new kvl_gui::AtomMerger()),
      _render_list(threaded_rendering() ? &_render_workspaces : &_workspaces) {}

Gui::~Gui() {
    clear();
    kvl::deferred_delete(_merger);
    _merger = nullptr;
}

Workspace* Gui::adopt(Workspace* workspace) {
    _workspaces.push_back(workspace);
    schedule_render_state(FREEZE_WORKSPACES);
    return workspace;
}

Workspace* Gui::create_screen_workspace(const Workspace::ScreenPlacement& placement) {
    return adopt(new Workspace(this, placement));
}

Workspace* Gui::create_world_workspace(int32_t width, int32_t height, const kvl::Vector3& position,
                                       const kvl::Vector3& x_axis, const kvl::Vector3& y_axis) {
    return adopt(new Workspace(this, width, height, position, x_axis, y_axis));
}

Workspace* Gui::create_object_workspace(int32_t width, int32_t height, kvl::Object3D* object,
                                        const kvl::Vector3& offset) {
    return adopt(new Workspace(this, width, height, object, offset));
}

void Gui::destroy_workspace(Workspace* workspace) {
    const auto found = std::find(_workspaces.begin(), _workspaces.end(), workspace);
    if (workspace && found != _workspaces.end()) {
        kvl::deferred_delete(workspace);
        _workspaces.erase(found);
    }
    schedule_render_state(FREEZE_WORKSPACES);
}

void Gui::destroy_all_workspaces() {
    for (Workspace* workspace : _workspaces)
        kvl::deferred_delete(workspace);
    _workspaces.clear();
    schedule_render_state(FREEZE_WORKSPACES);
}

void Gui::clear() {
    _preload->clear_definitions();
    _preload->release_all();
    while (!_workspaces.empty()) {
        kvl::deferred_delete(_workspaces.back());
        _workspaces.pop_back();
    }
    schedule_render_state(FREEZE_WORKSPACES);
}

void Gui::update() {
    // A workspace's update may create or destroy workspaces: the length is
    // read again before each step.
    for (size_t i = 0; i < _workspaces.size(); ++i)
        _workspaces[i]->update();
}

void Gui::render_scene_workspaces(kvl::RenderDevice& device) {
    _merger->update(device);
    for (Workspace* workspace : *_render_list)
        workspace->render_merged(device);
}

void Gui::freeze(uint32_t flags) {
    if (flags & FREEZE_WORKSPACES)
        _render_workspaces = _workspaces;
}

void Gui::texture_size(kvl::Texture* texture, uint32_t& width, uint32_t& height) const {
    width = 0;
    height = 0;
    if (!texture)
        return;
    const kvl::ImageFormat& description = texture->description();
    width = description.width;
    height = description.height;
}

} // namespace gui
