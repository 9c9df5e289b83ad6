// Numbers at the limits of their types, and outputs that would replace the
// input: each refused with its reason before any work, never a crash.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "CliTestSupport.h"

namespace {

class CliLimits : public Cli {};

struct LimitCase {
    const char* Options;
    int Status;
    const char* Says;
};

const std::string kMax = std::to_string(INT64_MAX);

TEST_F(CliLimits, NumbersAtTheLimitsOfInt64AreRefusedWithTheirReason)
{
    WriteExample("in");
    const LimitCase cases[] = {
        // A region whose column plus its width passes INT64_MAX once wrapped to a negative sum.
        {"--circle 1 --region 0,9223372036854775807,1,1", 1, "leaves the image of 5 lines"},
        {"--circle 1 --region 9223372036854775807,9223372036854775807,9223372036854775807,9223372036854775807", 1,
         "leaves the image"},
        {"--circle 1 --region 0,0,9223372036854775807,1", 1, "leaves the image"},
        {"--circle 1 --region 1,1,1,9223372036854775807", 1, "leaves the image"},
        {"--circle 1 --region 0,0,1,9223372036854775808", 2, "--region"},
        {"--circle 9223372036854775807", 2, "out of range"},
        {"--square -9223372036854775808", 2, "out of range"},
        {"--circle 1 --memory 9223372036854775807", 2, "not a size"},
        {"--circle 1 --memory 8388608T", 2, "not a size"},
        {"--circle 1 --threads 9223372036854775807", 2, "out of range"},
        {"--circle 1 --band 9223372036854775807", 2, "out of range"},
        {"--circle 1 --min-valid 9223372036854775807", 2, "out of range"},
        {"--circle 1 --nodata-out -9223372036854775808", 2, "out of range"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.Options);
        const Outcome r = Exec(std::string("density in.raw out.raw --min 100 --max 255 ") + c.Options);
        EXPECT_EQ(r.status, c.Status) << r.err;
        EXPECT_NE(r.err.find(c.Says), std::string::npos) << r.err;
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt"}));
    }
    // Classes and thresholds at the ends of int32 are served: no gray value lies outside them.
    const Outcome wide = Exec("density in.raw out.raw --class -2147483648:2147483647 --square 0");
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(ReadAll(dir_ / "out.raw"), std::string(25, '\x64'));
    const Outcome past = Exec("density in.raw out.raw --class -2147483649:0 --square 0");
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("give a class as MIN:MAX"), std::string::npos) << past.err;
}

TEST_F(CliLimits, NoOutputGivenOrDerivedMayBeTheInput)
{
    WriteExample("c-1");
    WriteExample("plain");
    fs::create_symlink("plain.raw", dir_ / "link.raw");
    struct Case {
        const char* Args;
        const char* Names;
    } cases[] = {
        // The second class's file, c-1.raw, is the input.
        {"density c-1.raw c.raw --class 100:255 --class 0:99 --square 1", "c-1.raw is the input c-1.raw"},
        {"density c-1.raw c-1.raw --min 100 --max 255 --square 1", "c-1.raw is the input c-1.raw"},
        // Through a link.
        {"density plain.raw link.raw --min 100 --max 255 --square 1", "link.raw is the input plain.raw"},
        // The output's descriptor would be the input's.
        {"density plain.raw plain.RAW --min 100 --max 255 --square 1", "plain.txt is the input plain.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        const std::string before =
            ReadAll(dir_ / "c-1.raw") + ReadAll(dir_ / "plain.raw") + ReadAll(dir_ / "plain.txt");
        const Outcome r = Exec(c.Args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.Names), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("give the output another name"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(dir_ / "c-1.raw") + ReadAll(dir_ / "plain.raw") + ReadAll(dir_ / "plain.txt"), before);
    }
    // A style beside the output may not be the input either.
    fs::create_symlink("plain.raw", dir_ / "s.qml");
    const Outcome style = Exec("density plain.raw s.tif --min 100 --max 255 --square 1 --palette 1 --style");
    EXPECT_EQ(style.status, 1) << style.err;
    EXPECT_NE(style.err.find("s.qml is the input plain.raw"), std::string::npos) << style.err;
    EXPECT_FALSE(fs::exists(dir_ / "s.tif"));
}

}  // namespace
