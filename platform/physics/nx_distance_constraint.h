#pragma once
// Bullet's solver row for a distance joint: along the line between the two
// anchors, pulling when they are further apart than the maximum, pushing
// when nearer than the minimum.
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

class NxDistanceConstraint : public btTypedConstraint {
public:
    // Anchors in each body's centre-of-mass frame; a limit below 0 is not kept.
    NxDistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& anchorA, const btVector3& anchorB,
                         btScalar minDistance, btScalar maxDistance);
    void getInfo1(btConstraintInfo1* info) override;
    void getInfo2(btConstraintInfo2* info) override;
    // No parameters of its own.
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    // Both limits kept and equal: one fixed length.
    bool rod() const { return _min >= 0 && _max >= 0 && _max <= _min; }
    // The anchors in the world, their distance and the line from A to B.
    void measure(btVector3& armA, btVector3& armB, btVector3& line, btScalar& distance) const;
    btVector3 _anchorA;
    btVector3 _anchorB;
    btScalar _min;
    btScalar _max;
};
