#pragma once
// What every fuzz target shares: the libFuzzer entry point and the rule for
// errors. A reader that reports damaged input by its own errors has done its
// job; a failed check elsewhere in the engine, or running out of memory on a
// small input, has not, so those are let through to end the run.
#include "korvelx/utility/error.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kvl_fuzz {

// The sources of a target's reader. A failed engine check raised in one of
// them is the reader reporting damaged input; one raised anywhere else (the
// placement check of the scene loader, a container's index check) is a fault
// of the reader, which would end the game. An entry names a file as checks
// print it ("scene/saves/level.cpp", "utility/archive.cpp") or the start of
// such names ("animation/data/" for a folder, "utility/xml_" for a family),
// or the start of an error the reader raises with its own text and no source
// ("Damaged binary database index "). A target names its reader's own list
// and the shared lists below it uses.
using SourceList = std::span<const std::string_view>;
using Sources = std::initializer_list<SourceList>;

// The archive and its typed readers, under every binary reader.
inline constexpr std::string_view archive_sources[] = {"utility/archive.cpp", "utility/little_endian.cpp",
                                                       "utility/memory_datastore.cpp"};
// The XML text and compiled readers and the configuration nodes they fill.
// Character references past the last code point reach the UTF-8 writer, whose
// check names the text "Undefined character".
inline constexpr std::string_view xml_sources[] = {"config/", "utility/xml_", "utility/utility:1094 "};

// Whether the failed check's text ("<file>:<line> <expression> <message>")
// begins with a file that one of the sources names, or the error's text with
// one of them.
inline bool raised_in(std::string_view text, Sources sources);

inline bool raised_in(const kvl::ErrorWithCStack& error, Sources sources) { return raised_in(error.what(), sources); }

// A reader that names the file around a check it caught ("File <name> is
// damaged: <check>") reports what the check reports.
inline bool raised_in(std::string_view text, Sources sources) {
    constexpr std::string_view file_prefix = "File ";
    constexpr std::string_view damaged = " is damaged: ";
    if (text.starts_with(file_prefix)) {
        const size_t at = text.find(damaged);
        if (at != std::string_view::npos)
            return raised_in(text.substr(at + damaged.size()), sources);
    }
    for (SourceList list : sources)
        for (std::string_view source : list)
            if (text.starts_with(source))
                return true;
    size_t colon = text.find(':');
    while (colon != std::string_view::npos &&
           (colon + 1 >= text.size() || text[colon + 1] < '0' || text[colon + 1] > '9'))
        colon = text.find(':', colon + 1);
    if (colon == std::string_view::npos)
        return false;
    const std::string_view file = text.substr(0, colon);
    for (size_t start = 0;;) {
        for (SourceList list : sources)
            for (std::string_view source : list)
                if (file.substr(start).starts_with(source))
                    return true;
        const size_t slash = file.find('/', start);
        if (slash == std::string_view::npos)
            return false;
        start = slash + 1;
    }
}

template <class... OwnErrors>
bool is_one_of(const std::exception& error) {
    return (... || (dynamic_cast<const OwnErrors*>(&error) != nullptr));
}

// Runs body. Accepted reports: a runtime error that is no engine check (the
// range errors of archives, disk errors), an error of one of OwnErrors (the
// reader's own types), and a failed check raised in the reader's sources.
// Anything else ends the run: a failed check elsewhere, a logic error (an
// index the reader did not check), a failed allocation.
template <class... OwnErrors, class Body>
void expect_error_or_success(Sources sources, Body body) {
    static_assert((... && !std::is_same_v<OwnErrors, kvl::ErrorWithCStack>),
                  "a reader's own error type, not every failed check");
    try {
        body();
    } catch (const kvl::OOMException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const kvl::ErrorWithCStack& error) {
        if constexpr (sizeof...(OwnErrors) > 0)
            if (is_one_of<OwnErrors...>(error))
                return;
        if (typeid(error) == typeid(kvl::ErrorWithCStack) && raised_in(error, sources))
            return;
        throw;
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::runtime_error&) {
    } catch (const std::exception& error) {
        if constexpr (sizeof...(OwnErrors) > 0)
            if (is_one_of<OwnErrors...>(error))
                return;
        throw;
    }
}

// Runs body; only the reader's own error type is an accepted report. Any other
// error (a bare library error, a failed check) is a fault of the reader and
// ends the run.
template <class ReaderError, class Body>
void expect_reader_error_or_success(Body body) {
    static_assert(!std::is_same_v<ReaderError, kvl::ErrorWithCStack> && !std::is_same_v<ReaderError, std::exception> &&
                      !std::is_same_v<ReaderError, std::runtime_error>,
                  "a reader's own error type, not every failed check");
    try {
        body();
    } catch (const kvl::OOMException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const ReaderError&) {
    }
}

// Splits input at the byte 0x1e into at most count pieces; the last takes the rest.
inline std::vector<std::string> split_files(const uint8_t* data, size_t size, size_t count) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t start = 0;
    while (pieces.size() + 1 < count) {
        const size_t end = input.find('\x1e', start);
        if (end == std::string::npos)
            break;
        pieces.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    pieces.push_back(input.substr(start));
    return pieces;
}

} // namespace kvl_fuzz
