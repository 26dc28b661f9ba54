#pragma once
// What the rendering environment holds of the scene being drawn.
namespace kvl {

class SceneBase {
public:
    virtual ~SceneBase() = default;
};

} // namespace kvl
