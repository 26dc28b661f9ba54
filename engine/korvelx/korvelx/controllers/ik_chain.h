#pragma once
// A two-bone limb (root, middle and end joint) bent so that its end reaches a
// goal object, in the plane through the root, the goal and a plane target.
// The chain solves at most once per timer-manager update, however many of its
// joints ask; each joint's IKChainRotationController hands on its solved
// local rotation. Bone lengths and rest-pose alignments are taken from the
// pose at the first solve and kept.
#include "korvelx/controllers/controller.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>
#include <vector>

namespace kvl {

class IKChainTarget : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x3D756E0C;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override { return new IKChainTarget(*this); }
    void patch_references(CloneMapping& mapping) override;
    // The record: u32 node count, the nodes' reference ids, then the ids of
    // goal and plane target and the user word. Loading resets the rotations
    // to the identity and the solved stamp to -1.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    // The joint's solved local rotation, solving first when the timer manager
    // has updated since the last solve. A joint outside the chain is logged
    // and thrown.
    const Matrix4& rotation_for(const Object3D* joint);
    void solve();

    // Sizes nodes and rotations alike, the rotations set to the identity.
    void set_nodes(const std::vector<Object3D*>& joints);
    const std::vector<Object3D*>& nodes() const { return _nodes; }
    const std::vector<Matrix4>& rotations() const { return _rotations; }
    std::vector<Matrix4>& rotations() { return _rotations; }
    const std::vector<float>& lengths() const { return _lengths; }
    const std::vector<Matrix4>& bind() const { return _bind; }
    float total_length() const { return _total_length; }
    int32_t solved_stamp() const { return _solved_stamp; }

    Object3D* goal = nullptr;
    Object3D* plane_target = nullptr;
    // Kept for the file; the solver does not read it.
    uint32_t user_word = 0;

private:
    void measure();

    std::vector<Object3D*> _nodes;
    std::vector<float> _lengths;
    std::vector<Matrix4> _bind;
    float _total_length = 0.0f;
    int32_t _solved_stamp = -1;
    std::vector<Matrix4> _rotations;
};

// Yields its joint's rotation from the chain; the time is not used. Without a
// joint or a chain it leaves the output as it was.
class IKChainRotationController final : public RotationController {
public:
    static constexpr uint32_t TYPE_ID = 0xF6C1EEF7;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || RotationController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override { return new IKChainRotationController(*this); }
    void patch_references(CloneMapping& mapping) override;
    // The record: u32 reference ids of joint and chain.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    // The chain's goal and plane target, as they are.
    void collect_dependencies(std::vector<Object3D*>& objects) override;

    void evaluate(const float& time, GQuat& value) override;
    void evaluate_matrix(const float& time, Matrix4& matrix) override;

    Object3D* joint = nullptr;
    IKChainTarget* chain = nullptr;
};

} // namespace kvl
