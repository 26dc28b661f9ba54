#pragma once
// One stored copy of every distinct text, for the bump allocators: the copy
// lives in the allocator's own memory, the table only finds it again.
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace kvl {

class InternedTexts {
public:
    // The stored copy of text; on first use allocate(length + 1) provides the
    // room for the copy and its terminating zero.
    template <class Allocate>
    const char* intern(std::string_view text, Allocate&& allocate) {
        const auto found = _texts.find(text);
        if (found != _texts.end())
            return found->second;
        char* copy = static_cast<char*>(allocate(text.size() + 1));
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        _texts.emplace(std::string(text), copy);
        return copy;
    }

    size_t count() const { return _texts.size(); }
    // Forgets the texts; their copies stay where they are.
    void clear() { _texts.clear(); }

private:
    std::map<std::string, const char*, std::less<>> _texts;
};

} // namespace kvl
