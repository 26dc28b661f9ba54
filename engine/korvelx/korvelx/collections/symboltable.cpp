#include "korvelx/collections/symboltable.h"

#include "korvelx/utility/error.h"

#include <cstring>
#include <new>

namespace kvl {

SymbolTable& SymbolTable::instance() {
    // Leaked on purpose: names interned by static initialisers must outlive
    // every static destructor.
    static SymbolTable* const table = new SymbolTable();
    return *table;
}

SymbolTable::SymbolTable() {
    _table = new PointerTable{INITIAL_CAPACITY, 0, new const char*[INITIAL_CAPACITY]()};
    intern(empty_idstring_text, true);
}

SymbolTable::~SymbolTable() {
    for (const Page& page : _pages)
        ::operator delete(page.start);
    delete[] _table->slots;
    delete _table;
}

uint32_t SymbolTable::hash(const char* text) {
    // Bytes count as signed chars and the shift is arithmetic: stored hashes
    // and probe orders must match on every platform.
    uint32_t h = 0;
    for (const char* p = text; *p; ++p)
        h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    const int32_t signed_h = static_cast<int32_t>(h);
    const int32_t mixed = static_cast<int32_t>(h + static_cast<uint32_t>(signed_h >> 5));
    return mixed < 0 ? 0u - static_cast<uint32_t>(mixed) : static_cast<uint32_t>(mixed);
}

int32_t SymbolTable::find_slot(const char* text, bool want_empty) const {
    const int32_t capacity = _table->capacity;
    if (capacity == 0)
        return -1;
    int32_t index = static_cast<int32_t>(hash(text) % static_cast<uint32_t>(capacity));
    for (;;) {
        const char* slot = _table->slots[index];
        if (!slot)
            return want_empty ? index : -1;
        if (std::strcmp(slot, text) == 0)
            return index;
        if (++index == capacity)
            index = 0;
    }
}

idstring SymbolTable::intern(const char* text, bool is_static) {
    if (!text)
        return idstring(nullptr, idstring::Canonical{});
    platform::ScopedLock lock(_lock);
    const int32_t found = find_slot(text, false);
    if (found >= 0)
        return idstring(_table->slots[found], idstring::Canonical{});
    const char* canonical = is_static ? text : copy_to_page(text);
    insert(canonical);
    return idstring(canonical, idstring::Canonical{});
}

const char* SymbolTable::copy_to_page(const char* text) {
    const size_t len = std::strlen(text);
    KVL_CHECK_MSG(len < BUFFER_SIZE, "idstring too long");
    if (_pages.empty() || static_cast<size_t>(free_bytes_in_last_page()) < len + 1) {
        // The tail of the previous page is abandoned; texts never straddle pages.
        _pages.reserve(_pages.size() + 1);
        char* page = static_cast<char*>(::operator new(BUFFER_SIZE));
        _pages.push_back(Page{page, page});
    }
    Page& page = _pages.back();
    char* canonical = page.cursor;
    std::memcpy(canonical, text, len + 1);
    page.cursor += len + 1;
    return canonical;
}

void SymbolTable::insert(const char* canonical) {
    if (_table->used + 1 > _table->capacity / 2)
        rehash(11 + static_cast<int32_t>(static_cast<float>(_table->capacity) * 1.2f));
    const int32_t index = find_slot(canonical, true);
    if (!_table->slots[index])
        ++_table->used;
    _table->slots[index] = canonical;
}

void SymbolTable::rehash(int32_t new_capacity) {
    const char** new_slots = new const char*[new_capacity]();
    const char** old_slots = _table->slots;
    const int32_t old_capacity = _table->capacity;
    _table->slots = new_slots;
    _table->capacity = new_capacity;
    _table->used = 0;
    for (int32_t i = 0; i < old_capacity; ++i)
        if (old_slots[i])
            insert(old_slots[i]);
    delete[] old_slots;
}

int32_t SymbolTable::capacity() const {
    platform::ScopedLock lock(_lock);
    return _table->capacity;
}

int32_t SymbolTable::used() const {
    platform::ScopedLock lock(_lock);
    return _table->used;
}

size_t SymbolTable::page_count() const {
    platform::ScopedLock lock(_lock);
    return _pages.size();
}

int32_t SymbolTable::free_bytes_in_last_page() const {
    platform::ScopedLock lock(_lock);
    if (_pages.empty())
        return 0;
    return BUFFER_SIZE - static_cast<int32_t>(_pages.back().cursor - _pages.back().start);
}

} // namespace kvl
