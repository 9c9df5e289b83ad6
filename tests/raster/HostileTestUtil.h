#pragma once
// What the tests of hostile inputs watch: a local port that tells whether
// anything connected, inotify on the files and folders an input must not
// reach, named pipes that must not hang a read, and the images of every
// format an input may be in, as GDAL writes them.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FileIo.h"

// A TCP port on 127.0.0.1 that listens, to learn whether anything connected.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Whether a connection came (it waits in the backlog).
    bool Contacted() const
    {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return false;
        ::close(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Watches a file, or the entries of a folder, for being opened or read.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Touched() const { return !Names().empty(); }
    // The entries of a watched folder opened or read since the last call
    // (the watched file itself counts as "").
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        alignas(inotify_event) char events[8192];
        for (ssize_t n; (n = ::read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                names.insert(e->len ? std::string(e->name) : std::string());
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return names;
    }

private:
    int fd_ = -1;
};

// Named pipes that no read may block on: once `seconds` have gone, a reader
// still waiting in one is let go (the pipe opened for writing and closed, so
// that it reads its end), and Hung() says so.
class PipeWatchdog {
public:
    PipeWatchdog(std::vector<std::string> pipes, int seconds) : pipes_(std::move(pipes))
    {
        thread_ = std::thread([this, seconds] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!done_.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (!done_.load()) {
                for (const std::string& p : pipes_)
                    if (const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                        hung_.store(true);
                        ::close(fd);
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeWatchdog()
    {
        done_.store(true);
        thread_.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;
    bool Hung() const { return hung_.load(); }

private:
    std::vector<std::string> pipes_;
    std::atomic<bool> done_{false};
    std::atomic<bool> hung_{false};
    std::thread thread_;
};

// An input format: GDAL's driver, the file's extension, and whether GDAL
// keeps the pixels as given.
struct InputFormat {
    const char* Driver;
    const char* Extension;
    bool Lossless;
};

inline const std::vector<InputFormat>& InputFormats()
{
    static const std::vector<InputFormat> formats = {
        {"GTiff", "tif", true}, {"PNG", "png", true}, {"PNM", "pgm", true},         {"JPEG", "jpg", false},
        {"GIF", "gif", true},   {"BMP", "bmp", true}, {"JP2OpenJPEG", "jp2", true}, {"HFA", "img", true},
    };
    return formats;
}

// The test name of a format: its driver's.
inline std::string DriverName(const ::testing::TestParamInfo<InputFormat>& info) { return info.param.Driver; }

// An image of `columns` x `lines` gray values, line i and column j holding 13 i + 5 j.
inline std::vector<uint8_t> Pattern(int columns, int lines)
{
    std::vector<uint8_t> p(static_cast<size_t>(columns) * static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < columns; ++j)
            p[static_cast<size_t>(i * columns + j)] = static_cast<uint8_t>(i * 13 + j * 5);
    return p;
}

// Writes a `columns` x `lines` gray image of `pixels` in `format` at `path`
// with GDAL; the driver's creation `options` (null-terminated).
inline bool WriteInput(const std::string& path, const InputFormat& format, int columns, int lines,
                       std::vector<uint8_t> pixels, std::vector<const char*> options = {nullptr})
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format.Driver);
    if (!mem || !driver)
        return false;
    GDALDatasetUniquePtr source(mem->Create("", columns, lines, 1, GDT_Byte, nullptr));
    if (source->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, lines, pixels.data(), columns, lines, GDT_Byte, 0,
                                           0, nullptr) != CE_None)
        return false;
    if (options.empty() || options.back())
        options.push_back(nullptr);
    if (std::string(format.Driver) == "JP2OpenJPEG" && !options[0])
        options = {"REVERSIBLE=YES", "QUALITY=100", nullptr};
    GDALDatasetUniquePtr out(
        driver->CreateCopy(path.c_str(), source.get(), FALSE, const_cast<char**>(options.data()), nullptr, nullptr));
    return out != nullptr;
}

// The pixels of band 1 as GDAL itself reads the file.
inline std::vector<uint8_t> GdalPixels(const std::string& path)
{
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds)
        return {};
    const int columns = ds->GetRasterXSize(), lines = ds->GetRasterYSize();
    std::vector<uint8_t> pixels(static_cast<size_t>(columns) * static_cast<size_t>(lines));
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, columns, lines, pixels.data(), columns, lines, GDT_Byte, 0, 0,
                                       nullptr) != CE_None)
        return {};
    return pixels;
}

// A dataset XML of one band that reads `source` (a file or a URL).
inline std::string DatasetXml(const std::string& source, int columns = 16, int lines = 4)
{
    const std::string size = "xSize=\"" + std::to_string(columns) + "\" ySize=\"" + std::to_string(lines) + "\"";
    return "<VRTDataset rasterXSize=\"" + std::to_string(columns) + "\" rasterYSize=\"" + std::to_string(lines) +
           "\"><VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">" +
           source + "</SourceFilename><SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" " + size +
           "/><DstRect xOff=\"0\" yOff=\"0\" " + size + "/></SimpleSource></VRTRasterBand></VRTDataset>\n";
}

// Plants beside `input` (in `folder`, named `name`) what GDAL looks for beside
// an image: overviews and aux files as dataset XMLs that read `secret` and a
// URL of `listener`, masks and world files as named pipes, links to a URL and
// dangling links. The pipes' paths go into `pipes`.
inline void PlantSidecars(const std::string& folder, const std::string& name, const std::string& secret,
                          const Listener& listener, std::vector<std::string>& pipes)
{
    const std::string base = name.substr(0, name.rfind('.'));
    const std::string reading =
        "<VRTDataset rasterXSize=\"16\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
        "band=\"1\"><SimpleSource><SourceFilename>" +
        secret + "</SourceFilename></SimpleSource><SimpleSource><SourceFilename>/vsicurl/" + listener.Url("/ovr.tif") +
        "</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>\n";
    for (const std::string& xml : {name + ".ovr", base + ".ovr", base + ".aux", name + ".aux", base + ".rrd"})
        WriteFile(folder + "/" + xml, reading);
    for (const std::string& pipe : {name + ".msk", base + ".msk", base + ".wld", name + ".wld"}) {
        pipes.push_back(folder + "/" + pipe);
        EXPECT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0) << pipe;
    }
    const std::string url = "/vsicurl/" + listener.Url("/aux.xml");
    EXPECT_EQ(::symlink(url.c_str(), (folder + "/" + name + ".aux.xml").c_str()), 0);
    for (const char* world : {".tfw", ".pgw", ".jgw", ".gfw", ".bpw", ".j2w", ".tifw", ".prj", ".imd", ".rpb"})
        EXPECT_EQ(::symlink((folder + "/missing" + world).c_str(), (folder + "/" + base + world).c_str()), 0);
}
