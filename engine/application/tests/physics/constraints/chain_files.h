#pragma once
// The chain unit's files: two 20 cm boxes with bodies, "anchor_body" at the
// origin and "weight_body" 100 cm below, and the constraints a test gives.
#include "../body_models.h"

#include <string>
#include <vector>

namespace constraint_world_test {

// Two 20 cm boxes: the anchor at the origin, the weight 100 cm below it.
// The anchor is pinned to the world at its centre; the weight hangs from
// it by a joint half-way between them. The attributes go on the bodies'
// elements ("keyframed", "fixed").
inline std::string chain_object(const std::string& pin, const std::string& link,
                                const std::string& anchor_attributes = "",
                                const std::string& weight_attributes = "") {
    return R"(<dynamic_object><korvel file="units/chain.korvel" orientation_object="anchor"/>
        <object name="anchor"/><object name="weight"/>
        <body name="anchor_body" mass="10" )" +
           anchor_attributes + R"(><object name="anchor" collision_type="box"/></body>
        <body name="weight_body" mass="10" )" +
           weight_attributes + R"(><object name="weight" collision_type="box"/></body>
        <constraints>)" + pin + link + "</constraints></dynamic_object>";
}

// The weight mesh sits 100 cm below the anchor's.
inline std::vector<body_test::BodyMesh> chain_meshes() {
    body_test::BodyMesh weight = body_test::box_mesh("weight", {-10, -10, -10}, {10, 10, 10});
    weight.position = {0, 0, -100};
    return {body_test::box_mesh("anchor", {-10, -10, -10}, {10, 10, 10}), weight};
}

inline const char* const PIN = R"(<ball_and_socket name="pin" body_a="@world" body_b="anchor_body" pivot="vector:0 0 0"/>)";

} // namespace constraint_world_test
