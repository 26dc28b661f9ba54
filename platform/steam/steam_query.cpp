#include "platform/steam/steam_query.h"

#include <cstring>

#include "platform/steam/steam_bytes.h"

namespace platform::steam {

namespace {

constexpr char kQueryRequestMagic[4] = {'K', 'Q', 'R', 'Y'};
constexpr char kQueryAnswerMagic[4] = {'K', 'Q', 'R', 'S'};

bool steam_query_kind_known(uint8_t kind) { return kind >= 1 && kind <= 3; }

size_t steam_query_group_size(const std::vector<std::string>& group) {
    size_t size = 0;
    for (auto& field : group)
        size += 2 + std::min(field.size(), kQueryFieldMax);
    return size;
}

ByteWriter steam_query_page_start(QueryKind kind, uint32_t id) {
    ByteWriter out;
    out.raw(kQueryAnswerMagic, 4);
    out.u8(kQueryVersion);
    out.u8(uint8_t(kind));
    out.u32(id);
    out.u16(0); // page and count are written once the pages are known
    out.u16(0);
    return out;
}

} // namespace

std::vector<uint8_t> encode_query_request(const QueryRequest& request) {
    ByteWriter out;
    out.raw(kQueryRequestMagic, 4);
    out.u8(kQueryVersion);
    out.u8(uint8_t(request.kind));
    out.u32(request.id);
    return out.bytes;
}

std::optional<QueryRequest> parse_query_request(const uint8_t* data, size_t size, std::string& reason) {
    if (size > kQueryDatagramMax) {
        reason = "a request of " + std::to_string(size) + " bytes, over " + std::to_string(kQueryDatagramMax);
        return std::nullopt;
    }
    if (!data || size != kQueryRequestSize) {
        reason = "a request of " + std::to_string(size) + " bytes";
        return std::nullopt;
    }
    if (std::memcmp(data, kQueryRequestMagic, 4) != 0) {
        reason = "no request magic";
        return std::nullopt;
    }
    ByteReader in(data + 4, size - 4);
    const uint8_t version = in.u8();
    const uint8_t kind = in.u8();
    if (version != kQueryVersion) {
        reason = "version " + std::to_string(version);
        return std::nullopt;
    }
    if (!steam_query_kind_known(kind)) {
        reason = "kind " + std::to_string(kind);
        return std::nullopt;
    }
    return QueryRequest{QueryKind(kind), in.u32()};
}

std::vector<std::vector<uint8_t>> encode_query_answer(QueryKind kind, uint32_t id,
                                                      const std::vector<std::vector<std::string>>& groups) {
    std::vector<ByteWriter> pages{steam_query_page_start(kind, id)};
    for (auto& group : groups) {
        if (pages.back().bytes.size() + steam_query_group_size(group) > kQueryDatagramMax &&
            pages.back().bytes.size() > kQueryAnswerHeader)
            pages.push_back(steam_query_page_start(kind, id));
        for (auto& field : group) {
            const size_t n = std::min(field.size(), kQueryFieldMax);
            pages.back().u16(uint16_t(n));
            pages.back().raw(field.data(), n);
        }
    }
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < pages.size(); ++i) {
        auto& bytes = pages[i].bytes;
        bytes[10] = uint8_t(i);
        bytes[11] = uint8_t(i >> 8);
        bytes[12] = uint8_t(pages.size());
        bytes[13] = uint8_t(pages.size() >> 8);
        out.push_back(std::move(bytes));
    }
    return out;
}

std::optional<QueryAnswerPage> parse_query_answer(const uint8_t* data, size_t size, std::string& reason) {
    if (!data || size < kQueryAnswerHeader) {
        reason = "an answer of " + std::to_string(size) + " bytes";
        return std::nullopt;
    }
    if (size > kQueryDatagramMax) {
        reason = "an answer of " + std::to_string(size) + " bytes, over " + std::to_string(kQueryDatagramMax);
        return std::nullopt;
    }
    if (std::memcmp(data, kQueryAnswerMagic, 4) != 0) {
        reason = "no answer magic";
        return std::nullopt;
    }
    ByteReader in(data + 4, size - 4);
    const uint8_t version = in.u8();
    const uint8_t kind = in.u8();
    QueryAnswerPage page;
    page.id = in.u32();
    page.page = in.u16();
    page.pages = in.u16();
    if (version != kQueryVersion) {
        reason = "version " + std::to_string(version);
        return std::nullopt;
    }
    if (!steam_query_kind_known(kind)) {
        reason = "kind " + std::to_string(kind);
        return std::nullopt;
    }
    page.kind = QueryKind(kind);
    if (page.pages == 0 || page.page >= page.pages) {
        reason = "page " + std::to_string(page.page) + " of " + std::to_string(page.pages);
        return std::nullopt;
    }
    while (in.left() > 0) {
        const uint16_t n = in.u16();
        const uint8_t* at = in.take(n);
        if (in.failed()) {
            reason = "a field past the end";
            return std::nullopt;
        }
        if (n > kQueryFieldMax) {
            reason = "a field of " + std::to_string(n) + " bytes";
            return std::nullopt;
        }
        page.fields.emplace_back(reinterpret_cast<const char*>(at), n);
    }
    return page;
}

} // namespace platform::steam
