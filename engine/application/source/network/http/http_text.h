#pragma once
// The two text helpers HTTP/1.0 requests are made of: a request text from a
// first line, header pairs and a body, and a response text taken apart into
// its status line, headers and body.
#include <map>
#include <optional>
#include <string>

namespace http_text {

// Header lines come out in ascending byte order of their keys.
std::string build_request(const std::string& first_line, const std::map<std::string, std::string>* headers,
                          const std::optional<std::string>& body);

struct Response {
    std::string status;
    std::string body;
    // Lower-case names; a later header of one name replaced an earlier one.
    std::map<std::string, std::string> headers;
};

Response parse_response(const std::string& text);

} // namespace http_text
