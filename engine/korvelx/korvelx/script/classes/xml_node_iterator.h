#pragma once
// XMLNodeIterator: the state of a script's `for child in node:children()` loop,
// copied by value into its script object.
#include "korvelx/script/binding/script_value.h"

#include <cstdint>
#include <vector>

namespace kvl {

class XMLNode;

struct XMLNodeIteratorData {
    // The node's child sequence; never read through this pointer while the
    // node may be gone (the loop's step function holds the node's handle).
    const std::vector<XMLNode*>* children;
    int32_t position;
};

class XMLNodeIterator : public ScriptValue<XMLNodeIterator, XMLNodeIteratorData> {
public:
    static constexpr uint32_t TYPE_ID = 3600482973u;
    static constexpr const char* TYPE_NAME = "XMLNodeIterator";
    // Its bytes point into a node that may be gone: never rebuilt from them.
    static constexpr bool NO_FACTORY_OBJECT = true;

    XMLNodeIterator() : ScriptValue(XMLNodeIteratorData{nullptr, -1}) {}
    explicit XMLNodeIterator(const std::vector<XMLNode*>& list) : ScriptValue(XMLNodeIteratorData{&list, -1}) {}

    // A loop's state means nothing in another run: nothing is stored, and a
    // loaded iterator is the empty one.
    void load(Archive&) override {}
    void save(Archive&) const override {}
};

} // namespace kvl
