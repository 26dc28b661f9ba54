#pragma once
// Workspace: a flat coordinate system for gui objects, placed on the screen,
// in the world, on an object or turned towards the camera as a billboard.
// Its rows are the workspace's x axis, y axis, z axis and origin (row
// vectors). The placement record (screen, billboard, extent) is copied for
// the render side at the freeze, beside the node's own transform.
#include "korvelx/scene/object3d.h"

#include <cstdint>

namespace kvl {
class Camera;
}

namespace kvl_gui {

class AtomMerger;

class Workspace : public kvl::Object3D {
public:
    static constexpr uint32_t TYPE_ID = 60954901;

    struct RenderState {
        bool screen = false;
        bool billboard = false;
        int32_t width = 1;
        int32_t height = 1;
    };

    Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Answers is_a as a plain node does: scripts see an Object3D.
    uint32_t type_id() const override { return TYPE_ID; }
    void freeze(uint32_t flags) override;

    // The merger the workspace's objects join; null: they draw themselves.
    AtomMerger* merger() const { return _merger; }
    void set_merger(AtomMerger* merger) { _merger = merger; }

    // Units (width x height) over the pixels (x, y, w, h) of a target of
    // screen_width x screen_height, y downwards, with Direct3D's half-pixel
    // offset.
    void set_screen(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h, int32_t screen_width,
                    int32_t screen_height);
    void set_world(int32_t width, int32_t height, const kvl::Matrix4& matrix);
    // Spans the object's bounding box, linked under it; null changes nothing.
    void set_object(int32_t width, int32_t height, kvl::Object3D* object, const kvl::Vector3& offset);
    void move(float dx, float dy);
    void scale(float sx, float sy);
    // Radians, about the workspace centre.
    void rotate(float angle);
    void mirror_x();
    void mirror_y();
    // The script gui's billboard switch.
    void set_billboard(bool on);

    const RenderState& state() const { return _main; }
    const RenderState& render_state() const { return *_render; }

    // Render side: the camera's view and the turn that faces the camera,
    // cached per camera and camera version.
    const kvl::Matrix4& billboard_matrix(const kvl::Camera& camera);
    const kvl::Matrix4& billboard_view(const kvl::Camera& camera);

private:
    void publish() { schedule_render_state(0); }

    struct MatrixCache {
        uint32_t camera_version = 0;
        const kvl::Camera* camera = nullptr;
        kvl::Matrix4 matrix = kvl::Matrix4::identity();
    };

    AtomMerger* _merger = nullptr;
    RenderState _main;
    RenderState _copy;
    const RenderState* _render;
    MatrixCache _view_cache;
    MatrixCache _billboard_cache;
};

} // namespace kvl_gui
