#pragma once
// Whole-file reads and writes for tests that build their files byte by byte.
// WriteFile leaves the outcome to the test; WriteBytes and WriteText fail the
// test when the write does.

#include <cstdint>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

namespace densimap_test_files {

inline bool Put(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

}  // namespace densimap_test_files

inline void WriteFile(const std::string& path, const Bytes& bytes) { densimap_test_files::Put(path, bytes); }
inline void WriteFile(const std::string& path, const std::string& text)
{
    WriteFile(path, Bytes(text.begin(), text.end()));
}
inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(densimap_test_files::Put(path, bytes)) << path;
}
inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}
inline Bytes ReadBytes(const std::string& path) { return ReadFile(path); }
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
