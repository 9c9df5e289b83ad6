// GDAL is loaded only for the jobs that read or write a format of its, and a
// missing GDAL module fails those jobs alone, with a message that says so.

#include "tests/cli/CliTestSupport.h"

namespace {

// What the dynamic loader reports of the objects it maps, on standard error.
constexpr const char* kLoaderReport = "env LD_DEBUG=files";

// Searches the loader's report for either library, so GDAL is noticed whether it comes through the
// program's module or is linked in directly.
bool LoadsGdal(const std::string& err)
{
    return err.find("densimap-gdal.so") != std::string::npos || err.find("libgdal.so") != std::string::npos;
}

TEST_F(Cli, GdalIsLoadedOnlyForItsFormats)
{
    WriteExample("ex");
    // Made beforehand, since two of the cases below read a GeoTIFF.
    ASSERT_EQ(Exec("density --quiet --min 150 --max 255 --square 1 ex.raw made.tif").status, 0);
    const struct {
        const char* args;
        bool gdal;
    } cases[] = {
        {"--version", false},
        {"density --quiet --min 150 --max 255 --square 1 ex.raw out.raw", false},
        {"density --quiet --min 150 --max 255 --circle 1 ex.raw out.bmp", false},
        {"histogram ex.raw", false},
        {"density --quiet --min 150 --max 255 --square 1 ex.raw out.tif", true},
        {"density --quiet --min 150 --max 255 --square 1 made.tif out.raw", true},
        {"info made.tif", true},
    };
    for (const auto& c : cases) {
        const Outcome r = Exec(c.args, "", kLoaderReport);
        // The loader's report is long and shares standard error with the program, so a failure
        // shows its last 2000 characters, where the program's own message is likely to be.
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        EXPECT_EQ(LoadsGdal(r.err), c.gdal) << c.args;
    }
}

// The program and its core library copied without the module beside them.
TEST_F(Cli, MissingGdalModuleFailsOnlyTheJobsThatNeedIt)
{
    // Rebuilds the installed layout, bin beside the private library folder, inside the test's
    // folder. canonical resolves links, so the program itself is copied.
    const fs::path build = DENSIMAP_BINARY_DIR, libs = dir_ / DENSIMAP_PRIVATE_LIBDIR;
    fs::create_directories(dir_ / "bin");
    fs::create_directories(libs);
    fs::copy_file(fs::canonical(kCli), dir_ / "bin" / "densimap-cli");
    fs::copy_file(build / DENSIMAP_PRIVATE_LIBDIR / "libdensimap-core.so", libs / "libdensimap-core.so");
    WriteExample("ex");
    // Has to be made here: the copied program cannot write a GeoTIFF, yet needs one to fail on.
    ASSERT_EQ(Exec("density --quiet --min 150 --max 255 --square 1 ex.raw made.tif").status, 0);

    // Starts the copied program rather than the built one. Standard output is thrown away, so the
    // Outcome has just a status, -1 if the run did not exit normally, and the error text.
    const auto run = [this](const std::string& args) {
        const std::string command =
            "cd '" + dir_.string() + "' && timeout 60 bin/densimap-cli " + args + " >/dev/null 2>stderr.log </dev/null";
        const int raw = std::system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = ReadAll(dir_ / "stderr.log");
        return r;
    };
    // Shows that the copy works by itself, so the failures below come from the absent module and
    // not from a broken copy.
    EXPECT_EQ(run("density --quiet --min 150 --max 255 --square 1 ex.raw out.raw").status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "out.raw"));
    // Reading, writing and describing a GeoTIFF each need the module. The message must name the
    // file that cannot be loaded and tell the user what to do.
    for (const char* args : {"density --quiet --min 150 --max 255 --square 1 made.tif out.raw",
                             "density --quiet --min 150 --max 255 --square 1 ex.raw out.tif", "info made.tif"}) {
        const Outcome r = run(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_NE(r.err.find("need the program's GDAL module, which cannot be loaded"), std::string::npos)
            << args << ": " << r.err;
        EXPECT_NE(r.err.find("densimap-gdal.so"), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("reinstall the program"), std::string::npos) << args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.tif"));
}

}  // namespace
