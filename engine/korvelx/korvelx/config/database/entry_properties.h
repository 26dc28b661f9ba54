#pragma once
// Helpers over the property vectors of database entries: (key, value) pairs
// of interned names in which a key occurs at most once.
#include "korvelx/collections/idstring.h"
#include "korvelx/config/keyvaluepairs.h"

#include <string>

namespace kvl {

// The value of key, or the empty name when the vector lacks it.
idstring property_value(const KeyValuePairs& properties, idstring key);
bool has_property(const KeyValuePairs& properties, idstring key);

// Replaces the value of an existing key, else appends the pair.
void set_property(KeyValuePairs& properties, idstring key, idstring value);

// Orders the pairs by the text of their keys. Files written from the
// vector then read the same in every run, whatever the interned addresses.
void sort_properties_by_key_text(KeyValuePairs& properties);

// The same pairs in the same order.
bool same_properties(const KeyValuePairs& a, const KeyValuePairs& b);
// Pairs compared by key identity, then value identity; on a common prefix the
// shorter vector first.
bool properties_less(const KeyValuePairs& a, const KeyValuePairs& b);

// "_" and the value for each key in ascending text order of the keys.
std::string property_suffix(const KeyValuePairs& properties);

} // namespace kvl
