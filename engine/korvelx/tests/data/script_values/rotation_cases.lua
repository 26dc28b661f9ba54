-- Rotation and mrotation seen from scripts.

local function expect_axes(name, r, want, tolerance)
    tolerance = tolerance or 1e-4
    local x, y, z = want:x(), want:y(), want:z()
    expect_vector(name .. " x axis", r:x(), x.x, x.y, x.z, tolerance)
    expect_vector(name .. " y axis", r:y(), y.x, y.y, y.z, tolerance)
    expect_vector(name .. " z axis", r:z(), z.x, z.y, z.z, tolerance)
end

local identity = Rotation()
local ex, ey, ez = Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)
local constructors = {
    {"no arguments", Rotation(), identity},
    {"a string", Rotation("yaw"), identity},
    {"one number", Rotation(90), Rotation(90, 0, 0)},
    {"numbers", Rotation(10, 20, 30), Rotation:yaw_pitch_roll(10, 20, 30)},
    {"one vector", Rotation(ez), identity},
    {"axis and angle", Rotation(ez, 45), Rotation:vector_rotation(ez, 45)},
    {"two vectors and a number", Rotation(ex, ey, 7), identity},
    {"three vectors", Rotation(ey, ez, ex), Rotation:xyz(ey, ez, ex)},
    {"two vectors", Rotation(ey, ez), Rotation:look_at(ey, ez)},
}
for _, c in ipairs(constructors) do expect_eq("Rotation " .. c[1], c[2], c[3]) end
expect_eq("text in degrees", tostring(Rotation(10, 20, 30)), "Rotation(10, 20, 30)")

local r = Rotation(30, -20, 75)
local q = Rotation(ez, 130)
expect_axes("r * inverse", r * r:inverse(), identity)
expect_axes("rotation_difference(r, q) * r", Rotation:rotation_difference(r, q) * r, q)
expect_axes("about z by 90", Rotation(ez, 90), Rotation:xyz(ey, -ex, ez))
expect_axes("look along y with up z", Rotation:look_at(ey, ez), identity)
expect_axes("look from, to, up", Rotation:look_at(Vector3(5, 5, 5), Vector3(5, 9, 5), ez), identity)
expect_axes("slerp half way", identity:slerp(Rotation(ez, 90), 0.5), Rotation(ez, 45))

-- Yaw, pitch and roll read back for a pitch strictly between -90 and 90.
local angles = {{10, 20, 30}, {-170, 89, 5}, {0, -45, -90}, {179, 0, -179}, {45, -89, 60}}
for _, a in ipairs(angles) do
    local name = "yaw_pitch_roll(" .. a[1] .. ", " .. a[2] .. ", " .. a[3] .. ")"
    local rotation = Rotation(a[1], a[2], a[3])
    expect_near(name .. " yaw", rotation:yaw(), a[1], 0.05)
    expect_near(name .. " pitch", rotation:pitch(), a[2], 0.05)
    expect_near(name .. " roll", rotation:roll(), a[3], 0.05)
    expect_near(name .. " mrotation.yaw", mrotation.yaw(rotation), rotation:yaw(), 0)
end
-- At +-90 the yaw reads 0 and the roll carries the rest of the turn.
for _, pitch in ipairs({90, -90}) do
    local rotation = Rotation(30, pitch, 20)
    expect_near("pole " .. pitch .. " yaw", rotation:yaw(), 0, 0)
    expect_near("pole " .. pitch .. " pitch", rotation:pitch(), pitch, 1e-3)
    expect_axes("pole " .. pitch .. " same rotation", Rotation(0, pitch, rotation:roll()), rotation, 1e-3)
end

-- Up along forward: the rows x and z are zero, and that is no error.
expect_eq("look_at with up along forward", Rotation:look_at(ey, Vector3(0, 3, 0)), Rotation:xyz(Vector3(), ey, Vector3()))

expect_eq("index x is the method", r.x, Rotation.x)
expect_error("field assignment", function() r.x = 1 end)
expect_error("times a vector", function() return r * ex end, "Rotation")
expect_error("times a number", function() return 2 * r end, "Rotation")
expect_error("xyz of numbers", function() return Rotation:xyz(1, 2, 3) end, "Vector3")

-- mrotation writes into its first argument (the axes into the vector).
local m = Rotation()
local holder = m
mrotation.set_yaw_pitch_roll(m, 30, -20, 75)
expect_eq("set_yaw_pitch_roll", holder, r)
mrotation.invert(m)
expect_eq("invert", m, r:inverse())
mrotation.set_zero(m)
expect_eq("set_zero", m, identity)
mrotation.set_axis_angle(m, ez, 130)
expect_eq("set_axis_angle", m, q)
mrotation.multiply(m, r)
expect_eq("multiply", m, q * r)
mrotation.rotation_difference(m, r, q)
expect_eq("rotation_difference", m, Rotation:rotation_difference(r, q))
mrotation.set_xyz(m, ey, ez, ex)
expect_eq("set_xyz", m, Rotation:xyz(ey, ez, ex))
mrotation.set_look_at(m, ex, ez)
expect_eq("set_look_at", m, Rotation:look_at(ex, ez))
mrotation.set_look_from_to(m, Vector3(1, 1, 1), Vector3(1, 1, 5), ex)
expect_eq("set_look_from_to", m, Rotation:look_at(Vector3(1, 1, 1), Vector3(1, 1, 5), ex))
mrotation.slerp(m, identity, q, 0.25)
expect_eq("slerp", m, identity:slerp(q, 0.25))
expect_eq("equal", mrotation.equal(r, Rotation(30, -20, 75)), true)
local axis = Vector3()
mrotation.y(r, axis)
expect_eq("axis written into the vector", axis, r:y())
expect_eq("rotation unchanged by the axis", r, Rotation(30, -20, 75))
expect_error("mrotation on a vector", function() mrotation.invert(ex) end, "Rotation")
expect_error("axis into a rotation", function() mrotation.x(r, Rotation()) end, "Vector3")
