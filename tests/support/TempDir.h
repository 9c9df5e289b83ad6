#pragma once
// A fresh folder under the system's temporary folder, removed with its content
// when it goes out of scope.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

class TempDir {
public:
    TempDir()
    {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        // A name already taken belongs to another test running at the same time.
        for (;;) {
            path_ = base / ("densimap-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The full name of `name` in the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return File(name); }
    const std::filesystem::path& Path() const { return path_; }
    // The names of the entries in the folder, to see that no temporary file is left.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};
