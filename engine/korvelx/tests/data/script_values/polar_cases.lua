-- Polar seen from scripts.

local function expect_polar(name, p, r, pitch, spin, tolerance)
    tolerance = tolerance or 1e-3
    if getmetatable(p) ~= Polar then expect_eq(name .. " is a Polar", tostring(p), "Polar") return end
    expect_near(name .. " r", p.r, r, tolerance)
    expect_near(name .. " pitch", p.pitch, pitch, tolerance)
    expect_near(name .. " spin", p.spin, spin, tolerance)
end

local p = Polar(10, 30, 45)
expect_polar("fields", p, 10, 30, 45)
expect_eq("text", tostring(p), "Polar(10, 30, 45)")
expect_polar("no arguments", Polar(), 0, 0, 0, 0)
expect_polar("strings and tables", Polar("2", {}, "x"), 2, 0, 0, 0)

local arithmetic = {
    {"sum", Polar(1, 10, 20) + Polar(2, 5, 5), 3, 15, 25},
    {"spin difference takes the short way", Polar(1, 0, 170) - Polar(1, 0, -170), 0, 0, -20},
    {"and the other way", Polar(1, 0, -170) - Polar(1, 0, 170), 0, 0, 20},
    {"difference", Polar(5, 40, 10) - Polar(2, 10, 30), 3, 30, -20},
    {"many turns away", Polar(1, 0, 3600 + 10) - Polar(1, 0, 0), 0, 0, 10},
    {"times a number", Polar(1, 2, 3) * 2, 2, 4, 6},
    {"a number times", 2 * Polar(1, 2, 3), 2, 4, 6},
    {"times a polar", Polar(1, 2, 3) * Polar(1, 2, 3), 0, 0, 0},
    {"a string times", "2" * Polar(1, 2, 3), 0, 0, 0},
    {"over a number", Polar(2, 4, 6) / 2, 1, 2, 3},
    {"a number over", 2 / Polar(2, 4, 6), 0, 0, 0},
    {"with_r", p:with_r(3), 3, 30, 45},
    {"with_pitch", p:with_pitch(-10), 10, -10, 45},
    {"with_spin", p:with_spin(90), 10, 30, 90},
}
for _, c in ipairs(arithmetic) do expect_polar(c[1], c[2], c[3], c[4], c[5]) end
expect_eq("over zero is infinite", (Polar(1, 0, 0) / 0).r, math.huge)

-- The spin wrap ends for spins it cannot reach one turn at a time.
local huge = Polar(1, 0, 1e30) - Polar(1, 0, 0)
expect_eq("huge spin difference is finite", huge.spin == huge.spin and math.abs(huge.spin) < 1e30, true)
expect_eq("huge spin lands within a half turn", math.abs(huge.spin) <= 180.01, true)
local infinite = Polar(1, 0, math.huge) - Polar(1, 0, 0)
expect_eq("infinite spin stays unwrapped", infinite.spin, math.huge)
local against_infinite = Polar(1, 0, 10) - Polar(1, 0, math.huge)
expect_eq("against an infinite spin", against_infinite.spin, -math.huge)

expect_error("sum with a vector", function() return Polar() + Vector3() end, "Polar")
expect_error("difference with a number", function() return Polar() - 1 end, "Polar")

local comparisons = {
    {"equal", Polar(1, 2, 3) == Polar(1, 2, 3), true},
    {"less by r", Polar(0, 9, 9) < Polar(1, 0, 0), true},
    {"less by spin", Polar(1, 2, 3) < Polar(1, 2, 4), true},
    {"less or equal", Polar(1, 2, 3) <= Polar(1, 2, 3), true},
    {"greater", Polar(2, 0, 0) <= Polar(1, 0, 0), false},
}
for _, c in ipairs(comparisons) do expect_eq(c[1], c[2], c[3]) end

expect_no_error("field write raises nothing", function() p.r = 99 end)
expect_eq("field write is ignored", p.r, 10)
expect_eq("other keys look in the class", p.with_r, Polar.with_r)
expect_eq("unknown key", p.radius, nil)

expect_vector("to_vector", Polar(2, 0, 90):to_vector(), 0, 2, 0)
expect_vector("to_vector up", Polar(3, 90, 0):to_vector(), 0, 0, 3)
local forward, up = Vector3(0, 1, 0), Vector3(0, 0, 1)
for _, v in ipairs({Vector3(1, 2, 3), Vector3(-4, 0.5, 2), Vector3(0, 0, -7)}) do
    local back = v:to_polar_with_reference(forward, up):to_vector_with_reference(forward, up)
    expect_vector("reference round trip " .. tostring(v), back, v.x, v.y, v.z, 1e-3)
end
expect_vector("zero forward", Polar(1, 0, 0):to_vector_with_reference(Vector3(), up), 0, 0, 0, 0)
expect_vector("up along forward", Polar(2, 0, 0):to_vector_with_reference(forward, forward), 0, 2, 0)
expect_error("to_vector of an infinite polar", function() return Polar(math.huge, 0, 0):to_vector() end, "nice(p)")
