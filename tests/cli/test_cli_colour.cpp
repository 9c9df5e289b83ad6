// densimap-cli colour: a density map coloured afterwards is the file that
// density --palette writes at once.

#include <gtest/gtest.h>

#include <string>

#include "CliTestSupport.h"

namespace {

// Checks the colour command by running the tool in the test's own directory. The first test takes
// two routes to one picture, density followed by colour and density with a palette at once, and
// compares the files byte for byte. The second runs a table of command lines in order, checking
// exit status, error text and that no refused output is left behind.
class CliColour : public Cli {};

TEST_F(CliColour, ColouringADensityMapGivesTheColouredDensitysFile)
{
    WriteAll(dir_ / "in.raw", ReadAll(DENSIMAP_SOURCE_DIR "/samples/scan.raw"));
    WriteAll(dir_ / "in.txt", "400\n600\n");
    struct Case {
        const char* Density;
        const char* Output;
        const char* Colour;  // as density takes it, and colour
        // Joined directly to Colour, so a value that isn't empty must begin with a space.
        const char* Scale;   // what colour is told of the density's scale
    } cases[] = {
        {"--circle 10", "c.tif", "--palette 1 --style", ""},
        {"--square 4 --scale 255", "c.tif", "--palette 5 --smooth", " --scale 255"},
        {"--circle 3", "c.bmp", "--palette 2", ""},
        {"--square 2 --centered", "c.png", "--palette 3 --smooth", " --scale 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Density) + " " + c.Colour);
        const std::string window = std::string("in.raw --min 60 --max 100 ") + c.Density;
        // "c.tif" gives ".tif", so the direct run writes once.tif and the two results never share
        // a name.
        const std::string ext = std::string(c.Output).substr(1);
        ASSERT_EQ(Exec("density " + window + " d.tif").status, 0);
        ASSERT_EQ(Exec("density " + window + " once" + ext + " " + c.Colour).status, 0);
        const Outcome r = Exec(std::string("colour d.tif ") + c.Output + " " + c.Colour + c.Scale);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(dir_ / c.Output), ReadAll(dir_ / ("once" + ext)));
        // Only a --style case compares the .qml files; a c.qml left by an earlier case is ignored.
        if (std::string(c.Colour).find("--style") != std::string::npos) {
            EXPECT_EQ(ReadAll(dir_ / "c.qml"), ReadAll(dir_ / "once.qml"));
        }
    }
}

TEST_F(CliColour, RefusesOutputsWithoutColoursBeforeReading)
{
    WriteExample("in");
    // Order matters: the fourth case writes the in.bmp that the fifth names as both input and
    // output.
    const struct {
        const char* Args;
        int Status;
        const char* Says;
    } cases[] = {
        {"colour in.raw out.raw --palette 1", 2, "a raw file carries no colours"},
        {"colour in.raw out.bmp --palette 1 --style", 2, "--style needs a .tif output"},
        {"colour in.raw out.bmp --palette 6", 2, "--palette"},
        {"colour in.raw in.bmp --palette 1", 0, ""},
        {"colour in.bmp in.bmp --palette 1", 1, "in.bmp is the input in.bmp"},
        {"colour missing.tif out.tif --palette 1", 1, "missing.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        const Outcome r = Exec(c.Args);
        EXPECT_EQ(r.status, c.Status) << r.err;
        // An empty Says is found at position 0, so the successful case passes whatever err holds.
        EXPECT_NE(r.err.find(c.Says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.raw") || fs::exists(dir_ / "out.bmp") || fs::exists(dir_ / "out.tif"));
}

}  // namespace
