-- Cases of the engine's "math" functions. Angles are degrees.
local inf = 1 / 0

local near = {
    {"sin 90", math.sin(90), 1},
    {"cos 180", math.cos(180), -1},
    {"tan 45", math.tan(45), 1},
    {"atan2 1 0", math.atan2(1, 0), 90},
    {"atan2 0 -1", math.atan2(0, -1), 180},
    {"atan 1", math.atan(1), 45},
    {"acos 2 is clamped", math.acos(2), 0},
    {"acos 0", math.acos(0), 90},
    {"asin -5 is clamped", math.asin(-5), -90},
    {"distance to segment middle", math.distance_to_segment(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(1, 0, 0)), 1},
    {"distance to segment before a", math.distance_to_segment(Vector3(-4, 0, 0), Vector3(-1, 0, 0), Vector3(1, 0, 0)), 3},
    {"distance to segment past b", math.distance_to_segment(Vector3(3, 0, 0), Vector3(-1, 0, 0), Vector3(1, 0, 0)), 2},
    {"distance to point segment", math.distance_to_segment(Vector3(0, 3, 4), Vector3(), Vector3()), 5},
    {"dot", math.dot(Vector3(1, 2, 3), Vector3(4, 5, 6)), 32},
}
for _, case in ipairs(near) do expect_near(case[1], case[2], case[3]) end

local exact = {
    {"round 2.5", math.round(2.5), 3},
    {"round -2.5", math.round(-2.5), -2},
    {"round -2.6", math.round(-2.6), -3},
    {"sign 0", math.sign(0), 0},
    {"sign -0", math.sign(-0), 0},
    {"sign nan", math.sign(0 / 0), 0},
    {"sign positive", math.sign(0.001), 1},
    {"sign negative", math.sign(-7), -1},
    {"clamp crossed bounds", math.clamp(5, 10, 0), 0},
    {"clamp below", math.clamp(-1, 0, 10), 0},
    {"clamp above", math.clamp(11, 0, 10), 10},
    {"clamp inside", math.clamp(5, 0, 10), 5},
    {"step up", math.step(1, 10, 3), 4},
    {"step down", math.step(10, 1, 3), 7},
    {"step within reach", math.step(1, 2, 3), 2},
    {"step down within reach", math.step(2, 1, 3), 1},
    {"format_float 1 3", math.format_float(1, 3), "1.000"},
    {"format_float 2 0", math.format_float(2, 0), "2."},
    {"format_float 3.14159 2", math.format_float(3.14159, 2), "3.14"},
    {"format_float negative", math.format_float(-0.5, 1), "-0.5"},
    {"format_float huge digits", #math.format_float(1, 100000000), 151},
    {"good vector of two numbers", math.string_is_good_vector("1 2"), false},
    {"good vector of three numbers", math.string_is_good_vector("1 2 3"), true},
    {"good vector of words", math.string_is_good_vector("a b c"), false},
    {"nice number", math.nice(1), true},
    {"nice infinity", math.nice(inf), false},
    {"nice nan", math.nice(0 / 0), false},
    {"nice vector", math.nice(Vector3(1, 2, 3)), true},
    {"nice infinite vector", math.nice(Vector3(1, inf, 3)), false},
    {"nice rotation", math.nice(Rotation(10, 20, 30)), true},
    {"nice polar", math.nice(Polar(1, 2, 3)), true},
    {"nice infinite polar", math.nice(Polar(inf, 2, 3)), false},
    {"nice box", math.nice(OOBB(Vector3(1, 1, 1), Vector3(2, 0, 0), Vector3(0, 3, 0), Vector3(0, 0, 4))), true},
    {"nice infinite box", math.nice(OOBB(Vector3(inf, 1, 1), Vector3(2, 0, 0), Vector3(0, 3, 0), Vector3(0, 0, 4))), false},
    {"nice string", math.nice("inf"), true},
    {"nice nil", math.nice(nil), true},
    {"nice table", math.nice({inf}), true},
}
for _, case in ipairs(exact) do expect_eq(case[1], case[2], case[3]) end

local vectors = {
    {"cross", math.cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), 0, 0, 1},
    {"string_to_vector of two numbers", math.string_to_vector("1 2"), 1, 2, 0},
    {"string_to_vector of three numbers", math.string_to_vector("1.5 -2 3e1"), 1.5, -2, 30},
    {"string_to_vector of a number", math.string_to_vector(5), 0, 0, 0},
    {"string_to_vector of nothing", math.string_to_vector(), 0, 0, 0},
    {"step vector out of reach", math.step(Vector3(), Vector3(10, 0, 0), 3), 3, 0, 0},
    {"parallel lines", math.line_intersection(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(2, 1, 0)), 0, 0, 0},
    {"crossing lines", math.line_intersection(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, -1, 0), Vector3(1, 5, 0)), 1, 0, 0},
    {"skew lines", math.line_intersection(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, -1, 2), Vector3(1, 1, 2)), 1, 0, 1},
}
for _, case in ipairs(vectors) do expect_vector(case[1], case[2], case[3], case[4], case[5]) end

-- Within reach "step" returns the to value itself: changing it changes the result.
local to = Vector3(1, 0, 0)
local stepped = math.step(Vector3(), to, 2)
expect_eq("step returns the to value", rawequal(stepped, to), true)
mvector3.set_x(to, 5)
expect_eq("step result follows the to value", stepped.x, 5)
expect_eq("step of mixed kinds", math.step(Vector3(), 5, 1), nil)

-- The named axis of a random rotation is the given vector; with a spread it
-- stays within the cone.
local axes = {x = "x", y = "y", z = "z"}
local directions = {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0.6, 0, 0.8), Vector3(0, -1, 0)}
for name, axis in pairs(axes) do
    for k, v in ipairs(directions) do
        for _ = 1, 20 do
            local r = math["random_rotation_" .. name](v)
            local a = r[axis](r)
            expect_vector("random_rotation_" .. name .. " axis " .. k, a, v.x, v.y, v.z, 1e-3)
            local spread = math["random_rotation_" .. name](v, 10)
            local b = spread[axis](spread)
            if math.dot(b, v) < math.cos(10) - 1e-4 then
                expect_eq("random_rotation_" .. name .. " spread " .. k, tostring(b), "within 10 degrees of " .. tostring(v))
            end
        end
    end
end

-- Random numbers: ranges, integers, and no error for an empty interval.
for _ = 1, 500 do
    local six = math.random(6)
    if six < 1 or six > 6 or six ~= math.floor(six) then expect_eq("random(6)", six, "1 to 6") end
    local three_to_five = math.random(3, 5)
    if three_to_five < 3 or three_to_five > 5 or three_to_five ~= math.floor(three_to_five) then
        expect_eq("random(3, 5)", three_to_five, "3 to 5")
    end
    local u = math.random()
    if u < 0 or u > 1 then expect_eq("random()", u, "0 to 1") end
    local c = math.cryptrand()
    if c < 0 or c > 1 then expect_eq("cryptrand()", c, "0 to 1") end
end
expect_eq("random(5, 3) is a number", type(math.random(5, 3)), "number")
expect_eq("random(0) is a number", type(math.random(0)), "number")

-- Every value of the wrong kind where a vector belongs is a script error.
local wrong = {
    {"dot", function() return math.dot(1, Vector3()) end},
    {"cross", function() return math.cross(Vector3(), {}) end},
    {"distance_to_segment", function() return math.distance_to_segment(Vector3(), Vector3(), "x") end},
    {"line_intersection", function() return math.line_intersection(Vector3(), Vector3(), Vector3(), Rotation()) end},
    {"random_rotation_x", function() return math.random_rotation_x() end},
    {"random_rotation_z", function() return math.random_rotation_z(Polar(1, 0, 0)) end},
}
for _, case in ipairs(wrong) do expect_error("wrong kind for " .. case[1], case[2], "is not a Vector3") end
