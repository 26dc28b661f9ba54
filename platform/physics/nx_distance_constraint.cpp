#include "platform/physics/nx_distance_constraint.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace {

constexpr btScalar kErrorRate = 0.2f;

} // namespace

NxDistanceConstraint::NxDistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& anchorA,
                                           const btVector3& anchorB, btScalar minDistance, btScalar maxDistance)
    // A kind of its own: Bullet's debug drawing skips it.
    : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), _anchorA(anchorA), _anchorB(anchorB), _min(minDistance),
      _max(maxDistance) {}

void NxDistanceConstraint::measure(btVector3& armA, btVector3& armB, btVector3& line, btScalar& distance) const {
    armA = m_rbA.getCenterOfMassTransform().getBasis() * _anchorA;
    armB = m_rbB.getCenterOfMassTransform().getBasis() * _anchorB;
    const btVector3 gap = (m_rbB.getCenterOfMassPosition() + armB) - (m_rbA.getCenterOfMassPosition() + armA);
    distance = gap.length();
    // Anchors together: any line serves, the row only has to hold them.
    line = distance > SIMD_EPSILON ? gap / distance : btVector3(1, 0, 0);
}

void NxDistanceConstraint::getInfo1(btConstraintInfo1* info) {
    btVector3 armA, armB, line;
    btScalar distance;
    measure(armA, armB, line, distance);
    const bool held = rod() || (_max >= 0 && distance >= _max) || (_min >= 0 && distance <= _min);
    info->m_numConstraintRows = held ? 1 : 0;
    info->nub = 6 - info->m_numConstraintRows;
}

// The row's velocity is the anchors' approach along the line; its target
// closes the gap to the limit that is passed at the solver's error rate.
void NxDistanceConstraint::getInfo2(btConstraintInfo2* info) {
    btVector3 armA, armB, line;
    btScalar distance;
    measure(armA, armB, line, distance);
    const btVector3 angularA = armA.cross(line);
    const btVector3 angularB = armB.cross(line);
    for (int i = 0; i < 3; ++i) {
        info->m_J1linearAxis[i] = line[i];
        info->m_J1angularAxis[i] = angularA[i];
        info->m_J2linearAxis[i] = -line[i];
        info->m_J2angularAxis[i] = -angularB[i];
    }
    // Its own error rate: the solver's is the contacts' (all of an overlap
    // undone in one step), which would make a caught weight overshoot.
    const btScalar rate = info->fps * kErrorRate;
    if (rod()) {
        // Both ways.
        info->m_constraintError[0] = rate * (distance - _max);
        info->m_lowerLimit[0] = -SIMD_INFINITY;
        info->m_upperLimit[0] = SIMD_INFINITY;
    } else if (_max >= 0 && distance >= _max) {
        // Only pulling the anchors together.
        info->m_constraintError[0] = rate * (distance - _max);
        info->m_lowerLimit[0] = 0;
        info->m_upperLimit[0] = SIMD_INFINITY;
    } else {
        // Only pushing them apart.
        info->m_constraintError[0] = rate * (distance - _min);
        info->m_lowerLimit[0] = -SIMD_INFINITY;
        info->m_upperLimit[0] = 0;
    }
}
