#pragma once
// A mover that keeps to the surface of one model's triangle mesh, whatever
// its orientation: each step it goes to the point of the mesh nearest to
// where it wants to be, follows the model when the model moves, and turns
// its up axis to the model's. It never queries the physics scene.
#include "physics/movers/mover.h"

#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <array>
#include <vector>

class MeshCrawlerMoverData;

namespace kvl {
class Model;
}

class MeshCrawlerMover : public kvl::ScriptReference<MeshCrawlerMover, Mover> {
public:
    static constexpr uint32_t TYPE_ID = 0x83E35AE1;
    static constexpr const char* TYPE_NAME = "MeshCrawlerMover";
    static void register_script_methods(kvl::script::ClassBinding<MeshCrawlerMover>& binding);
    using kvl::ScriptReference<MeshCrawlerMover, Mover>::push;
    using Triangle = std::array<kvl::Vector3, 3>;

    MeshCrawlerMover(Unit* unit, const kvl::Vector3& position, const MeshCrawlerMoverData& data);

    bool find_free_position(float, kvl::Vector3& out) override {
        out = _position;
        return true;
    }
    bool standing() const override { return true; }
    void integrate(float dt) override;
    void update(float dt, const kvl::Vector3& displacement, const kvl::GQuat& rotation) override;
    kvl::Vector3 body_penetration(ps3_name_collision::Body*) override { return {0.0f, 0.0f, 0.0f}; }

    // The model crawled on (null: none) with a copy of its triangles. Throws
    // a check failure when the model has no collision geometry or it is no
    // triangle list; indices past the vertices refuse the mesh with an ERR
    // line naming the model, leaving no triangles.
    void set_mesh(kvl::Model* model);
    kvl::Model* mesh_model() const;
    const std::vector<Triangle>& triangles() const { return _mesh_triangles; }
    // Goes to the mesh point nearest to the target.
    void crawl(const kvl::Vector3& target);

private:
    kvl::Matrix4 _mesh_pose;
    bool _mesh_pose_valid = false;
    // Held weakly: the model goes with its unit.
    kvl::WeakPointer<kvl::Model> _mesh_model;
    std::vector<Triangle> _mesh_triangles;
};
