#pragma once
// A fresh folder under the test temp directory, removed with everything in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kvl_test {

class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("kvl_files_") + (info ? info->test_suite_name() : "x") + "_" +
                           (info ? info->name() : "x") + "_" + std::to_string(std::random_device{}()) + "_" +
                           std::to_string(counter++);
        // Parameterised suites and tests have a '/' in their names: one folder, removed whole.
        std::replace(name.begin(), name.end(), '/', '_');
        _path = std::filesystem::path(::testing::TempDir()) / name;
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path with a trailing "/".
    std::string path() const { return _path.string() + "/"; }
    std::string operator/(const std::string& relative) const { return path() + relative; }

    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path file = _path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    void make_dir(const std::string& relative) const { std::filesystem::create_directories(_path / relative); }
    std::string read(const std::string& relative) const {
        std::ifstream in(_path / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path _path;
};

} // namespace kvl_test
