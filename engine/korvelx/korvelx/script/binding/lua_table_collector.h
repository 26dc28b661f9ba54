#pragma once
// Query results reach scripts as arrays in result order: a collector that
// appends each item it is given to a referenced table (a script object
// through its push, nil for a null pointer making no entry; a name as its text).
#include "korvelx/collections/collector.h"
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"

#include <type_traits>

namespace kvl {

template <class T>
class LuaTableCollector : public Collector<T> {
public:
    explicit LuaTableCollector(ScriptRef* table) : _table(table) {}

    void collect(T& item) override {
        if constexpr (std::is_same_v<T, idstring>)
            _table->append_idstring(item);
        else
            _table->append_object(item);
    }

    ScriptRef* table() const { return _table; }

private:
    ScriptRef* _table;
};

} // namespace kvl
