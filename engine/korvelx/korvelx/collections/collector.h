#pragma once
// Query sinks. A query hands each result to a Collector; a Filter is a
// collector that screens or converts what it receives and hands it on to the
// next collector, so small filters chain into one query on the caller's
// stack. Each query ends with one end_of_query call, which filters pass on.
#include <vector>

namespace kvl {

template <typename T>
class Collector {
public:
    virtual ~Collector() = default;
    virtual void end_of_query(bool /*flag*/) {}
    virtual void collect(T& item) = 0;
};

// The producing side of a filter: the next collector (not owned).
template <typename T>
class Generator {
public:
    explicit Generator(Collector<T>* next = nullptr) : _next(next) {}

    Collector<T>* next() const { return _next; }
    void set_next(Collector<T>* next) { _next = next; }

protected:
    void emit(T& item) { _next->collect(item); }

    Collector<T>* _next;
};

template <typename T, typename U>
class Filter : public Collector<T>, public Generator<U> {
public:
    explicit Filter(Collector<U>* next = nullptr) : Generator<U>(next) {}

    void end_of_query(bool flag) override {
        if (this->_next)
            this->_next->end_of_query(flag);
    }
};

// Appends each item to a caller's vector.
template <typename T>
class VectorCollector : public Collector<T> {
public:
    explicit VectorCollector(std::vector<T>& items) : _items(items) {}
    void collect(T& item) override { _items.push_back(item); }

private:
    std::vector<T>& _items;
};

} // namespace kvl
