#pragma once
// A target camera with three controllers on each side, the camera benchmarks'
// usual load.

namespace bench {

inline const char* const six_controller_cameras = R"(<cameras><camera name="six" type="target">
  <target local_offset="0 0 120">
    <controller type="distance" distance="0" lerp="0.4" max_distance="d * 2 + 10"/>
    <controller type="height" height="20" lerp="0.5"/>
    <controller type="up_vector" lerp="0.3"/>
  </target>
  <camera>
    <controller type="behind" angle="15" lerp="d * 0.01 + 0.2"/>
    <controller type="distance" distance="450" lerp="0.35" max_distance="d * 3 + 50"/>
    <controller type="height" height="180" lerp="0.25"/>
  </camera>
</camera></cameras>)";

} // namespace bench
