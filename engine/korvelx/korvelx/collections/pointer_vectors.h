#pragma once
// Helpers for vectors of pointers.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace kvl {

// Removes the element at position in constant time; the order is not kept
// (the last element takes its place).
template <class T>
void erase_unordered(std::vector<T>& vector, size_t position) {
    if (position >= vector.size())
        return;
    if (position + 1 != vector.size())
        std::swap(vector[position], vector.back());
    vector.pop_back();
}

// Deletes every owned object, then empties the vector.
template <class T>
void delete_contents(std::vector<T*>& vector) {
    for (T* object : vector)
        delete object;
    vector.clear();
}

// Returns every raw block to the default heap (operator delete, kind 0),
// then empties the vector.
template <class T>
void free_contents(std::vector<T*>& vector) {
    for (T* block : vector)
        ::operator delete(const_cast<void*>(static_cast<const void*>(block)));
    vector.clear();
}

} // namespace kvl
