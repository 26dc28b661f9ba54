#include "korvelx/collections/collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Converts numbers to texts, dropping the odd ones.
class EvenToText : public kvl::Filter<int, std::string> {
public:
    using Filter::Filter;
    void collect(int& item) override {
        if (item % 2 != 0)
            return;
        std::string text = std::to_string(item);
        emit(text);
    }
};

// Holds everything until the end of the query, then passes it on in order.
class SortFilter : public kvl::Filter<std::string, std::string> {
public:
    using Filter::Filter;
    void collect(std::string& item) override { _items.push_back(item); }
    void end_of_query(bool flag) override {
        std::sort(_items.begin(), _items.end());
        for (std::string& item : _items)
            emit(item);
        Filter::end_of_query(flag);
    }

private:
    std::vector<std::string> _items;
};

class EndRecorder : public kvl::VectorCollector<std::string> {
public:
    using VectorCollector::VectorCollector;
    void end_of_query(bool flag) override { ends.push_back(flag); }
    std::vector<bool> ends;
};

TEST(Collector, FiltersChainAndPassTheEndOfTheQueryOn) {
    std::vector<std::string> results;
    EndRecorder sink(results);
    SortFilter sort(&sink);
    EvenToText convert(&sort);
    for (int n : {8, 3, 12, 4, 7})
        convert.collect(n);
    EXPECT_TRUE(results.empty());
    convert.end_of_query(false);
    EXPECT_EQ(results, (std::vector<std::string>{"12", "4", "8"}));
    EXPECT_EQ(sink.ends, (std::vector<bool>{false}));
}

TEST(Collector, EndOfQueryWithoutNextIsHarmless) {
    EvenToText convert;
    EXPECT_EQ(convert.next(), nullptr);
    convert.end_of_query(true);
}

} // namespace
