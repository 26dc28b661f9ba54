// Damaged compiled animations: every one is refused with an error that names
// the file, before anything outside the image is read.
#include "../blob_bytes.h"
#include "animation_object_file.h"

#include "animation/data/animation_file.h"
#include "animation/data/blob_image.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class DamagedBlobTest : public ::testing::Test {
public:
    DamagedBlobTest() {
        kvl::Archive archive = kvl::test::archive_of(objects.bytes(), "walk.korvel");
        const auto blob = AnimationFile::from_object_file(archive);
        auto* store = new kvl::MemoryDataStore;
        kvl::Archive out("walk.blb", store, 0, 0, true);
        save_blob(*blob, out, false);
        file = kvl::test::bytes_of(*store);
        image = animation_test::inflate_blb(file);
    }

    static std::string refusal(const std::string& bytes, const std::string& name = "damaged.blb") {
        try {
            load_blob_or_image(bytes.data(), static_cast<uint32_t>(bytes.size()), name);
        } catch (const kvl::ErrorWithCStack& e) {
            return e.what();
        }
        return "";
    }

    // Reads every part of a loaded image, for the sanitizers to watch.
    static void read_everything(const kvl::inplace::Blob& blob) {
        const BlobImage loaded(blob);
        size_t sum = 0;
        for (uint32_t i = 0; i < loaded.bone_count(); ++i) {
            sum += std::strlen(loaded.bone_name(i));
            kvl::Vector3 p;
            kvl::GQuat q;
            for (float t : {-1.0f, 0.3f, 1.2f, 9.0f}) {
                loaded.position_track(i).evaluate(p, t);
                loaded.rotation_track(i).evaluate(q, t);
            }
        }
        for (uint32_t i = 0; i < loaded.beat_count(); ++i)
            sum += std::strlen(loaded.beat(i).name);
        for (uint32_t i = 0; i < loaded.trigger_count(); ++i)
            sum += std::strlen(loaded.trigger(i).name);
        EXPECT_GT(sum + 1, 0u);
    }

    void put(uint32_t at, uint32_t value) { std::memcpy(image.data() + at, &value, 4); }
    uint32_t word(uint32_t at) const {
        uint32_t value;
        std::memcpy(&value, image.data() + at, 4);
        return value;
    }

    animation_test::AnimationObjectFile objects;
    std::string file;
    std::string image;
};

TEST_F(DamagedBlobTest, EveryTruncationIsRefused) {
    for (size_t length = 0; length < file.size(); ++length)
        EXPECT_NE(refusal(file.substr(0, length)), "") << length;
    for (size_t length = 0; length < image.size(); ++length)
        EXPECT_NE(refusal(image.substr(0, length)), "") << length;
}

TEST_F(DamagedBlobTest, SizeClaimsBeyondWhatTheStreamCanHoldAreRefusedBeforeAllocating) {
    for (uint32_t claim : {0xFFFFFFFFu, MAX_ANIMATION_IMAGE_BYTES + 1,
                           static_cast<uint32_t>(file.size()) * MAX_ANIMATION_INFLATE_RATIO + 1}) {
        std::string bytes = file;
        std::memcpy(bytes.data() + bytes.size() - 4, &claim, 4);
        const std::string text = refusal(bytes, "units/walk.blb");
        EXPECT_NE(text.find("[AnimationFile] Compiled animation units/walk.blb claims "), std::string::npos) << text;
    }
    // A claim the stream does not fill fails in the inflate.
    std::string bytes = file;
    const uint32_t more = static_cast<uint32_t>(image.size()) + 4;
    std::memcpy(bytes.data() + bytes.size() - 4, &more, 4);
    EXPECT_NE(refusal(bytes), "");
}

// A compressed stream cut in its middle (its size word kept) or with a
// flipped bit: zlib refuses it, and the refusal names the file.
TEST_F(DamagedBlobTest, AStreamThatDoesNotInflateNamesTheFile) {
    const std::string size_word = file.substr(file.size() - 4);
    size_t refused = 0;
    for (size_t length = 0; length + 4 < file.size(); ++length) {
        const std::string text = refusal(file.substr(0, length) + size_word, "units/cut.blb");
        EXPECT_NE(text.find("[AnimationFile] Compiled animation units/cut.blb"), std::string::npos)
            << length << ": " << text;
        refused += text.find(" is damaged") != std::string::npos;
    }
    EXPECT_GT(refused, 0u);
    for (size_t at = 0; at + 4 < file.size(); ++at) {
        std::string bytes = file;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        const std::string text = refusal(bytes, "units/flip.blb");
        if (!text.empty()) {
            EXPECT_NE(text.find("units/flip.blb"), std::string::npos) << at << ": " << text;
        }
    }
}

TEST_F(DamagedBlobTest, DamagedRecordsAreNamed) {
    struct Damage {
        const char* what;
        std::function<void(DamagedBlobTest&)> apply;
    };
    const uint32_t positions = word(48);
    const uint32_t first_track = word(positions + 4);
    const uint32_t first_keys = word(first_track + 8);
    ASSERT_GE(word(first_track + 4), 2u) << "the first track has keys to put out of order";
    const uint32_t second_key = first_keys + static_cast<uint32_t>(track_key_size(word(positions)));
    const std::vector<Damage> damages = {
        {"not an animation blob", [](DamagedBlobTest& t) { t.put(0, 0x0883cc86); }},
        {"not an animation blob", [](DamagedBlobTest& t) { t.put(4, 1); }},
        {"bone table outside", [](DamagedBlobTest& t) { t.put(24, 0xFFFFFFF0); }},
        {"bone table outside", [](DamagedBlobTest& t) { t.put(24, 62); }},
        {"bone table outside", [](DamagedBlobTest& t) { t.put(20, 0x40000000); }},
        {"bone name outside", [](DamagedBlobTest& t) { t.put(t.word(24), static_cast<uint32_t>(t.image.size())); }},
        {"event table outside", [](DamagedBlobTest& t) { t.put(28, 0x20000001); }},
        {"event name outside", [](DamagedBlobTest& t) { t.put(t.word(40) + 4, 3); }},
        {"track counts differ from the bone count", [](DamagedBlobTest& t) { t.put(44, 4); }},
        {"unknown track type id", [](DamagedBlobTest& t) { t.put(t.word(48), 0x9dfb92b6); }},
        {"unknown track type id", [](DamagedBlobTest& t) { t.put(t.word(56), 0x29968716); }},
        {"track outside", [positions](DamagedBlobTest& t) { t.put(positions + 4, 0x7FFFFFF0); }},
        {"track outside", [positions](DamagedBlobTest& t) { t.put(positions + 4, 2); }},
        {"negative key count", [first_track](DamagedBlobTest& t) { t.put(first_track + 4, 0xFFFFFFFF); }},
        {"keys outside", [first_track](DamagedBlobTest& t) { t.put(first_track + 4, 0x10000000); }},
        {"keys outside", [first_track](DamagedBlobTest& t) { t.put(first_track + 8, 190); }},
        // NaN, and a negative length.
        {"its length is not a finite time", [](DamagedBlobTest& t) { t.put(16, 0x7FC00000); }},
        {"its length is not a finite time", [](DamagedBlobTest& t) { t.put(16, 0xBF800000); }},
        // The first key at 1000 s, after the second; then a NaN and an infinite time.
        {"key times out of order", [first_keys](DamagedBlobTest& t) { t.put(first_keys, 0x447A0000); }},
        {"key times out of order", [second_key](DamagedBlobTest& t) { t.put(second_key, 0x7FC00000); }},
        {"key times out of order", [second_key](DamagedBlobTest& t) { t.put(second_key, 0x7F800000); }},
    };
    const std::string sound = image;
    for (const Damage& damage : damages) {
        image = sound;
        damage.apply(*this);
        // An image with other tags is not taken as an image: only its compressed form is read.
        const bool tags = std::string(damage.what) == "not an animation blob";
        for (const std::string& bytes : {tags ? std::string() : image, animation_test::deflate_blb(image)}) {
            if (bytes.empty())
                continue;
            const std::string text = refusal(bytes, "units/walk.blb");
            EXPECT_NE(text.find(std::string("[AnimationFile] Damaged animation blob units/walk.blb: ") + damage.what),
                      std::string::npos)
                << damage.what << ": " << text;
        }
    }
}

TEST_F(DamagedBlobTest, ANameWithoutItsZeroInsideIsRefused) {
    // The last text of the image ends at its last byte: make the image end there.
    const std::string sound = image;
    const uint32_t name = word(word(24));
    image = sound.substr(0, name + 2);
    put(12, static_cast<uint32_t>(image.size()));
    const std::string text = refusal(image);
    EXPECT_NE(text.find("Damaged animation blob damaged.blb"), std::string::npos) << text;
}

TEST_F(DamagedBlobTest, RecordsSharedByTwoReferencesSaveWithoutLeavingTheImage) {
    // Two bones on one track: every field of the image is still inside, but
    // the swapping walk meets the track twice.
    const uint32_t positions = word(48);
    const uint32_t rotations = word(56);
    put(positions + 12, word(positions + 4));
    put(rotations + 12, word(rotations + 4));
    const auto blob = load_blob_or_image(image.data(), static_cast<uint32_t>(image.size()), "shared.blb");
    for (bool swap : {false, true}) {
        const std::string saved = animation_test::saved_blb(*blob, swap);
        EXPECT_EQ(animation_test::inflate_blb(saved).size(), image.size()) << swap;
    }
}

TEST_F(DamagedBlobTest, FlippedBitsLoadSoundlyOrAreRefused) {
    const std::string sound = image;
    size_t refused = 0, loaded = 0;
    for (size_t at = 0; at < sound.size(); ++at) {
        for (int bit : {0, 3, 6, 7}) {
            image = sound;
            image[at] = static_cast<char>(image[at] ^ (1 << bit));
            try {
                const auto blob = load_blob_or_image(image.data(), static_cast<uint32_t>(image.size()), "flip.blb");
                read_everything(*blob);
                ++loaded;
            } catch (const kvl::ErrorWithCStack&) {
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(loaded, 0u);
    // Flipped bits in the compressed stream: refused by zlib's check, or sound.
    for (size_t at = 0; at + 4 < file.size(); ++at) {
        std::string bytes = file;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        try {
            const auto blob = load_compressed_blob(bytes.data(), static_cast<uint32_t>(bytes.size()), "flip.blb");
            read_everything(*blob);
        } catch (const kvl::ErrorWithCStack&) {
        }
    }
}

} // namespace
