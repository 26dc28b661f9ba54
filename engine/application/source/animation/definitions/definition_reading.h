#pragma once
// Reading animation definition XML into a node tree, by the parser the
// context's "use_new_parser" chooses: the configuration reader, or an
// XMLDocument (which takes a current compiled twin).
#include <string>

namespace kvl {
class Node;
}

namespace animation {

bool use_new_animation_parser();

// Reads the file into node, whatever its root element. On the document path
// a file that does not load leaves node empty; the configuration reader
// fails with "could not open file " and the path.
void read_definition_node(const std::string& path, kvl::Node& node);

// Clears the XML layer's rethrow flag for a load and restores it after,
// also when an error leaves the load.
class QuietXmlErrors {
public:
    QuietXmlErrors();
    ~QuietXmlErrors();
    QuietXmlErrors(const QuietXmlErrors&) = delete;
    QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

private:
    bool _previous;
};

} // namespace animation
