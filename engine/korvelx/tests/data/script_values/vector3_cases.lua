-- Vector3 and mvector3 seen from scripts.

local constructors = {
    {"no arguments", Vector3(), 0, 0, 0},
    {"numbers", Vector3(1, 2, 3), 1, 2, 3},
    {"numeric string", Vector3(1, "2"), 1, 2, 0},
    {"table counts as 0", Vector3(1, {}), 1, 0, 0},
    {"non-numeric string counts as 0", Vector3("x", 5, nil), 0, 5, 0},
}
for _, c in ipairs(constructors) do expect_vector("Vector3 " .. c[1], c[2], c[3], c[4], c[5], 0) end

local v = Vector3(1, 2, 3)
local arithmetic = {
    {"v * 2", v * 2, 2, 4, 6},
    {"2 * v", 2 * v, 2, 4, 6},
    {"v * v is zero", v * v, 0, 0, 0},
    {"v * numeric string is zero", v * "2", 0, 0, 0},
    {"v * rotation is zero", v * Rotation(), 0, 0, 0},
    {"v / 2", v / 2, 0.5, 1, 1.5},
    {"v / 0 is zero", v / 0, 0, 0, 0},
    {"2 / v is zero", 2 / v, 0, 0, 0},
    {"v / v is zero", v / v, 0, 0, 0},
    {"v + v", v + v, 2, 4, 6},
    {"v - Vector3(1, 1, 1)", v - Vector3(1, 1, 1), 0, 1, 2},
    {"-v", -v, -1, -2, -3},
    {"with_x", v:with_x(9), 9, 2, 3},
    {"with_y", v:with_y(9), 1, 9, 3},
    {"with_z", v:with_z(9), 1, 2, 9},
    {"cross", Vector3(1, 0, 0):cross(Vector3(0, 1, 0)), 0, 0, 1},
    {"rotate_with yaw 90 turns y to z", Vector3(0, 1, 0):rotate_with(Rotation(90, 0, 0)), 0, 0, 1},
    {"normalized", Vector3(3, 0, 4):normalized(), 0.6, 0, 0.8},
    {"normalized below 0.0001", Vector3(0, 0, 0.00005):normalized(), 0, 0, 0},
}
for _, c in ipairs(arithmetic) do expect_vector(c[1], c[2], c[3], c[4], c[5]) end

expect_error("v + number is an error", function() return v + 1 end, "Vector3")
expect_error("v - polar is an error", function() return v - Polar(1, 2, 3) end, "Vector3")
expect_error("dot with a rotation is an error", function() return v:dot(Rotation()) end, "Vector3")
expect_error("rotate_with a vector is an error", function() return v:rotate_with(v) end, "Rotation")
expect_error("method on a non-vector is an error", function() return Vector3.length(5) end, "Vector3")

local indexing = {
    {"x", v.x, 1}, {"y", v.y, 2}, {"z", v.z, 3},
    {"[1]", v[1], 1}, {"[2]", v[2], 2}, {"[3]", v[3], 3},
    {"w", v.w, nil}, {"[4]", v[4], nil}, {"[0]", v[0], nil}, {"xy", v.xy, nil},
    {"type_name", v.type_name, "Vector3"},
    {"length method", v.length, Vector3.length},
}
for _, c in ipairs(indexing) do expect_eq("index " .. c[1], c[2], c[3]) end

expect_no_error("field write raises nothing", function() v.x = 100 end)
expect_eq("field write is ignored", v.x, 1)

local comparisons = {
    {"equal", Vector3(1, 2, 3) == Vector3(1, 2, 3), true},
    {"not equal", Vector3(1, 2, 3) == Vector3(1, 2, 4), false},
    {"less by x", Vector3(0, 9, 9) < Vector3(1, 0, 0), true},
    {"less by z", Vector3(1, 2, 3) < Vector3(1, 2, 4), true},
    {"not less when equal", Vector3(1, 2, 3) < Vector3(1, 2, 3), false},
    {"less or equal when equal", Vector3(1, 2, 3) <= Vector3(1, 2, 3), true},
    {"greater is not less or equal", Vector3(2, 0, 0) <= Vector3(1, 9, 9), false},
}
for _, c in ipairs(comparisons) do expect_eq(c[1], c[2], c[3]) end

expect_eq("text", tostring(Vector3(1, 2.5, -3)), "Vector3(1, 2.5, -3)")
expect_eq("tostring method", Vector3(1, 2.5, -3):tostring(), "Vector3(1, 2.5, -3)")
expect_near("length", Vector3(3, 4, 0):length(), 5)
expect_near("dot", v:dot(Vector3(1, 1, 1)), 6)
expect_near("angle of perpendicular axes", Vector3(1, 0, 0):angle(Vector3(0, 1, 0)), 90)
expect_near("angle with the zero vector", Vector3(1, 0, 0):angle(Vector3()), 90)
expect_near("angle of opposite vectors", Vector3(1, 0, 0):angle(Vector3(-2, 0, 0)), 180, 1e-3)

-- "spread" caps its angle at 89 degrees and takes its absolute value; the
-- mvector3 form uses the angle as given.
local axis = Vector3(0, 0, 1)
local function replay(state, f) set_random_state(state) return f() end
for _, c in ipairs({{120, 89}, {-30, 30}, {45, 45}}) do
    local by_method = replay(12345, function() return axis:spread(c[1]) end)
    local in_place = replay(12345, function() local a = mvector3.copy(axis) mvector3.spread(a, c[2]) return a end)
    expect_eq("spread " .. c[1] .. " as " .. c[2], by_method, in_place)
    expect_eq("spread " .. c[1] .. " within the cone", by_method:angle(axis) <= c[2] + 1e-3, true)
end
local minus = replay(99, function() local a = mvector3.copy(axis) mvector3.spread(a, -30) return a end)
local plus = replay(99, function() local a = mvector3.copy(axis) mvector3.spread(a, 30) return a end)
expect_eq("mvector3 spread keeps the sign", minus == plus, false)
for _, d in ipairs({Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0.3, -0.2, 0.9)}) do
    expect_near("random_orthogonal of " .. tostring(d), d:random_orthogonal():dot(d), 0, 1e-5)
end

local polars = {
    {"to_polar", Vector3(0, 2, 0):to_polar(), 2, 0, 90},
    {"reference frame", Vector3(0, 0, 5):to_polar_with_reference(Vector3(0, 1, 0), Vector3(0, 0, 1)), 5, 90, 0},
    {"zero forward", Vector3(1, 2, 3):to_polar_with_reference(Vector3(), Vector3(0, 0, 1)), 0, 0, 0},
    {"up along forward", Vector3(3, 0, 0):to_polar_with_reference(Vector3(1, 0, 0), Vector3(2, 0, 0)), 3, 0, 0},
}
for _, c in ipairs(polars) do
    expect_near(c[1] .. " r", c[2].r, c[3])
    expect_near(c[1] .. " pitch", c[2].pitch, c[4], 1e-3)
    expect_near(c[1] .. " spin", c[2].spin, c[5], 1e-3)
end
expect_error("to_polar of an infinite vector", function() return Vector3(math.huge, 0, 0):to_polar() end, "nice(v)")

-- mvector3 writes into its first argument.
local a = Vector3(1, 2, 3)
local same = a
mvector3.set_x(a, 7)
expect_eq("set_x changes every holder", same.x, 7)
mvector3.set_static(a, 4, "5")
expect_vector("set_static", a, 4, 5, 0, 0)
local components = {{0, 4}, {1, 5}, {2, 0}}
for _, c in ipairs(components) do expect_eq("get_index " .. c[1], mvector3.get_index(a, c[1]), c[2]) end
mvector3.set_index(a, 2, 9)
expect_eq("set_index 2", a.z, 9)
for _, bad in ipairs({-1, 3, 100}) do
    expect_error("get_index " .. bad, function() return mvector3.get_index(a, bad) end, "index")
    expect_error("set_index " .. bad, function() mvector3.set_index(a, bad, 1) end, "index")
end
expect_error("mvector3 on a rotation", function() mvector3.set_zero(Rotation()) end, "Vector3")
expect_error("mvector3 source of another kind", function() mvector3.add(a, Color()) end, "Vector3")
expect_error("mvector3 on a table", function() mvector3.x({}) end, "Vector3")

local n = Vector3(0, 0, 0.00005)
expect_near("normalize returns the old length", mvector3.normalize(n), 0.00005, 1e-9)
expect_vector("normalize leaves zero", n, 0, 0, 0, 0)

local b = Vector3(1, 2, 3)
mvector3.add(b, b)
expect_vector("add into a source", b, 2, 4, 6, 0)
mvector3.cross(b, Vector3(1, 0, 0), Vector3(0, 1, 0))
expect_vector("cross", b, 0, 0, 1, 0)
mvector3.lerp(b, Vector3(0, 0, 0), Vector3(10, 0, 0), 0.25)
expect_vector("lerp", b, 2.5, 0, 0)
mvector3.set_length(b, 5)
expect_vector("set_length", b, 5, 0, 0)
mvector3.set_zero(b)
mvector3.set_length(b, 5)
expect_vector("set_length of zero leaves it", b, 0, 0, 0, 0)
expect_eq("is_zero", mvector3.is_zero(b), true)
mvector3.set_static(b, 1, 1, 1)
mvector3.divide(b, 0)
expect_eq("divide by zero is infinite", b.x, math.huge)
mvector3.set_static(b, 0, 0, 0)
mvector3.step(b, Vector3(10, 0, 0), 4)
expect_vector("step moves a towards b", b, 4, 0, 0)
mvector3.step(b, Vector3(10, 0, 0), 100)
expect_vector("step stops at b", b, 10, 0, 0, 0)
mvector3.set_static(b, 5, -1, 2)
mvector3.min(b, Vector3(1, 1, 1))
expect_vector("min", b, 1, -1, 1, 0)
mvector3.max(b, Vector3(0, 0, 3))
expect_vector("max", b, 1, 0, 3, 0)
expect_eq("less", mvector3.less(Vector3(0, 0, 0), Vector3(1, 1, 1)), true)
expect_eq("less needs every component", mvector3.less(Vector3(0, 2, 0), Vector3(1, 1, 1)), false)
expect_eq("not_equal", mvector3.not_equal(Vector3(1, 2, 3), Vector3(1, 2, 3)), false)
expect_near("distance", mvector3.distance(Vector3(1, 1, 1), Vector3(4, 5, 1)), 5)
mvector3.set_static(b, 0, 1, 0)
mvector3.rotate_with(b, Rotation(90, 0, 0))
expect_vector("rotate_with", b, 0, 0, 1)
local c = mvector3.copy(b)
mvector3.negate(c)
expect_vector("copy is a new value", b, 0, 0, 1)
expect_vector("negate", c, 0, 0, -1)
