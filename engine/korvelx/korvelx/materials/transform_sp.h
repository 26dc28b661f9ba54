#pragma once
// TransformSP: the transform part of a shader-parameter source, the world,
// view and projection matrices of one draw (row vectors, translation in the
// fourth row). TransformSP3D is the plain one: its own world matrix and the
// rendered camera's view and projection.
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/maths/matrix4.h"

namespace kvl {

// The identity until an owner knows better (a material's shader draws in
// whatever space its object hands it).
class TransformSP {
public:
    virtual const Matrix4& world() { return Matrix4::identity(); }
    virtual const Matrix4& view() { return Matrix4::identity(); }
    virtual const Matrix4& projection() { return Matrix4::identity(); }
    virtual ~TransformSP() = default;
};

class TransformSP3D : public TransformSP {
public:
    // The world matrix lives with the drawn object; none means identity.
    explicit TransformSP3D(const Matrix4* world = nullptr) : _world(world) {}

    const Matrix4& world() override { return _world ? *_world : Matrix4::identity(); }
    const Matrix4& view() override { return rendered_camera().view; }
    const Matrix4& projection() override { return rendered_camera().projection; }
    void set_world(const Matrix4* world) { _world = world; }

private:
    const Matrix4* _world;
};

} // namespace kvl
