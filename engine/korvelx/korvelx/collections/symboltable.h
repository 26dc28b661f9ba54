#pragma once
// The process-wide table of interned texts. Copied texts are packed into
// 64 KB pages that are never moved or freed, so a canonical pointer stays
// valid for the life of the process and reading it needs no lock.
#include "korvelx/collections/idstring.h"
#include "platform/threads/critical_section.h"

#include <cstdint>
#include <vector>

namespace kvl {

class SymbolTable {
public:
    static constexpr int32_t BUFFER_SIZE = 65536;
    static constexpr int32_t INITIAL_CAPACITY = 1000;

    // The one table of the process, created on first use and never destroyed.
    static SymbolTable& instance();

    // A private table (tests); the process-wide one is reached through instance().
    SymbolTable();
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // The canonical name of a zero-terminated text; null gives the null name.
    // With is_static the caller guarantees that the text outlives the process
    // and it is kept in place, without a copy or a length limit.
    idstring intern(const char* text, bool is_static);

    // The table's hash of a text (before reduction to a slot).
    static uint32_t hash(const char* text);

    int32_t capacity() const;
    int32_t used() const;
    size_t page_count() const;
    // Free bytes of the page that receives new texts (0 without a page).
    int32_t free_bytes_in_last_page() const;

private:
    struct Page {
        char* start;
        char* cursor;
    };
    struct PointerTable {
        int32_t capacity;
        int32_t used;
        const char** slots;
    };

    int32_t find_slot(const char* text, bool want_empty) const;
    void insert(const char* canonical);
    void rehash(int32_t new_capacity);
    const char* copy_to_page(const char* text);

    std::vector<Page> _pages;
    PointerTable* _table = nullptr;
    mutable platform::CriticalSection _lock{4000};
};

} // namespace kvl
