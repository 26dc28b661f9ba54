#pragma once
// The debug line objects a scene draws after its contents: four line
// objects and a timed pair, either the engine's shared ones or the scene's
// own. Shared ones are looked up as they are used, so a scene never keeps
// one past the engine's end.
#include <array>
#include <memory>

namespace kvl {
class LineObject3D;
class LineObjectPair;
class RenderDevice;
} // namespace kvl

namespace ps3_name_collision {

class SceneDebugLines {
public:
    static constexpr int LINE_OBJECT_COUNT = 4;

    explicit SceneDebugLines(bool shared);
    ~SceneDebugLines();
    SceneDebugLines(const SceneDebugLines&) = delete;
    SceneDebugLines& operator=(const SceneDebugLines&) = delete;

    bool shared() const { return _shared; }
    // Index 0 to 3 in the engine's order (normal, no depth test, permanent,
    // screen); null for another index, or when shared and the engine is gone.
    kvl::LineObject3D* line_object(int index) const;
    kvl::LineObjectPair* timed_lines() const;
    // The four line objects, then both of the pair.
    void render(kvl::RenderDevice& device) const;

private:
    bool _shared;
    std::array<std::unique_ptr<kvl::LineObject3D>, LINE_OBJECT_COUNT> _own;
    std::unique_ptr<kvl::LineObjectPair> _own_timed;
};

} // namespace ps3_name_collision
