// Request texts and responses taken apart, against texts written by hand.
#include "network/http/http_text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

TEST(HttpTextTest, BuildWritesHeadersInKeyOrderThenTheBody) {
    // Filled Host first: the lines still come Accept first.
    std::map<std::string, std::string> headers;
    headers["Host"] = "example";
    headers["Accept"] = "*/*";
    EXPECT_EQ(http_text::build_request("GET / HTTP/1.0", &headers, std::string("hi")),
              "GET / HTTP/1.0\r\nAccept: */*\r\nHost: example\r\n\r\nhi");
    EXPECT_EQ(http_text::build_request("GET / HTTP/1.0", nullptr, std::nullopt), "GET / HTTP/1.0\r\n\r\n");
    // Byte order: capitals before lower case.
    std::map<std::string, std::string> mixed{{"b", "2"}, {"A", "1"}, {"a", "3"}};
    EXPECT_EQ(http_text::build_request("X", &mixed, std::nullopt), "X\r\nA: 1\r\na: 3\r\nb: 2\r\n\r\n");
}

struct ParseCase {
    const char* what;
    std::string text;
    std::string status;
    std::string body;
    std::map<std::string, std::string> headers;
};

TEST(HttpTextTest, ParseTakesStatusHeadersAndBody) {
    const ParseCase cases[] = {
        {"one header and a body", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhi", "HTTP/1.0 200 OK", "hi",
         {{"content-type", "text/plain"}}},
        {"no line break at all", "HTTP/1.0 404 Not Found", "HTTP/1.0 404 Not Found", "", {}},
        {"headers without the empty line", "HTTP/1.0 200 OK\r\nA: 1\r\nB:2", "HTTP/1.0 200 OK", "",
         {{"a", "1"}, {"b", "2"}}},
        {"no headers, a body", "HTTP/1.0 200 OK\r\n\r\nbody\r\n\r\nmore", "HTTP/1.0 200 OK", "body\r\n\r\nmore", {}},
        {"a folded header keeps both parts", "S\r\nX-Long: first\r\n  second\r\n\r\n", "S", "",
         {{"x-long", "first\r\n  second"}}},
        {"a line without a colon continues too", "S\r\nA: 1\r\nplain\r\n\r\n", "S", "", {{"a", "1\r\nplain"}}},
        {"a later header replaces an earlier", "S\r\nSet: a\r\nSET: b\r\n\r\n", "S", "", {{"set", "b"}}},
        {"tabs and spaces skipped, trailing kept", "S\r\nK:\t  v  \r\n\r\n", "S", "", {{"k", "v  "}}},
        {"an empty name is not stored", "S\r\n: nameless\r\nA: 1\r\n\r\n", "S", "", {{"a", "1"}}},
    };
    for (const ParseCase& c : cases) {
        const http_text::Response response = http_text::parse_response(c.text);
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.body, c.body) << c.what;
        EXPECT_EQ(response.headers, c.headers) << c.what;
    }
}

} // namespace
