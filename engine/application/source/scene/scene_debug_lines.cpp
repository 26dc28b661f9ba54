#include "scene/scene_debug_lines.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/korvel.h"

#include <cstddef>

namespace ps3_name_collision {

SceneDebugLines::SceneDebugLines(bool shared) : _shared(shared) {
    if (_shared)
        return;
    for (std::unique_ptr<kvl::LineObject3D>& lines : _own)
        lines = std::make_unique<kvl::LineObject3D>();
    _own_timed = std::make_unique<kvl::LineObjectPair>(kvl::Korvel::TIMED_LINES_PERIOD);
}

SceneDebugLines::~SceneDebugLines() = default;

kvl::LineObject3D* SceneDebugLines::line_object(int index) const {
    if (index < 0 || index >= LINE_OBJECT_COUNT)
        return nullptr;
    return _shared ? kvl::Korvel::line_object(index) : _own[size_t(index)].get();
}

kvl::LineObjectPair* SceneDebugLines::timed_lines() const {
    return _shared ? kvl::Korvel::timed_lines() : _own_timed.get();
}

void SceneDebugLines::render(kvl::RenderDevice& device) const {
    for (int index = 0; index < LINE_OBJECT_COUNT; ++index)
        if (kvl::LineObject3D* lines = line_object(index))
            lines->render(device);
    if (kvl::LineObjectPair* timed = timed_lines()) {
        timed->object(0).render(device);
        timed->object(1).render(device);
    }
}

} // namespace ps3_name_collision
