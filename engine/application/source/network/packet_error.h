#pragma once
// A semantically malformed packet: the receiving connection logs its text
// and stops reading the datagram that carried it.
#include "korvelx/utility/error.h"

#include <string>

class PacketError : public kvl::Throwable {
public:
    explicit PacketError(std::string text) : _text(std::move(text)) {}
    const char* what() const noexcept override { return _text.c_str(); }
    const std::string& text() const { return _text; }

private:
    std::string _text;
};
