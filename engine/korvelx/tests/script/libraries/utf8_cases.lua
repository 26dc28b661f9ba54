-- Cases of the "utf8" table. Texts are written as bytes: e with acute accent
-- is 195 169 (U+00E9), the euro sign 226 130 172 (U+20AC).
local e = "\195\169"
local euro = "\226\130\172"
local word = e .. euro
local grin = "\240\159\152\128" -- U+1F600, four bytes

local function joined(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    return table.concat(parts, ",")
end

local cases = {
    {"len of two characters", utf8.len(word), 2},
    {"string.len counts bytes", string.len(word), 5},
    {"len of empty", utf8.len(""), 0},
    {"len of missing argument", utf8.len(), 0},
    {"reverse", utf8.reverse(word), euro .. e},
    {"sub from 2", utf8.sub(word, 2), euro},
    {"sub from -1", utf8.sub(word, -1), euro},
    {"sub from 0", utf8.sub(word, 0), word},
    {"sub without i", utf8.sub(word), word},
    {"sub to 0", utf8.sub(word, 1, 0), ""},
    {"sub to -2", utf8.sub("abcd", 2, -2), "bc"},
    {"sub past the end", utf8.sub("abc", 4), ""},
    {"sub end clamped", utf8.sub("abc", 2, 99), "bc"},
    {"sub j before i", utf8.sub("abc", 3, 2), ""},
    {"byte of A", joined(utf8.byte("A")), "65"},
    {"byte at 0", select("#", utf8.byte("A", 0)), 0},
    {"byte at 5", select("#", utf8.byte("A", 5)), 0},
    {"byte of a range", joined(utf8.byte(word, 1, 2)), "233,8364"},
    {"byte range clipped", joined(utf8.byte("abc", -3, 9)), "97,98,99"},
    {"byte negative not from end", select("#", utf8.byte("abc", -1)), 0},
    {"char Hi", utf8.char(72, 105), "Hi"},
    {"char stops at 0", utf8.char(65, 0, 66), "A"},
    {"char of nothing", utf8.char(), ""},
    {"char keeps low 16 bits", utf8.char(65536 + 8364), euro},
    {"char round trip", utf8.char(utf8.byte(word, 1, 2)), word},
    {"characters of empty", #utf8.characters(""), 0},
    {"characters count", #utf8.characters("a" .. word), 3},
    {"characters second", utf8.characters("a" .. word)[2], e},
    {"four-byte character is one unit", utf8.len("a" .. grin .. "b"), 3},
    {"four-byte unit keeps low 16 bits", joined(utf8.byte(grin)), tostring(0xF600)},
    {"truncate caps at 127", #utf8.truncate_max_bytes(string.rep("x", 300), 200), 127},
    {"truncate inside euro at 4", utf8.truncate_max_bytes(word, 4), e},
    {"truncate inside euro at 3", utf8.truncate_max_bytes(word, 3), e},
    {"truncate whole", utf8.truncate_max_bytes(word, 5), word},
    {"truncate inside e", utf8.truncate_max_bytes(word, 1), ""},
    {"truncate negative", utf8.truncate_max_bytes(word, -1), ""},
    {"truncate one-byte lead", utf8.truncate_max_bytes("\195", 10), ""},
    {"truncate one-byte continuation", utf8.truncate_max_bytes("\169", 10), "\169"},
    {"truncate one-byte ascii", utf8.truncate_max_bytes("A", 10), "A"},
    {"truncate two-byte character", utf8.truncate_max_bytes(e, 10), e},
    {"truncate two bytes ending in lead", utf8.truncate_max_bytes("A\226", 10), "A"},
    {"truncate two bytes of euro", utf8.truncate_max_bytes("\226\130", 10), ""},
    {"truncate three bytes of grin", utf8.truncate_max_bytes("\240\159\152", 10), ""},
    {"truncate ends at zero byte", utf8.truncate_max_bytes("ab\0cd", 10), "ab"},
}
for _, case in ipairs(cases) do expect_eq(case[1], case[2], case[3]) end

-- Malformed text fails every decoding function with the decoder's error.
local bad = "a\255b"
for _, name in ipairs({"byte", "len", "reverse", "sub", "characters"}) do
    expect_error("malformed " .. name, function() return utf8[name](bad, 1) end, "Archive not utf-8 encoded")
end
expect_error("truncated sequence", function() return utf8.len("a\226\130") end, "Archive not utf-8 encoded")
-- One result per unit: a range longer than the stack can hold is an error, not a crash.
expect_error("byte of a long range", function() return utf8.byte(string.rep("x", 100000), 1, 100000) end,
             "too many results")
expect_eq("byte of many units", select("#", utf8.byte(string.rep("x", 5000), 1, 5000)), 5000)
