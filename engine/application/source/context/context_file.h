#pragma once
// The context file's vocabulary: one reader per element name, each taking
// the element's attributes into the settings. Elements are read in document
// order, so a later one overrides what an earlier one set; unknown elements
// and attributes are ignored, and nested elements are not looked at.
#include "context_settings.h"

#include "korvelx/utility/xml/xml_node.h"

#include <string>

// What the readers need to know of the run besides the file itself.
struct ContextFileRun {
    // False forces the fix-and-continue switch off whatever the file says.
    bool allow_fix_and_continue = true;
};

// Hands every child element of root to the reader of its name.
void read_context_elements(ContextSettings& settings, const kvl::XMLNode& root, const ContextFileRun& run);

// One element; false when no reader answers to its name.
bool read_context_element(ContextSettings& settings, const kvl::XMLNode& element, const ContextFileRun& run);

// Reads the branch and revision of the version file, a root holding "content"
// elements, through the virtual file system; the last value of each wins. A
// name without "." is also tried with ".xml". A missing or unparsable file
// changes nothing and gives false.
bool read_version_file(const std::string& path, std::string& branch, std::string& revision);
