#include "network/http/http_text.h"

#include <cctype>

namespace http_text {

std::string build_request(const std::string& first_line, const std::map<std::string, std::string>* headers,
                          const std::optional<std::string>& body) {
    std::string text = first_line + "\r\n";
    if (headers)
        for (const auto& [key, value] : *headers)
            text += key + ": " + value + "\r\n";
    text += "\r\n";
    if (body)
        text += *body;
    return text;
}

namespace {

void store_http_header(Response& response, const std::string& name, const std::string& value) {
    if (!name.empty())
        response.headers[name] = value;
}

void read_http_headers(Response& response, const std::string& header_text) {
    std::string name;
    std::string value;
    bool current = false;
    size_t start = 0;
    while (start < header_text.size()) {
        size_t end = header_text.find("\r\n", start);
        const size_t next = end == std::string::npos ? header_text.size() : end + 2;
        if (end == std::string::npos)
            end = header_text.size();
        const std::string line = header_text.substr(start, end - start);
        start = next;
        const size_t colon = line.find(':');
        const bool continues = (!line.empty() && (line[0] == ' ' || line[0] == '\t')) || colon == std::string::npos;
        if (continues) {
            // A folded line (or one without a name) belongs to the header before it.
            value += "\r\n" + line;
            continue;
        }
        if (current)
            store_http_header(response, name, value);
        name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t first = colon + 1;
        while (first < line.size() && (line[first] == ' ' || line[first] == '\t'))
            ++first;
        value = line.substr(first);
        current = true;
    }
    if (current)
        store_http_header(response, name, value);
}

} // namespace

Response parse_response(const std::string& text) {
    Response response;
    const size_t line_end = text.find("\r\n");
    const size_t header_end = text.find("\r\n\r\n");
    std::string header_text;
    if (line_end == std::string::npos) {
        response.status = text;
    } else if (header_end == std::string::npos) {
        response.status = text.substr(0, line_end);
        header_text = text.substr(line_end + 2);
    } else {
        response.status = text.substr(0, line_end);
        // Up to and including the line break that starts the empty line.
        if (header_end + 2 > line_end + 2)
            header_text = text.substr(line_end + 2, header_end + 2 - (line_end + 2));
        response.body = text.substr(header_end + 4);
    }
    read_http_headers(response, header_text);
    return response;
}

} // namespace http_text
