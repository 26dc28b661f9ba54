#pragma once
// The server-query protocol a game server answers on its query port.
// Little-endian, one datagram each way, at most kQueryDatagramMax bytes:
//   request  "KQRY", version 1, kind, 32-bit request id
//   answer   "KQRS", version 1, kind, request id, page, page count (16 bits
//            each), then fields: a 16-bit length and that many bytes each.
// Answers that pass one datagram go as several pages of the same id.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::steam {

constexpr size_t kQueryDatagramMax = 1200;
constexpr uint8_t kQueryVersion = 1;
constexpr size_t kQueryRequestSize = 10;
constexpr size_t kQueryAnswerHeader = 14;
// A field longer than this is cut: texts of the layer are shorter anyway.
constexpr size_t kQueryFieldMax = 256;

enum class QueryKind : uint8_t { details = 1, rules = 2, players = 3 };

struct QueryRequest {
    QueryKind kind = QueryKind::details;
    uint32_t id = 0;
};

struct QueryAnswerPage {
    QueryKind kind = QueryKind::details;
    uint32_t id = 0;
    uint16_t page = 0;
    uint16_t pages = 1;
    std::vector<std::string> fields;
};

std::vector<uint8_t> encode_query_request(const QueryRequest& request);
// Nothing, with the reason, for bytes that are no request.
std::optional<QueryRequest> parse_query_request(const uint8_t* data, size_t size, std::string& reason);

// The pages of an answer. Fields go in groups (a rule and its value, a
// player's name, score and time) that never straddle two pages.
std::vector<std::vector<uint8_t>> encode_query_answer(QueryKind kind, uint32_t id,
                                                      const std::vector<std::vector<std::string>>& groups);
std::optional<QueryAnswerPage> parse_query_answer(const uint8_t* data, size_t size, std::string& reason);

} // namespace platform::steam
