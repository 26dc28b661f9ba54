#pragma once
// Reading one of the root's files through its parser: a damaged file is
// skipped with a warning naming the reader, the file and the reason.
#include <optional>
#include <string>

#include "platform/steam/steam_log.h"
#include "platform/steam/steam_root.h"

namespace platform::steam {

template <class Parse>
auto read_root_file(const Root& root, const std::string& relative, Parse parse, const char* reader,
                    bool* failed = nullptr) -> decltype(parse(nullptr, 0, std::declval<std::string&>())) {
    auto bytes = root.read_file(relative, failed);
    if (!bytes)
        return std::nullopt;
    std::string reason;
    auto parsed = parse(bytes->data(), bytes->size(), reason);
    if (!parsed)
        warn(std::string(reader) + " skips a bad file: " + relative + " (" + reason + ")");
    return parsed;
}

} // namespace platform::steam
