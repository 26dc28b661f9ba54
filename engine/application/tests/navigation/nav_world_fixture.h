#pragma once
// A world of fixed boxes on the physics library for the navigation graph's
// casts, each box the one body of a unit (the movers' world). The ground's
// top is z = 0.
#include "../physics/movers/mover_fixture.h"

#include "navigation/navgraph.h"

namespace nav_test {

using kvl::Vector3;
using mover_test::BoxSpec;

inline BoxSpec ground_box(const Vector3& lo, const Vector3& hi) { return {"ground", {lo.x, lo.y, -20}, {hi.x, hi.y, 0}}; }

class NavWorld : public mover_test::MoverWorld {
protected:
    NavGraph graph;
};

} // namespace nav_test
