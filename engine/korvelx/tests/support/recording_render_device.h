#pragma once
// Test-side render device that records the atoms it is given, in order, with
// whether they came indexed; everything else it accepts and ignores. The
// immediate flag stands for a device that ignores sort depths.
#include "korvelx/empty_render_device.h"
#include "korvelx/model_render_atom.h"

#include <vector>

namespace kvl_test {

class RecordingRenderDevice : public kvl::EmptyRenderDevice {
public:
    struct Submission {
        kvl::RenderAtom atom;
        bool indexed = false;
    };

    const kvl::ImageFormat& frame_format() override { return _format; }
    void submit_indexed_atom(const kvl::RenderAtom& atom) override { submissions.push_back({atom, true}); }
    void submit_atom(const kvl::RenderAtom& atom) override { submissions.push_back({atom, false}); }
    bool immediate_mode() const override { return immediate; }

    std::vector<Submission> submissions;
    bool immediate = false;

    // Viewport rectangles as set, each with the number of atoms submitted
    // before it; the device answers with the last one, (0, 0, 1, 1) at first.
    struct ViewportChange {
        kvl::RelativeViewport rectangle;
        size_t atoms_before = 0;
    };
    void set_viewport(const kvl::RelativeViewport& rectangle) override {
        viewport_changes.push_back({rectangle, submissions.size()});
        current_viewport = rectangle;
    }
    const kvl::RelativeViewport* viewport() override { return &current_viewport; }
    std::vector<ViewportChange> viewport_changes;
    kvl::RelativeViewport current_viewport;

private:
    kvl::ImageFormat _format;
};

} // namespace kvl_test
