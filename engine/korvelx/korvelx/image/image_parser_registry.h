#pragma once
// The process-wide registry of image parsers by file extension. Extensions
// are compared exactly, case kept; registering one again replaces it.
#include "korvelx/image/image_parser.h"

#include <functional>
#include <memory>
#include <string>

namespace kvl {

using ImageParserFactory = std::function<std::unique_ptr<ImageParser>()>;

void register_image_parser(const std::string& extension, ImageParserFactory factory);

// A new parser for the extension, or null when none is registered.
std::unique_ptr<ImageParser> create_image_parser(const std::string& extension);

} // namespace kvl
