// The Ogg information table: built from the database's Ogg waves, loaded at
// start-up and searched by name.
#include "../support/ogg_writer.h"
#include "../support/sound_fixture.h"

#include "openal/audio/ogg_file_info.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using openal_test::SoundFixture;

struct OggWave {
    const char* name;
    int channels;
    int rate;
    int64_t samples;
};

class OggInfoTest : public SoundFixture {
protected:
    void TearDown() override {
        delete kvl::Singleton<openal::OggFileInfo>::instance();
        SoundFixture::TearDown();
    }
    // A database of the waves (Ogg files made here) and one WAV wave.
    void make_waves(const std::vector<OggWave>& waves) {
        database = std::make_unique<kvl::MainDatabase>(false, files.get(), "");
        for (const OggWave& wave : waves) {
            const std::string path = std::string("db/sounds/") + wave.name + ".ogg";
            write(path, openal_test::encode_ogg_tone(wave.channels, wave.rate, wave.samples));
            database->add(kvl::DatabaseEntry(kvl::idstring("wave"), kvl::idstring(wave.name), {},
                                             kvl::idstring("ogg"), path),
                          false, true);
        }
        database->add(kvl::DatabaseEntry(kvl::idstring("wave"), kvl::idstring("plain"), {}, kvl::idstring("wav"),
                                         "db/sounds/plain.wav"),
                      false, true);
        database->set_readonly(true);
    }
    static std::string table_path() {
        std::string path = kvl::inplace::blob_file_name(openal::OggFileInfo::TABLE_FILE, 0);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    void write_table(const std::vector<uint8_t>& bytes) {
        write(table_path(), std::string(bytes.begin(), bytes.end()));
    }
    static uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at, bool big_endian = false) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t{bytes[at + (big_endian ? 3 - i : i)]} << (8 * i);
        return value;
    }
    static std::string error_text(const std::function<void()>& action) {
        try {
            action();
        } catch (const kvl::ErrorWithCStack& error) {
            return error.what();
        }
        return "(no error)";
    }
};

TEST_F(OggInfoTest, TheTableListsEveryOggWaveByNameAndStartUpFindsThem) {
    const std::vector<OggWave> waves = {
        {"wind", 2, 44100, 50000}, {"Alarm", 1, 22050, 3000}, {"steps", 1, 48000, 48000}, {"bell", 2, 32000, 1}};
    make_waves(waves);
    const std::vector<uint8_t> bytes = openal::compile_ogg_info(false);
    const uint8_t start[8] = {0x8F, 0x32, 0xE6, 0x3E, 0, 0, 0, 0};
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(std::memcmp(bytes.data(), start, 8), 0);
    EXPECT_EQ(u32_at(bytes, 8), 0u);
    EXPECT_EQ(u32_at(bytes, 12), bytes.size());
    EXPECT_EQ(u32_at(bytes, 16), 4u);
    EXPECT_EQ(u32_at(bytes, 24), 4u);
    // Sorted by bytes: the capital letter first.
    const uint32_t names = u32_at(bytes, 20);
    std::vector<std::string> order;
    for (uint32_t i = 0; i < 4; ++i)
        order.push_back(reinterpret_cast<const char*>(bytes.data() + u32_at(bytes, names + 4 * i)));
    EXPECT_EQ(order, (std::vector<std::string>{"Alarm", "bell", "steps", "wind"}));
    EXPECT_EQ(u32_at(bytes, 28) % 8, 0u);

    write_table(bytes);
    openal::OggFileInfo table;
    EXPECT_EQ(openal::OggFileInfo::instance(), &table);
    EXPECT_EQ(table.size(), 4u);
    for (const OggWave& wave : waves) {
        SCOPED_TRACE(wave.name);
        const openal::OggRecord record = table.find(wave.name);
        EXPECT_EQ(record.file_size, openal_test::fs::file_size(root / (std::string("db/sounds/") + wave.name + ".ogg")));
        EXPECT_EQ(record.total_samples, static_cast<uint64_t>(wave.samples));
        EXPECT_EQ(record.channels, wave.channels);
        EXPECT_EQ(record.frequency, wave.rate);
    }
    EXPECT_NE(error_text([&] { table.find("plain"); }).find("Key not found"), std::string::npos);
    EXPECT_NE(error_text([&] { table.find("alarm"); }).find("Key not found"), std::string::npos);
}

TEST_F(OggInfoTest, ATableForTheOtherByteOrderHasEveryFieldSwapped) {
    make_waves({{"one", 2, 44100, 1000}});
    const std::vector<uint8_t> plain = openal::compile_ogg_info(false);
    const std::vector<uint8_t> swapped = openal::compile_ogg_info(true);
    ASSERT_EQ(plain.size(), swapped.size());
    for (size_t at : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 28u})
        EXPECT_EQ(u32_at(swapped, at, true), u32_at(plain, at)) << at;
    const uint32_t records = u32_at(plain, 28);
    for (size_t at = records; at < records + 24; at += 8) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, plain.data() + at, 8);
        std::memcpy(&b, swapped.data() + at, 8);
        if (at < records + 16)
            EXPECT_EQ(__builtin_bswap64(b), a) << at;
        else
            EXPECT_EQ(u32_at(swapped, at, true), u32_at(plain, at));
    }
    EXPECT_EQ(u32_at(swapped, records + 20, true), 44100u);
    // The name texts are bytes and stay as they are.
    const uint32_t text = u32_at(plain, u32_at(plain, 20));
    EXPECT_STREQ(reinterpret_cast<const char*>(swapped.data() + text), "one");
}

TEST_F(OggInfoTest, AnEmptyTableFindsNothing) {
    make_waves({});
    const std::vector<uint8_t> bytes = openal::compile_ogg_info(false);
    EXPECT_EQ(u32_at(bytes, 16), 0u);
    write_table(bytes);
    openal::OggFileInfo table;
    EXPECT_EQ(table.size(), 0u);
    EXPECT_NE(error_text([&] { table.find("any"); }).find("index != -1 Key not found"), std::string::npos);
}

TEST_F(OggInfoTest, WithoutTheTableStartUpStops) {
    make_waves({});
    EXPECT_NE(error_text([] { openal::OggFileInfo table; })
                  .find("Internal error, ogg file should have been compiled already"),
              std::string::npos);
}

TEST_F(OggInfoTest, ACutOrDamagedTableIsRefused) {
    make_waves({{"one", 1, 8000, 100}, {"two", 1, 8000, 200}});
    const std::vector<uint8_t> good = openal::compile_ogg_info(false);
    const auto set_u32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const uint32_t used = u32_at(good, 12);
    const uint32_t names = u32_at(good, 20);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"count past the used size", set_u32(set_u32(good, 16, 1000), 24, 1000), "Damaged Ogg information table"},
        {"counts that differ", set_u32(good, 24, 1), "Damaged Ogg information table"},
        {"name array past the end", set_u32(good, 20, used - 4), "Damaged Ogg information table"},
        {"record array past the end", set_u32(good, 28, used - 8), "Damaged Ogg information table"},
        {"name past the end", set_u32(good, names + 4, used + 100), "Damaged Ogg information table"},
        {"name inside the header", set_u32(good, names, 2), "Damaged Ogg information table"},
        // A table that is there but not whole is damaged, whatever part is missing.
        {"cut", std::vector<uint8_t>(good.begin(), good.end() - 4),
         "Damaged Ogg information table " + kvl::inplace::blob_file_name(openal::OggFileInfo::TABLE_FILE, 0) + ": " +
             std::to_string(used - 4) + " bytes where its header says " + std::to_string(used)},
        {"cut in its header", std::vector<uint8_t>(good.begin(), good.begin() + 10), "Damaged Ogg information table"},
        {"empty", std::vector<uint8_t>(), "Damaged Ogg information table"},
        {"another blob", set_u32(good, 0, 0x12345678), "Damaged Ogg information table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_table(c.bytes);
        const std::string text = error_text([] { openal::OggFileInfo table; });
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        if (c.error.find("Damaged") == 0) {
            EXPECT_NE(text.find("ogg_info.blb"), std::string::npos) << text;
        }
    }
    write_table(good);
    openal::OggFileInfo table;
    EXPECT_EQ(table.find("two").total_samples, 200u);
}

TEST_F(OggInfoTest, AFileThatIsNoOggFailsTheCompile) {
    make_waves({{"one", 1, 8000, 100}});
    write("db/sounds/one.ogg", "RIFF not an ogg file at all, not at all");
    EXPECT_NE(error_text([] { openal::compile_ogg_info(false); }).find("result == 0 Error reading OGG file one"),
              std::string::npos);
}

} // namespace
