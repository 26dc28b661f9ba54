#pragma once
// Machines read from XML text, the lines they log, and the texts of the
// errors they throw, for the state machine definition tests.
#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/state_machine.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace statemachine_test {

inline std::unique_ptr<animation::StateMachine> machine_from(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    auto machine = std::make_unique<animation::StateMachine>();
    machine->load(node);
    return machine;
}

// A machine named m with a default state, the given children and attributes.
inline std::unique_ptr<animation::StateMachine> machine_with(const std::string& children,
                                                             const std::string& attributes = "") {
    return machine_from("<state_machine name=\"m\" " + attributes + "><default state=\"idle\"/>" + children +
                        "</state_machine>");
}

// The message of the error that reading throws, or "<none>".
inline std::string reading_error(const std::string& children, const std::string& attributes = "") {
    try {
        machine_with(children, attributes);
    } catch (const kvl::ErrorWithCStack& error) {
        return error.what();
    }
    return "<none>";
}

// Lines of one channel, without their line ends.
inline std::vector<std::string> channel_lines(const kvl::LogCapture& log, const char* channel) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.channel == channel) {
            std::string text = line.text;
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            out.push_back(text);
        }
    return out;
}

inline std::vector<std::string> texts(const std::vector<kvl::idstring>& names) {
    std::vector<std::string> out;
    for (kvl::idstring name : names)
        out.push_back(name.to_string());
    return out;
}

template <class Kind>
const Kind& state_of(const animation::StateMachine& machine, const char* name) {
    const animation::State* state = machine.find_state(kvl::idstring(name));
    EXPECT_NE(state, nullptr) << name;
    const Kind* kind = dynamic_cast<const Kind*>(state);
    if (kind == nullptr)
        throw std::runtime_error(std::string("no state of that kind named ") + name);
    return *kind;
}

// Ends with: the check failure's text ends with its message.
inline bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace statemachine_test
