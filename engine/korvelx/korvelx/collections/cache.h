#pragma once
// Cache: named objects made on first request and counted by use. An object
// whose count falls to zero is kept among the released ones until the cache
// holds more entries than its capacity; then released objects are destroyed.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace kvl {

template <class T>
class Cache {
public:
    explicit Cache(size_t capacity) : _capacity(capacity) {}
    virtual ~Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The named object with one use more; made by create when absent (a null
    // result is recorded too). May return null.
    T* get(idstring name) {
        auto found = _entries.find(name);
        if (found != _entries.end()) {
            ++found->second.uses;
            _released.erase(name);
            return found->second.object.get();
        }
        std::unique_ptr<T> made = create(name);
        T* object = made.get();
        _entries[name] = Entry{std::move(made), 1};
        if (object != nullptr)
            _names[object] = name;
        trim();
        return object;
    }

    // One use less; at zero the object joins the released ones.
    void release(T* object) {
        if (object == nullptr)
            return;
        const auto named = _names.find(object);
        if (named == _names.end())
            return;
        const idstring name = named->second;
        Entry& entry = _entries[name];
        if (entry.uses > 0 && --entry.uses == 0) {
            _released.insert(name);
            trim();
        }
    }

    // Destroys released objects while the cache holds more than its capacity.
    void trim() {
        while (_entries.size() > _capacity && !_released.empty()) {
            const idstring name = *_released.begin();
            _released.erase(_released.begin());
            auto found = _entries.find(name);
            if (found == _entries.end())
                continue;
            std::unique_ptr<T> object = std::move(found->second.object);
            if (object)
                _names.erase(object.get());
            _entries.erase(found);
        }
    }

    size_t size() const { return _entries.size(); }
    size_t capacity() const { return _capacity; }
    bool contains(idstring name) const { return _entries.count(name) != 0; }
    int32_t uses(idstring name) const {
        const auto found = _entries.find(name);
        return found == _entries.end() ? 0 : found->second.uses;
    }

protected:
    virtual std::unique_ptr<T> create(idstring name) = 0;

private:
    struct Entry {
        std::unique_ptr<T> object;
        int32_t uses = 0;
    };
    size_t _capacity;
    std::map<idstring, Entry> _entries;
    std::set<idstring> _released;
    std::map<T*, idstring> _names;
};

} // namespace kvl
