-- The online services of a shared game. The game started with "-host"
-- creates a public lobby whose data "name" is the game's short name and,
-- in its frame post_frame, stores its count of pushed crates as the user's
-- stat "crates_pushed" and uploads it to the leaderboard of the same name;
-- once both went through it writes the count into the lobby as "posted".
-- A game started with "-join" lists the lobbies of that name, joins the
-- first, and once the lobby says "posted" reads the lobby owner's stat and
-- the board back. The stat and the board are the app's (its schema, in the
-- layer's root: steam_schema.txt beside main's folder, installed by
-- scripts/run.sh). Without either argument nothing happens here.
local sample_network, sample_crates = require("sample_network"), require("sample_crates")
local sample_online = {}

sample_online.lobby_name = Application:short_game_name()
sample_online.stat = "crates_pushed"
sample_online.board = "crates_pushed"
sample_online.post_frame = 300
-- Listings a joining game asks for before it gives up: the host's lobby may
-- still be on its way.
sample_online.listings = 3

local role
local lobby, browser, listed, viewer, owner
local stats, boards = nil, nil
local posted, stored_count, read_stat = nil, nil, false

local function say(text) print("[online] " .. text) end

-- Host side.
local function publish_posted()
    if lobby and posted then lobby:set_lobby_data("posted", tostring(posted)) end
end

local function on_host_status(status) say("lobby member " .. status) end

local function on_created(word, handler)
    if word ~= "success" or not handler then
        say("no lobby: " .. tostring(word))
        return
    end
    lobby = handler
    lobby:setup_callbacks(on_host_status, function() end, function() end)
    lobby:set_lobby_data("name", sample_online.lobby_name)
    say("lobby " .. sample_online.lobby_name .. " created " .. lobby:id())
    publish_posted()
end

local function on_stored(text)
    if text ~= "success:stats" or stored_count == nil then
        say("stat " .. sample_online.stat .. " not stored: " .. text)
        return
    end
    say(string.format("stat %s %d stored", sample_online.stat, stored_count))
    if not boards:request_storage() then say("board " .. sample_online.board .. " not uploaded") end
end

local function on_uploaded(results)
    local result = results[sample_online.board]
    say(string.format("board %s %d %s", sample_online.board, stored_count,
        result == "success" and "uploaded" or "not uploaded"))
    if result == "success" then
        posted = stored_count
        publish_posted()
    end
end

local function post(count)
    stored_count = count
    if not stats:set_stat(sample_online.stat, count) then
        say("stat " .. sample_online.stat .. " not set")
        return
    end
    stats:store_data()
end

-- Joining side.
local function on_entries(entries)
    local ranked = {}
    for name, place in pairs(entries) do
        local rank, score = string.match(place, "^(%d+):(-?%d+)$")
        if rank then ranked[#ranked + 1] = {rank = tonumber(rank), score = score, name = name} end
    end
    table.sort(ranked, function(a, b) return a.rank < b.rank end)
    if #ranked == 0 then say("board " .. sample_online.board .. " empty") end
    for _, entry in ipairs(ranked) do
        -- A user without a profile has no name.
        local name = entry.name ~= "" and " " .. entry.name or ""
        say(string.format("board %s rank %d score %s%s", sample_online.board, entry.rank, entry.score, name))
    end
end

-- The lobby's data came or changed: once it says "posted", read back.
local function on_lobby_data(data)
    if type(data) ~= "table" or data.posted == nil or viewer then return end
    say("lobby posted " .. data.posted)
    viewer = Steam:usa_viewer(owner)
    if not boards:request_lb_score(sample_online.board, 0, 1, 10) then
        say("board " .. sample_online.board .. " not asked")
    end
end

local function on_joined(word, handler)
    if word ~= "success" or not handler then
        say("lobby " .. sample_online.lobby_name .. " not joined: " .. tostring(word))
        return
    end
    lobby = handler
    say("joined lobby " .. sample_online.lobby_name .. " " .. lobby:id())
    lobby:setup_callbacks(function(status) say("lobby member " .. status) end, on_lobby_data, function() end)
    on_lobby_data(lobby:get_lobby_data())
end

local function on_listed()
    listed = listed + 1
    local found = browser:lobbies()
    for _, view in ipairs(found or {}) do
        if view:key_value("name") == sample_online.lobby_name then
            owner = view:owners_id()
            say("found lobby " .. sample_online.lobby_name .. " " .. view:id() .. " of " .. owner)
            if not Steam:join_lobby(view:id(), on_joined) then say("lobby " .. view:id() .. " not joined") end
            return
        end
    end
    if listed < sample_online.listings then
        browser:refresh()
    else
        say("no lobby named " .. sample_online.lobby_name)
    end
end

function sample_online.start()
    role = sample_network.arguments()
    if not role then return end
    stats, boards = Steam:sa_handler(), Steam:lb_handler()
    boards:register_mappings({[sample_online.board] = sample_online.stat})
    if role == "host" then
        stats:init()
        stats:stats_store_callback(on_stored)
        boards:register_storage_done_callback(on_uploaded)
        if not Steam:create_lobby(on_created) then say("no lobby asked") end
    else
        boards:register_entries_callback(on_entries)
        listed = 0
        browser = LobbyBrowser:new()
        browser:set_lobby_filter("name", sample_online.lobby_name, "==")
        browser:setup_callbacks(on_listed)
        browser:refresh()
        say("looking for lobby " .. sample_online.lobby_name)
    end
end

function sample_online.update(frame)
    if not role then return end
    Steam:update()
    if role == "host" and frame == sample_online.post_frame then post(sample_crates.count) end
    if viewer and not read_stat then
        local state = viewer:state()
        if state == "updated" then
            read_stat = true
            say(string.format("stat %s of %s %d", sample_online.stat, owner, viewer:get_stat(sample_online.stat)))
        elseif state ~= "refreshing" then
            read_stat = true
            say("stat " .. sample_online.stat .. " of " .. owner .. " not read: " .. state)
        end
    end
end

sample_online.start()
return sample_online
