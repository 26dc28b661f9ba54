// Script web requests in the running game: the program asks the test's own
// servers on 127.0.0.1 and asserts what its callbacks hear; it quits with 0
// only when every assertion held (a failed one ends the game with 255).
#include "executable_fixture.h"
#include "engine/application/tests/network/http/http_test_server.h"


#include <gtest/gtest.h>

#include <string>

namespace {

using kvl_test::HttpTestServer;

const char* const http_game_program = R"lua(
local answers = {}
local frame = 0
local function keep(name)
    return function(ok, text)
        answers[name] = answers[name] or {}
        table.insert(answers[name], {ok = ok, text = text, frame = frame})
    end
end
local started = os.time()
-- Errors raised into the script, caught as the engine's scripts catch them.
local function try(f, ...)
    return coroutine.resume(coroutine.create(function(...) return f(...) end), ...)
end

function init()
    Http:get(keep("file"), "127.0.0.1:@FILE@", "/file.txt")
    Http:get(keep("refused"), "127.0.0.1:@REFUSED@", "/")
    Http:set_timeout(1)
    Http:get(keep("silent"), "127.0.0.1:@SILENT@", "/")
    Http:get(keep("partial"), "127.0.0.1:@PARTIAL@", "/")
    Http:set_timeout(600)
    local ok, err = try(function(...) return Http:get(...) end, keep("bad"), "127.0.0.1:70000", "/")
    assert(not ok and tostring(err):find('[Lua] Http:get argument 3 (address) needs an address "a.b.c.d" or "a.b.c.d:port", got "127.0.0.1:70000"', 1, true), tostring(err))
    ok, err = try(function(...) return Http:get(...) end, keep("bad"), "localhost:80", "/")
    assert(not ok and tostring(err):find('[Lua] Http:get argument 3 (address) needs an address "a.b.c.d" or "a.b.c.d:port", got "localhost:80"', 1, true), tostring(err))
end

local function expected_body()
    local parts = {}
    for i = 0, 20479 do parts[#parts + 1] = string.char(97 + i % 26) end
    return table.concat(parts)
end

function update()
    frame = frame + 1
    if answers.file and answers.refused and answers.silent and answers.partial then
        assert(not answers.bad, "a bad address queued a request")
        local file = answers.file[1]
        assert(#answers.file == 1 and file.ok == true, "file answer")
        assert(file.frame >= 20, "20 KB in " .. file.frame .. " frames")
        local p = Http:parse(file.text)
        assert(p.status == "HTTP/1.0 200 OK", "status " .. tostring(p.status))
        assert(p["content-type"] == "text/plain", "content-type")
        assert(p.body == expected_body(), "body of " .. #p.body .. " bytes")
        assert(answers.refused[1].ok == false and answers.refused[1].text == "Connection refused",
               "refused: " .. tostring(answers.refused[1].text))
        for _, name in ipairs({"silent", "partial"}) do
            assert(answers[name][1].ok == false and answers[name][1].text == "timeout", name)
        end
        assert(Http:timeout() == 600, "timeout")
        Application:quit()
    elseif os.time() - started > 300 then
        error("not every request answered in 300 seconds")
    end
end
function render() end
)lua";

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class HttpGame : public shell_test::Executable {};

TEST_F(HttpGame, ScriptRequestsHearAnswersRefusalsAndTimeOuts) {
    std::string body;
    for (int i = 0; i < 20480; ++i)
        body += static_cast<char>('a' + i % 26);
    HttpTestServer file(HttpTestServer::Mode::answer, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body);
    HttpTestServer silent(HttpTestServer::Mode::silent, "");
    HttpTestServer partial(HttpTestServer::Mode::answer_part, "HTTP/1.0 200 OK\r\n\r\nsome");
    std::string program = http_game_program;
    replace_all(program, "@FILE@", std::to_string(file.port()));
    replace_all(program, "@REFUSED@", std::to_string(kvl_test::unused_local_port()));
    replace_all(program, "@SILENT@", std::to_string(silent.port()));
    replace_all(program, "@PARTIAL@", std::to_string(partial.port()));
    write_main(program);
    const shell_test::GameProcess run = start(quick_arguments(), "http");
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_EQ(file.request(), "GET /file.txt HTTP/1.0\r\n\r\n");
}

} // namespace
