-- The sample's ranking board "crates_pushed": how many crates were pushed
-- from where the level placed them, posted when the scripted run ends. No
-- ranking service stands behind this platform's boards (a post answers
-- false), so the post also goes by HTTP to the address and path that the
-- board's entry in the scoreboards file names.
local sample_level = require("sample_level")
local sample_ranking = {}

sample_ranking.file = "data/settings/scoreboards.xml"
sample_ranking.board = "crates_pushed"
-- A crate counts once it moved more than this from its place, in the
-- ground's plane: every crate falls from its place to the ground.
sample_ranking.pushed_distance = 10
-- The last answer to a post: {ok = boolean, text = status line or error}.
sample_ranking.answer = nil

-- The crates among units, in the level's order as the level made them, that
-- moved more than pushed_distance from their places in the layout.
function sample_ranking.crates_pushed(units)
    local layout, count = sample_level.layout(), 0
    for i, unit in ipairs(units) do
        local placed = layout[i]
        if placed ~= nil and placed.type == "crate" and unit:type() == "crate" then
            local p = unit:get_objects("*")[1]:position()
            local dx, dy = p.x - placed.position.x, p.y - placed.position.y
            if math.sqrt(dx * dx + dy * dy) > sample_ranking.pushed_distance then
                count = count + 1
            end
        end
    end
    return count
end

-- The address and path of the board's entry; empty texts when it has none.
function sample_ranking.destination()
    local address, path = "", ""
    local document = File:parse_xml(sample_ranking.file)
    document:for_each("scoreboards", function(boards)
        for _, entry in ipairs(boards:child_vector()) do
            if entry:parameter("name") == sample_ranking.board then
                address, path = entry:parameter("address"), entry:parameter("path")
            end
        end
    end)
    return address, path
end

-- Posts the count of units' pushed crates to the board and to its address.
function sample_ranking.post(units)
    local count = sample_ranking.crates_pushed(units)
    local board = ScoreBoard:board(sample_ranking.board)
    local kept = board ~= nil and board:set_post({score = count}, nil)
    print(string.format("[ranking] %s %d, kept by the board: %s", sample_ranking.board, count, tostring(kept)))
    local address, path = sample_ranking.destination()
    if address == "" or path == "" then
        print("[ranking] no address for " .. sample_ranking.board)
        return
    end
    local body = string.format("score=%d", count)
    local request = Http:build("POST " .. path .. " HTTP/1.0",
        {["Content-Type"] = "application/x-www-form-urlencoded", ["Content-Length"] = #body}, body)
    Http:request(function(ok, text)
        sample_ranking.answer = {ok = ok, text = ok and Http:parse(text).status or text}
        print(string.format("[ranking] %s %s: %s", sample_ranking.board, ok and "posted" or "not posted",
            sample_ranking.answer.text))
    end, address, request)
end

return sample_ranking
