// An output name too long for its folder is refused before any work.

#include "tests/cli/CliTestSupport.h"

#include <climits>
#include <cstring>

namespace {

TEST_F(Cli, AnOutputNameTooLongForItsFolderIsRefusedBeforeTheWork)
{
    const long limit = pathconf(dir_.c_str(), _PC_NAME_MAX);
    const size_t max = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    // The input would take minutes: a refusal after the work would time out.
    WriteAll(dir_ / "in.raw", "\1");
    const std::string work = " --size 6000x6000 --min 0 --max 127 --circle 1200";
    for (const char* extension : {".raw", ".bmp", ".tif", ".png"}) {
        SCOPED_TRACE(extension);
        const std::string name = std::string(max + 1 - std::strlen(extension), 'n') + extension;
        const Outcome r = Exec("density in.raw " + name + work);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("densimap-cli: " + name + ": the file name is too long (" + std::to_string(max + 1) +
                             " bytes, where its folder allows at most " + std::to_string(max) + ")"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Files(), std::vector<std::string>{"in.raw"});
    }
    // The longest name that fits is written, with its descriptor of as long a name.
    WriteExample("small");
    const std::string longest = std::string(max - 4, 'n') + ".raw";
    const Outcome r = Exec("density small.raw " + longest + " --min 100 --max 255 --square 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / longest));
    EXPECT_TRUE(fs::exists(dir_ / (std::string(max - 4, 'n') + ".txt")));
}

}  // namespace
