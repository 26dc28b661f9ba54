-- Color seen from scripts.

local function expect_color(name, c, r, g, b, a, tolerance)
    tolerance = tolerance or 1e-6
    if getmetatable(c) ~= Color then expect_eq(name .. " is a Color", tostring(c), "Color") return end
    expect_near(name .. " red", c.red, r, tolerance)
    expect_near(name .. " green", c.green, g, tolerance)
    expect_near(name .. " blue", c.blue, b, tolerance)
    expect_near(name .. " alpha", c.alpha, a, tolerance)
end

local constructors = {
    {"no arguments", Color(), 0, 0, 0, 1},
    {"one number", Color(0.5), 0, 0, 0, 1},
    {"three numbers", Color(1, 0.5, 0.5), 1, 0.5, 0.5, 1},
    {"four numbers, alpha first", Color(0.5, 1, 0, 0), 1, 0, 0, 0.5},
    {"two numbers", Color(1, 1), 0, 0, 0, 1},
    {"hex rrggbb", Color("ff0000"), 1, 0, 0, 1},
    {"hex aarrggbb", Color("80ff0000"), 1, 0, 0, 128 / 255},
    {"hex rgb", Color("f00"), 1, 0, 0, 1},
    {"hex argb", Color("8f00"), 1, 0, 0, 8 / 15},
    {"no hex digits", Color("green"), 0, 0, 0, 1},
}
for _, c in ipairs(constructors) do expect_color("Color " .. c[1], c[2], c[3], c[4], c[5], c[6]) end

local named = {
    {"red", 1, 0, 0, 1}, {"green", 0, 1, 0, 1}, {"blue", 0, 0, 1, 1}, {"yellow", 1, 1, 0, 1},
    {"purple", 1, 0, 1, 1}, {"cyan", 0, 0, 1, 1}, {"white", 1, 1, 1, 1}, {"black", 0, 0, 0, 1},
    {"transparent", 0, 0, 0, 0}, {"transparent_white", 1, 1, 1, 0},
}
for _, c in ipairs(named) do expect_color("named " .. c[1], Color[c[1]], c[2], c[3], c[4], c[5], 0) end

local c = Color(0.4, 0.1, 0.2, 0.3)
local arithmetic = {
    {"sum", c + c, 0.2, 0.4, 0.6, 0.8},
    {"difference", c - c, 0, 0, 0, 0},
    {"times a number", c * 2, 0.2, 0.4, 0.6, 0.8},
    {"a number times", 2 * c, 0.2, 0.4, 0.6, 0.8},
    {"times a color", c * Color(0.5, 2, 3, 4), 0.2, 0.6, 1.2, 0.2},
    {"times a vector", c * Vector3(1, 1, 1), 0, 0, 0, 1},
    {"over a number", c / 2, 0.05, 0.1, 0.15, 0.2},
    {"over a color", c / Color(0.5, 2, 4, 1), 0.05, 0.05, 0.3, 0.8},
    {"over a string", c / "2", 0, 0, 0, 1},
    {"a number over", 2 / c, 0, 0, 0, 1},
    {"with_red", c:with_red(1), 1, 0.2, 0.3, 0.4},
    {"with_green", c:with_green(1), 0.1, 1, 0.3, 0.4},
    {"with_blue", c:with_blue(1), 0.1, 0.2, 1, 0.4},
    {"with_alpha", c:with_alpha(1), 0.1, 0.2, 0.3, 1},
}
for _, k in ipairs(arithmetic) do expect_color(k[1], k[2], k[3], k[4], k[5], k[6], 1e-6) end
local over_zero = c / 0
expect_eq("over zero is infinite", over_zero.r == math.huge and over_zero.a == math.huge, true)
expect_error("sum with a number", function() return c + 1 end, "Color")
expect_error("difference with a vector", function() return c - Vector3() end, "Color")

local short_names = {{"r", "red"}, {"g", "green"}, {"b", "blue"}, {"a", "alpha"}}
for _, k in ipairs(short_names) do expect_eq("field " .. k[1], c[k[1]], c[k[2]]) end
expect_eq("value field red is the channel", Color(0.5, 0.25, 0, 0).red, 0.25)
expect_eq("class field red is the named colour", Color.red, Color(1, 0, 0))
expect_eq("equal", Color(1, 2, 3) == Color(1, 1, 2, 3), true)
expect_eq("not equal", Color(1, 2, 3) == Color(0.5, 1, 2, 3), false)
expect_eq("methods through the value", c.with_red, Color.with_red)
expect_eq("unknown key", c.hue, nil)

-- Channel writes change the userdata itself, for every holder.
local shared = Color()
local holders = {shared, {inner = shared}}
shared.alpha = 0.5
expect_eq("alpha seen by the first holder", holders[1].alpha, 0.5)
expect_eq("alpha seen by the second holder", holders[2].inner.a, 0.5)
shared.g = "0.25"
expect_eq("numeric text written", shared.green, 0.25)
shared.hue = 3
expect_eq("other keys are ignored", rawget(Color, "hue"), nil)
expect_error("channel write on another kind", function() Color.__newindex(Vector3(), "r", 1) end, "Color")

expect_eq("text", tostring(Color(0.5, 1, 0, 0)), "Color(0.5 * (1, 0, 0))")
expect_eq("tostring method", Color(0.5, 1, 0, 0):tostring(), "Color(0.5 * (1, 0, 0))")
