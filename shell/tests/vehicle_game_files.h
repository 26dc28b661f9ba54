#pragma once
// The car games' units: "car", a 100 kg chassis slab 200 cm long along y
// whose centre is the unit's origin, on four wheels (their objects w1 to
// w4) at its lower corners, 80 cm ahead and behind, reaching 75 cm below
// them; "floor", an 80 m fixed box whose top is the unit's origin; "ramp",
// a 6 m one. A car stands on a floor when spawned 80 cm above it.
#include "../../engine/application/tests/physics/body_models.h"

#include <string>
#include <utility>
#include <vector>

namespace vehicle_game {

// (path in the game, contents).
inline std::vector<std::pair<std::string, std::string>> car_game_files() {
    std::vector<body_test::BodyMesh> meshes{body_test::box_mesh("slab", {-50, -100, -10}, {50, 100, 10})};
    std::string objects, wheels;
    const char* const corners[] = {"-50 80 -10", "50 80 -10", "-50 -80 -10", "50 -80 -10"};
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "w" + std::to_string(i);
        meshes.push_back(body_test::box_mesh(name, {-1, -1, -1}, {1, 1, 1}));
        objects += "<object name=\"" + name + "\"/>";
        // The front wheels steer.
        wheels += "<wheel object=\"" + name + "\" hardpoint=\"" + corners[i - 1] + "\" is_steering=\"" +
                  (i <= 2 ? "true" : "false") + "\"/>";
    }
    const auto box = [](const std::string& name, float half) {
        return body_test::body_models_bytes({body_test::box_mesh(name, {-half, -half, -20}, {half, half, 0})});
    };
    const auto fixed = [](const std::string& name) {
        return "<dynamic_object><korvel file=\"units/" + name + ".korvel\" orientation_object=\"" + name +
               "\"/><object name=\"" + name + "\"/><body name=\"" + name + "\" template=\"ground\"><object name=\"" +
               name + "\" collision_type=\"box\"/></body></dynamic_object>";
    };
    return {
        {"units/car.korvel", body_test::body_models_bytes(meshes)},
        {"data/objects/car.xml",
         R"(<dynamic_object><korvel file="units/car.korvel" orientation_object="slab"/><object name="slab"/>)" +
             objects + R"(<body name="chassis"><object name="slab" collision_type="box" mass="100"/></body>)" +
             R"(<vehicle name="car"><chassis body="chassis"/><wheels>)" + wheels +
             "</wheels></vehicle></dynamic_object>"},
        {"data/units/car.xml", R"(<unit slot="6" object="car.xml"><network sync="bodies"/></unit>)"},
        {"units/floor.korvel", box("floor", 4000)},
        {"data/objects/floor.xml", fixed("floor")},
        {"data/units/floor.xml", R"(<unit slot="1" object="floor.xml"/>)"},
        {"units/ramp.korvel", box("ramp", 300)},
        {"data/objects/ramp.xml", fixed("ramp")},
        {"data/units/ramp.xml", R"(<unit slot="1" object="ramp.xml"/>)"},
    };
}

} // namespace vehicle_game
