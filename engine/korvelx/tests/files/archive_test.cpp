#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// A bounded archive named "a.bin" over a memory store holding bytes.
kvl::Archive archive_over(const std::string& bytes, bool unbounded = false, const std::string& name = "a.bin") {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return kvl::Archive(name, store, 0, bytes.size(), unbounded);
}

// A memory store that reports its destruction.
struct TrackedStore : kvl::MemoryDataStore {
    explicit TrackedStore(bool& destroyed) : destroyed(destroyed) { destroyed = false; }
    ~TrackedStore() override { destroyed = true; }
    bool& destroyed;
};

std::string range_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::range_error& e) {
        return e.what();
    }
    return "no range error";
}

std::string check_failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    }
    return "no check failure";
}

TEST(Archive, SeekVectors) {
    kvl::Archive a = archive_over("0123456789");
    EXPECT_EQ(a.set_position(10, 0), 10u);
    EXPECT_EQ(range_error_of([&] { a.set_position(11, 0); }),
              "Archive::set_position() Attempt to seek past end of archive 'a.bin'");
    EXPECT_EQ(a.position(), 10u);
    EXPECT_EQ(a.set_position(4, 2), 6u);
    EXPECT_EQ(a.set_position(3, 7), 0u);
    EXPECT_EQ(a.set_position(5, 1), 5u);
}

TEST(Archive, NegativeSeekIsRefused) {
    // Below position 0 a bundle's window would read the file before it.
    auto* store = new kvl::MemoryDataStore;
    store->write(0, "PREVIOUS0123456789", 18);
    kvl::Archive bundle("bundle", store, 0, 18, false);
    kvl::Archive file(bundle, 8, 10, false);
    file.set_position(2, 0);
    EXPECT_EQ(range_error_of([&] { file.set_position(-3, 1); }),
              "Archive::set_position() Attempt to seek before start of archive 'bundle'");
    EXPECT_EQ(file.position(), 2u);
    EXPECT_EQ(range_error_of([&] { file.set_position(11, 2); }),
              "Archive::set_position() Attempt to seek before start of archive 'bundle'");
    EXPECT_NE(range_error_of([&] { file.set_position(-1, 0); }), "no range error");

    kvl::Archive grow = archive_over("", true);
    EXPECT_NE(range_error_of([&] { grow.set_position(-1, 1); }), "no range error");
    EXPECT_EQ(grow.set_position(7, 0), 7u);
    EXPECT_EQ(grow.size(), 7u);
}

TEST(Archive, ReadBoundVectors) {
    kvl::Archive a = archive_over("0123456789");
    char out[4];
    a.set_position(8, 0);
    EXPECT_EQ(range_error_of([&] { a.checked_read(out, 4); }),
              "Archive::checked_read() Attempt to read past end of archive 'a.bin'");
    EXPECT_EQ(a.position(), 8u);
    a.set_position(6, 0);
    EXPECT_EQ(a.checked_read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(a.position(), 10u);
}

TEST(Archive, WriteBoundsAndGrowth) {
    kvl::Archive grow("g", new kvl::MemoryDataStore, 0, 0, true);
    grow.checked_write("abcde", 5);
    EXPECT_EQ(grow.size(), 5u);
    EXPECT_EQ(grow.position(), 5u);

    kvl::Archive fixed = archive_over("0123456789");
    fixed.set_position(8, 0);
    EXPECT_EQ(range_error_of([&] { fixed.checked_write("xyz", 3); }),
              "Archive::checked_write() Attempt to write past end of archive 'a.bin'");
    EXPECT_EQ(fixed.position(), 8u);
    fixed.checked_write("xy", 2);
    EXPECT_EQ(fixed.size(), 10u);

    kvl::Archive lines("l", new kvl::MemoryDataStore, 0, 0, true);
    lines.write_line("one");
    EXPECT_EQ(lines.size(), 5u);
}

TEST(Archive, SubArchiveLimits) {
    kvl::Archive parent = archive_over("0123456789", false, "p");
    EXPECT_EQ(range_error_of([&] { kvl::Archive(parent, 4, 8, false); }), "Attempt to grow archive p beyond limits");
    EXPECT_EQ(range_error_of([&] { kvl::Archive(parent, 2, 8, true); }), "Attempt to grow archive p beyond limits");
    EXPECT_EQ(range_error_of([&] { kvl::Archive(parent, -2, 4, false); }), "Attempt to grow archive p beyond limits");
    kvl::Archive child(parent, 2, 8, false);
    EXPECT_EQ(child.base(), 2u);
    char out[8];
    EXPECT_EQ(child.checked_read(out, 8), 8u);
    EXPECT_EQ(std::string(out, 8), "23456789");
    kvl::Archive empty(parent, 40, 0, true);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.store().get(), parent.store().get());
}

TEST(Archive, TheLastShareDeletesTheStore) {
    bool destroyed = false;
    auto* parent = new kvl::Archive("p", new TrackedStore(destroyed), 0, 0, true);
    parent->checked_write("0123456789", 10);
    kvl::Archive child(*parent, 2, 4, false);
    delete parent;
    EXPECT_FALSE(destroyed);
    char out[4];
    EXPECT_EQ(child.checked_read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "2345");
    child = kvl::Archive();
    EXPECT_TRUE(destroyed);
}

TEST(Archive, ReadStringVectors) {
    kvl::Archive a = archive_over(std::string("ab\0cd", 5));
    std::string text;
    a.read_string(text);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(a.position(), 3u);

    kvl::Archive names = archive_over(std::string("unit\0", 5));
    EXPECT_EQ(names.read_idstring(), kvl::idstring("unit"));
    EXPECT_EQ(names.position(), 5u);

    const std::string twenty = "abcdefghijklmnopqrst";
    kvl::Archive b = archive_over(twenty, true);
    b.read_string(text);
    EXPECT_EQ(text, twenty);
    EXPECT_EQ(b.position(), 20u);
}

TEST(Archive, BoundedReadStringStopsAtTheWindow) {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, "0123456789NEXTFILE", 18);
    kvl::Archive bundle("bundle", store, 0, 18, false);
    kvl::Archive file(bundle, 2, 8, false);
    std::string text;
    file.read_string(text);
    EXPECT_EQ(text, "23456789");
    EXPECT_EQ(file.position(), 8u);
    file.read_string(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(file.position(), 8u);
}

TEST(Archive, ReadLineVectors) {
    kvl::Archive a = archive_over("one\r\ntwo");
    std::string line;
    a.read_line(line);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(a.position(), 5u);
    a.read_line(line);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(a.position(), 8u);

    kvl::Archive b = archive_over("\nx");
    b.read_line(line);
    EXPECT_EQ(line, "");
    b.read_line(line);
    EXPECT_EQ(line, "x");

    // Longer than one step, and a carriage return that does not end a line stays.
    const std::string long_line(1300, 'q');
    kvl::Archive c = archive_over(long_line + "\nend\r");
    c.read_line(line);
    EXPECT_EQ(line, long_line);
    c.read_line(line);
    EXPECT_EQ(line, "end\r");
    EXPECT_EQ(c.position(), c.size());
}

TEST(Archive, ReadLineStopsAtTheWindow) {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, "abcdef\n", 7);
    kvl::Archive bundle("bundle", store, 0, 7, false);
    kvl::Archive file(bundle, 0, 3, false);
    std::string line;
    file.read_line(line);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(file.position(), 3u);
}

TEST(Archive, WithoutStoreOrClosedRefusesWork) {
    kvl::Archive missing;
    std::string text;
    char c;
    const std::string null_store = "_store.get() != 0 [Archive]: null data store";
    EXPECT_NE(check_failure_of([&] { missing.checked_read(&c, 1); }).find(null_store), std::string::npos);
    EXPECT_NE(check_failure_of([&] { missing.checked_write(&c, 1); }).find(null_store), std::string::npos);
    EXPECT_NE(check_failure_of([&] { missing.read_string(text); }).find(null_store), std::string::npos);
    EXPECT_NE(check_failure_of([&] { missing.read_line(text); }).find(null_store), std::string::npos);
    EXPECT_FALSE(kvl::is_valid_archive(missing));

    kvl::Archive a = archive_over("0123456789");
    kvl::Archive copy = a;
    EXPECT_TRUE(a.close());
    EXPECT_TRUE(a.closed());
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.name(), "");
    EXPECT_NE(check_failure_of([&] { a.checked_read(&c, 1); }).find(null_store), std::string::npos);
    const std::string closed = "!_closed [Archive]: Cannot perform operations on a closed archive";
    EXPECT_NE(check_failure_of([&] { a.set_position(0, 0); }).find(closed), std::string::npos);
    EXPECT_NE(check_failure_of([&] { a.set_name("x"); }).find(closed), std::string::npos);
    // The copy still shares the store.
    EXPECT_EQ(copy.checked_read(&c, 1), 1u);
    EXPECT_EQ(c, '0');
}

TEST(Archive, AssignmentSharesAndReleasesStores) {
    bool a_destroyed = false;
    bool b_destroyed = false;
    {
        kvl::Archive a("a", new TrackedStore(a_destroyed), 0, 0, true);
        kvl::Archive b("b", new TrackedStore(b_destroyed), 0, 0, true);
        b.checked_write("xyz", 3);
        b.set_position(1, 0);
        a = b;
        EXPECT_TRUE(a_destroyed);
        EXPECT_EQ(a.position(), 1u);
        EXPECT_EQ(a.name(), "b");
        kvl::Archive& same = a;
        a = same;
        kvl::Archive c = a;
        c = b; // the same store: nothing changes
        a.close();
        EXPECT_FALSE(b_destroyed);
        char out;
        EXPECT_EQ(c.checked_read(&out, 1), 1u);
        EXPECT_EQ(out, 'y');
    }
    EXPECT_TRUE(b_destroyed);
}

} // namespace
