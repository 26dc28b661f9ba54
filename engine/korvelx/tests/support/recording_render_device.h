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

private:
    kvl::ImageFormat _format;
};

} // namespace kvl_test
