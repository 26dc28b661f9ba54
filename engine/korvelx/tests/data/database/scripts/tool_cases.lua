-- A tool script editing the writeable database "db" (the "project" fixture,
-- global platform = win32) next to the read-only main database "Database".

local function sorted_paths(entries)
    local paths = {}
    for i, entry in ipairs(entries) do paths[i] = entry:path() end
    table.sort(paths)
    return table.concat(paths, ",")
end

local address = string.rep("[0-9A-F]", 16)

-- Lookups.
local ghost = db:lookup("unit", "ghost")
expect_eq("lookup of a missing entry is an entry", ghost ~= nil, true)
expect_eq("lookup of a missing entry is invalid", ghost:valid(), false)
expect_eq("has of a missing entry", db:has("unit", "ghost"), false)
expect_eq("lookup uses the globals", db:lookup("unit", "tank"):path(), "unit/tank_win32.xml")
expect_eq("has uses the globals", db:has("unit", "tank"), true)
expect_eq("has with a table is an exact key", db:has("unit", "tank", {platform = "win32"}), true)
expect_eq("has with the key of no entry", db:has("unit", "tank", {platform = "win32", localization = "en"}), false)
expect_eq("lookup with that table picks a variant",
          db:lookup("unit", "tank", {platform = "win32", localization = "en"}):path(), "unit/tank_win32.xml")
expect_eq("has with fewer properties than the key", db:has("material", "metal", {platform = "win32"}), false)
expect_eq("has with the whole key", db:has("material", "metal", {platform = "win32", localization = "en"}), true)
expect_eq("lookup with a table replaces the globals", db:lookup("unit", "tank", {}):path(), "unit/tank.xml")
expect_error("has with one argument", function() db:has("unit") end,
             "[Lua] Database:has argument 3 needs a value, got no value")
expect_error("lookup with four arguments", function() db:lookup("unit", "tank", {}, 1) end,
             "[Lua] Database:lookup argument 5 needs no value, got 1")

-- Listing.
expect_eq("all(false) lists every entry", #db:all(false), 20)
expect_eq("all(true) lists each best variant once", #db:all(true), 13)
expect_eq("all(true, type)", sorted_paths(db:all(true, "unit")),
          "unit/j/jeep_high.xml,unit/s/scout.xml,unit/s/soldier_win32.xml,unit/tank_win32.xml")
expect_eq("all(false, type, name)", sorted_paths(db:all(false, "unit", "tank")),
          "unit/tank.xml,unit/tank_en.xml,unit/tank_win32.xml")
expect_eq("all(nil, type) is not unique", #db:all(nil, "unit"), 7)
expect_error("all()", function() db:all() end, "[Lua] Database:all argument 2 needs a value, got no value")
expect_error("all with four arguments", function() db:all(true, "unit", "tank", 1) end,
             "[Lua] Database:all argument 5 needs no value, got 1")

-- Entries.
local metal = db:lookup("material", "metal", {platform = "win32", localization = "en"})
expect_eq("type", metal:type(), "material")
expect_eq("name", metal:name(), "metal")
expect_eq("extension", metal:extension(), "material")
expect_eq("num_properties", metal:num_properties(), 2)
expect_eq("property_key(0)", metal:property_key(0), "localization")
expect_eq("property_value(0)", metal:property_value(0), "en")
expect_eq("property_key(1)", metal:property_key(1), "platform")
expect_eq("property", metal:property("platform"), "win32")
expect_eq("property missing", metal:property("quality"), "")
expect_eq("has_property", metal:has_property("platform"), true)
expect_eq("has_property missing", metal:has_property("quality"), false)
expect_eq("properties", metal:properties().localization, "en")
expect_eq("property_keys", table.concat(metal:property_keys(), ","), "localization,platform")
expect_eq("describe", metal:describe(), "material/metal_win32_en.material")
expect_eq("set_extension stays the common one", metal:set_extension(5), nil)
expect_error("property_key past the end", function() metal:property_key(2) end, "outside the 2 properties")
expect_error("property_value below 0", function() metal:property_value(-1) end, "outside the 2 properties")
expect_error("property_key of a text", function() metal:property_key("x") end, "outside the 2 properties")
expect_error("property_key of the invalid entry", function() ghost:property_key(0) end, "outside the 0 properties")
local tank = db:lookup("unit", "tank")
expect_eq("tostring shows the name and the address",
          string.find(tostring(tank), '^%[DatabaseEntry "tank" ' .. address .. '%]$') ~= nil, true)
expect_eq("tostring of a database shows its address",
          string.find(db:tostring(), "^%[Database " .. address .. "%]$") ~= nil, true)

-- Edits.
local added = db:add("unit", "ghost", {platform = "win32"}, "xml")
expect_eq("add gives the stored entry", added:path(), "unit/g/ghost_win32.xml")
local file = db:open(added, "w")
file:write("<ghost hp=\"3\"/>")
file:close()
expect_eq("load_node reads the written file", db:load_node(added):parameter("hp"), "3")
local node = Node("ghost")
node:set_parameter("hp", 4)
db:save_node(node, added)
expect_eq("save_node writes the file", db:load_node(added):parameter("hp"), "4")
expect_error("save_node needs a node", function() db:save_node(added, added) end, "[Lua] Database:save_node argument 2 (node) needs a live Node, got userdata")
expect_error("open needs an entry", function() db:open("unit/tank.xml", "r") end, '[Lua] Database:open argument 2 (entry) needs a live DatabaseEntry, got "unit/tank.xml"')
local renamed = db:rename(db:lookup("unit", "tank", {}), "unit", "heavy", {})
expect_eq("rename gives the new entry", renamed:path(), "unit/h/heavy.xml")
expect_eq("rename removes the old key", db:has("unit", "tank", {}), false)
expect_eq("the renamed file holds the old content", db:load_node(renamed):parameter("name"), "tank")
local scout = db:lookup("unit", "scout")
db:remove("unit", "scout", {})
expect_eq("remove", db:has("unit", "scout"), false)
expect_eq("a script copy outlives its removal", scout:path(), "unit/s/scout.xml")

local changes = {}
for i, change in ipairs(db:local_changes()) do changes[i] = change.change .. " " .. change.entry:path() end
expect_eq("local_changes", table.concat(changes, "; "),
          "ADD unit/g/ghost_win32.xml; MODIFY unit/g/ghost_win32.xml; ADD unit/h/heavy.xml; "
          .. "MODIFY unit/h/heavy.xml; REMOVE unit/tank.xml; REMOVE unit/s/scout.xml")
db:save()

expect_eq("property_names", table.concat(db:property_names(), ","), "platform,localization")
expect_eq("root", db:root(), "project")

-- Selections.
expect_error("commit_changes without a selection", function() db:commit_changes("message") end,
             "[Lua] Database:commit_changes argument 3 (selection) needs a live DatabaseEntry or a table of them, got no value")
expect_error("revert_changes without a selection", function() db:revert_changes() end,
             "[Lua] Database:revert_changes argument 2 (selection) needs a live DatabaseEntry or a table of them, got no value")
expect_error("a selection value that is no entry", function() db:commit_changes("message", {added, "unit"}) end,
             '[Lua] Database:commit_changes argument 3 (selection) needs a live DatabaseEntry or a table of them, got a table holding "unit"')
expect_error("a selection value that is a database", function() db:revert_changes({db}) end,
             "[Lua] Database:revert_changes argument 2 (selection) needs a live DatabaseEntry or a table of them, got a table holding userdata")

-- The main database is read-only.
expect_eq("the main database reads", Database:lookup("unit", "tank"):path(), "unit/tank_win32.xml")
expect_error("the main database refuses add", function() Database:add("unit", "x", {}, "xml") end,
             "[Lua] Database:add argument 1 (database) needs a writeable database, got a read-only database")
expect_error("the main database refuses rename", function() Database:rename(tank, "unit", "x", {}) end,
             "[Lua] Database:rename argument 1 (database) needs a writeable database, got a read-only database")
expect_error("the main database refuses remove", function() Database:remove("unit", "tank", {}) end,
             "[Lua] Database:remove argument 1 (database) needs a writeable database, got a read-only database")
expect_error("the main database refuses save", function() Database:save() end,
             "[Lua] Database:save argument 1 (database) needs a writeable database, got a read-only database")
expect_error("the main database refuses load", function() Database:load() end,
             "[Lua] Database:load argument 1 (database) needs a writeable database, got a read-only database")
expect_error("the main database refuses commits", function() Database:commit_changes("m", {}) end,
             "[Lua] Database:commit_changes argument 1 (database) needs a writeable database, got a read-only database")
expect_error("the main database refuses reverts", function() Database:revert_changes({}) end,
             "[Lua] Database:revert_changes argument 1 (database) needs a writeable database, got a read-only database")
expect_error("the main database refuses writing", function() Database:open(tank, "rw") end,
             '[Lua] Database:open argument 3 (mode) needs "r" on a read-only database, got "rw"')
expect_eq("the main database opens for reading", Database:open(tank, "r"):read(), '<unit name="tank" platform="win32"/>\n')
