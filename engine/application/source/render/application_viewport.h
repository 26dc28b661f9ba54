#pragma once
// The viewports the application's scripts make and name in "render": a
// simple viewport with a frame stamp, updated once per frame before it is
// drawn. World viewports look at the world, scene viewports at the other
// scenes.
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/render/simple_viewport.h"

#include "post_processor.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ApplicationViewPort : public kvl::SimpleViewPort, public kvl::ScriptReference<ApplicationViewPort> {
public:
    static constexpr uint32_t TYPE_ID = 0x256E3FF0;
    static constexpr const char* TYPE_NAME = "ApplicationViewPort";

    ApplicationViewPort(float x, float y, float width, float height);

    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || kvl::SimpleViewPort::is_a(id) || kvl::ScriptReference<ApplicationViewPort>::is_a(id);
    }
    uint32_t type_id() const override { return TYPE_ID; }

    // The frame the viewport was last updated for; -1 before the first.
    int32_t frame_stamp() const { return _frame_stamp; }
    // Once per frame before drawing: stamps the viewport with the frame.
    virtual void update(int32_t frame_number) { _frame_stamp = frame_number; }

    // Forgets the renderables of the frame before.
    void reset() { set_parent(nullptr); }
    // Before a scene hands its renderables: a top viewport starts empty.
    void prepare() { reset(); }
    // Draws what the scene handed, inside the rectangle, through the camera.
    void draw(kvl::RenderDevice& device) { render(device); }

    // The viewport's effect of the post processor, made on first use.
    PostProcessor::Effect& find_or_create_effect(const PostProcessor& processor);
    // One per post processor drawn with, in creation order.
    const std::vector<std::pair<const PostProcessor*, std::unique_ptr<PostProcessor::Effect>>>& effects() const {
        return _effects;
    }

private:
    int32_t _frame_stamp = -1;
    std::vector<std::pair<const PostProcessor*, std::unique_ptr<PostProcessor::Effect>>> _effects;
};
