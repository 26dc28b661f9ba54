#pragma once
// Creator registries: one per operator kind, a map from a key (one to three
// operator names, as they stand in an effect file) to a creator of the
// operator class. A key of several names stands for one fused operator that
// does the work of the whole run. build_stack turns a stack element into the
// operator the atom keeps: the children's tags are covered with keys, longer
// keys first, and several operators are wrapped in the kind's stack class.
#include "particlesystem/operators.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace effects_tng {

template <class Kind>
class CreatorInterface {
public:
    virtual ~CreatorInterface() = default;
    // A new, unconfigured operator of the creator's class.
    virtual std::unique_ptr<Kind> create() const = 0;
};

template <class Kind, class T>
class Creator final : public CreatorInterface<Kind> {
public:
    std::unique_ptr<Kind> create() const override { return std::make_unique<T>(); }
};

using CreatorKey = std::vector<kvl::idstring>;

// A longer key first; keys of one length name by name by their text, so the
// order (which decides between keys that could both match) is the same in
// every run.
struct CreatorKeyOrder {
    bool operator()(const CreatorKey& a, const CreatorKey& b) const;
};

// "(" + the names joined by ", " + ")".
std::string tuple_text(const kvl::idstring* begin, const kvl::idstring* end);

// Where key first stands in [begin, end) as a run of consecutive names, or end.
const kvl::idstring* find_run(const kvl::idstring* begin, const kvl::idstring* end, const CreatorKey& key);

template <class Kind>
class CreatorRegistry {
public:
    using Creators = std::vector<const CreatorInterface<Kind>*>;

    // Files the creator under the key; an equal key already filed fails with
    // "Duplicate creator insert" and keeps the first creator.
    void insert(const CreatorKey& key, std::unique_ptr<CreatorInterface<Kind>> creator) {
        // An empty key would match everywhere and never shorten the tuple.
        KVL_CHECK_MSG(!key.empty(), "Empty creator key");
        const bool did_insert = _creators.emplace(key, std::move(creator)).second;
        KVL_CHECK_MSG(did_insert, "Duplicate creator insert");
    }

    // Appends, in tuple order, the creators of keys that together cover the
    // tuple; a part no key covers fails, naming that part alone.
    void resolve(const std::vector<kvl::idstring>& tuple, Creators& out) const {
        resolve(tuple.data(), tuple.data() + tuple.size(), out);
    }

    // Files a Creator<Kind, T> under the names.
    template <class T>
    void add(std::initializer_list<const char*> names) {
        CreatorKey key;
        for (const char* name : names)
            key.push_back(kvl::idstring(name));
        insert(key, std::make_unique<Creator<Kind, T>>());
    }

    bool empty() const { return _creators.empty(); }
    size_t size() const { return _creators.size(); }
    void clear() { _creators.clear(); }

private:
    void resolve(const kvl::idstring* begin, const kvl::idstring* end, Creators& out) const {
        if (begin == end)
            return;
        for (const auto& [key, creator] : _creators) {
            const kvl::idstring* run = find_run(begin, end, key);
            if (run == end)
                continue;
            resolve(begin, run, out);
            out.push_back(creator.get());
            resolve(run + key.size(), end, out);
            return;
        }
        KVL_CHECK_MSG(false, "Failure resolving tuple " + tuple_text(begin, end));
    }

    std::map<CreatorKey, std::unique_ptr<CreatorInterface<Kind>>, CreatorKeyOrder> _creators;
};

// A registry filled by its fill function on the first get, once, even when
// several threads (molds loading side by side) ask at the same time.
template <class Kind>
class OnceFilledRegistry {
public:
    using Fill = void (*)(CreatorRegistry<Kind>&);
    explicit OnceFilledRegistry(Fill fill) : _fill(fill) {}

    const CreatorRegistry<Kind>& get() {
        std::call_once(_filled, [this] { _fill(_registry); });
        return _registry;
    }

private:
    Fill _fill;
    std::once_flag _filled;
    CreatorRegistry<Kind> _registry;
};

// The operator for a stack element: one operator when a single key covers the
// children, else the kind's stack of them in order; configured with a cursor
// on the first child. A stack element without children fails with "Nothing in
// stack".
template <class Kind>
std::unique_ptr<Kind> build_stack(const kvl::Node& element, const CreatorRegistry<Kind>& registry,
                                  CreationContext& context) {
    std::vector<kvl::idstring> tuple;
    for (const kvl::Node& child : element.children())
        tuple.push_back(child.name());
    KVL_CHECK_MSG(tuple.size(), "Nothing in stack");

    typename CreatorRegistry<Kind>::Creators creators;
    registry.resolve(tuple, creators);
    std::unique_ptr<Kind> result;
    if (creators.size() == 1) {
        result = creators.front()->create();
    } else {
        auto stack = std::make_unique<typename StackOf<Kind>::type>();
        for (const CreatorInterface<Kind>* creator : creators)
            stack->append(creator->create());
        result = std::move(stack);
    }
    NodeCursor cursor(element);
    result->configure(cursor, context);
    return result;
}

} // namespace effects_tng
