-- The sample's ranking board "crates_pushed": how many crates were pushed
-- (the count sample_crates keeps), posted when the scripted run ends. No
-- ranking service stands behind this platform's boards (a post answers
-- false), so the post also goes by HTTP to the address and path that the
-- board's entry in the scoreboards file names.
local sample_ranking = {}

sample_ranking.file = "data/settings/scoreboards.xml"
sample_ranking.board = "crates_pushed"
-- The last answer to a post: {ok = boolean, text = status line or error}.
sample_ranking.answer = nil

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

-- Posts the count of pushed crates to the board and to its address.
function sample_ranking.post(count)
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
