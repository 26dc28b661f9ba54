#pragma once
// Values filed under small numbers that owners hand out among themselves,
// most of them unused at any time. An entry reads as absent until it is set
// and again after it is cleared.
#include <cstddef>
#include <vector>

namespace kvl {

template <class T>
class SparseIndex {
public:
    // Grows to hold index.
    void set(size_t index, const T& value) {
        if (index >= _entries.size())
            _entries.resize(index + 1);
        _entries[index].valid = true;
        _entries[index].value = value;
    }

    void clear(size_t index) {
        if (index < _entries.size())
            _entries[index] = Entry{};
    }

    bool valid(size_t index) const { return index < _entries.size() && _entries[index].valid; }

    // The value, or null when the entry is absent.
    const T* find(size_t index) const { return valid(index) ? &_entries[index].value : nullptr; }

    // The value, or fallback when the entry is absent.
    T value_or(size_t index, const T& fallback) const {
        const T* found = find(index);
        return found ? *found : fallback;
    }

private:
    struct Entry {
        bool valid = false;
        T value{};
    };
    std::vector<Entry> _entries;
};

} // namespace kvl
