#pragma once
// Whether a text is well-formed XML as expat sees it. The library is loaded
// at run time, so the tests need only its header.
#include "platform/process/dynamic_library.h"

#include <expat.h>

#include <string>

namespace kvl_test {

// Empty when expat accepts the whole text, else expat's message (or why the
// library could not be used).
inline std::string expat_problem(const std::string& text) {
    platform::LibraryHandle library = platform::library_load("libexpat.so.1");
    if (!library)
        return "libexpat.so.1: " + platform::library_error();
    using Create = XML_Parser (*)(const XML_Char*);
    using Parse = enum XML_Status (*)(XML_Parser, const char*, int, int);
    using Free = void (*)(XML_Parser);
    using ErrorCode = enum XML_Error (*)(XML_Parser);
    using ErrorText = const XML_LChar* (*)(enum XML_Error);
    auto create = reinterpret_cast<Create>(platform::library_symbol(library, "XML_ParserCreate"));
    auto parse = reinterpret_cast<Parse>(platform::library_symbol(library, "XML_Parse"));
    auto release = reinterpret_cast<Free>(platform::library_symbol(library, "XML_ParserFree"));
    auto error_code = reinterpret_cast<ErrorCode>(platform::library_symbol(library, "XML_GetErrorCode"));
    auto error_text = reinterpret_cast<ErrorText>(platform::library_symbol(library, "XML_ErrorString"));
    std::string problem;
    if (!create || !parse || !release || !error_code || !error_text) {
        problem = "expat lacks a function";
    } else {
        XML_Parser parser = create(nullptr);
        if (parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
            problem = error_text(error_code(parser));
        release(parser);
    }
    platform::library_free(library);
    return problem;
}

} // namespace kvl_test
