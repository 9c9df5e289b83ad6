// The batch tool's progress line: when it shows, how often, how it ends; then
// densimap-cli itself with its standard error on a terminal and on a pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/Progress.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli::ProgressLine;
using cli::ProgressMode;

namespace {

// What a ProgressLine writes, with a clock the test moves.
class Capture {
public:
    // The stream keeps the addresses of data_ and size_ and writes to them later, so a Capture
    // must stay where it was made and not be copied.
    Capture() : file_(::open_memstream(&data_, &size_)) {}
    ~Capture()
    {
        // Closing comes first because it may still update data_; the buffer then belongs to the
        // caller, who has to free it.
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* File() { return file_; }
    std::string Text()
    {
        // data_ and size_ are current only after a flush or a close, so without this line the text
        // could be stale or empty.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    // These two are declared before file_ so that their initialisers run before open_memstream
    // receives their addresses, not after it has stored a buffer there.
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

struct FakeClock {
    // Time starts at the clock's epoch, so a time point built from 1000 ms is one second after a
    // line created with a fresh clock.
    ProgressLine::Clock::time_point now{};
    std::function<ProgressLine::Clock::time_point()> Reader()
    {
        // The returned function refers to this object, so the clock must outlive the ProgressLine
        // that reads it. The tests declare it outside the line's block for that reason.
        return [this] { return now; };
    }
};

// A pseudo-terminal; the line writes to its slave side, the test reads the master.
class Terminal {
public:
    Terminal()
    {
        // On failure file_ stays null, which the caller has to check through File() before
        // writing.
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        // From here on the stream owns the slave descriptor: closing the stream closes both, so
        // the descriptor must not be closed separately.
        file_ = ::fdopen(slave_, "w");
    }
    ~Terminal()
    {
        CloseSlave();
        if (master_ >= 0)
            ::close(master_);
    }
    std::FILE* File() { return file_; }
    // All that was written, once the writing is over: closing the slave side
    // lets the master's reads end (with EIO) after the last byte.
    std::string Read()
    {
        // Nothing reads the master while the line is being written, so all that a test writes has
        // to fit in the terminal's buffer until this call. After it, File() is null and no more
        // can be written.
        CloseSlave();
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    void CloseSlave()
    {
        // Resetting both members below makes a second call harmless, which is needed because Read
        // and the destructor each call this.
        if (file_)
            std::fclose(file_);
        else if (slave_ >= 0)
            ::close(slave_);
        file_ = nullptr;
        slave_ = -1;
    }

    int master_ = -1, slave_ = -1;
    std::FILE* file_ = nullptr;
};

// The line names the memory budget in use: --memory 96M in every run here.
const std::string kLabel = "densimap-cli: density (memory 96M)";
std::string Shown(int percent)
{
    char text[8];
    // The number is padded to three places, so 5, 40 and 100 give texts of equal length and each
    // rewrite after the carriage return covers the one before. Five characters and the final zero
    // fit in the 8 bytes.
    std::snprintf(text, sizeof text, " %3d%%", percent);
    return "\r" + kLabel + text;
}

}  // namespace

TEST(ProgressLine, ShowsLongWorkAFewTimesASecondAndEndsTheLine)
{
    struct Step {
        // Measured from the creation of the line, not from the previous step.
        std::chrono::milliseconds at;
        int64_t done;  // of 1000; -1 ends the work completed, -2 ends it stopped
    };
    struct Case {
        const char* name;
        ProgressMode mode;
        std::vector<Step> steps;
        std::string expected;
    };
    // In the second case, 40 % appears at 1000 ms; the updates at 1100 and 1249 ms come less than
    // 250 ms later and are dropped; 1250 and 1600 ms are shown. The end at 1700 ms shows 100 %
    // although only 100 ms have passed. Percentages round down, so 401 and 409 of 1000 are both
    // 40, and 410 is the first to give 41. The forced mode lifts the one-second wait but keeps the
    // interval: its update at 10 ms is dropped.
    const Case cases[] = {
        {"auto: work under a second leaves nothing", ProgressMode::Auto, {{100ms, 400}, {900ms, 990}, {990ms, -1}}, ""},
        {"auto: shown from the first second on, at most every 250 ms",
         ProgressMode::Auto,
         {{500ms, 100}, {1000ms, 400}, {1100ms, 450}, {1249ms, 500}, {1250ms, 600}, {1600ms, 700}, {1700ms, -1}},
         Shown(40) + Shown(60) + Shown(70) + Shown(100) + "\n"},
        {"auto: the same percent is not written again",
         ProgressMode::Auto,
         {{1000ms, 400}, {1500ms, 401}, {2000ms, 409}, {2500ms, 410}, {2600ms, -1}},
         Shown(40) + Shown(41) + Shown(100) + "\n"},
        {"auto: work past a second with no update between shows its end",
         ProgressMode::Auto,
         {{200ms, 500}, {1500ms, -1}},
         Shown(100) + "\n"},
        {"auto: stopped work ends the line where it stood",
         ProgressMode::Auto,
         {{1200ms, 333}, {1300ms, -2}},
         Shown(33) + "\n"},
        {"forced: shown from the start, even when short",
         ProgressMode::Forced,
         {{0ms, 0}, {10ms, 500}, {20ms, -1}},
         Shown(0) + Shown(100) + "\n"},
        {"forced: work stopped before any update leaves nothing", ProgressMode::Forced, {{10ms, -2}}, ""},
        {"off: nothing, however long", ProgressMode::Off, {{1000ms, 500}, {5000ms, 900}, {6000ms, -1}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal;
        ASSERT_NE(terminal.File(), nullptr) << "no pseudo-terminal";
        FakeClock clock;
        {
            // The block destroys the line before the terminal is read, so whatever its destructor
            // writes is part of the compared text and the stream is still open for it.
            ProgressLine line(kLabel, c.mode, terminal.File(), clock.Reader());
            for (const Step& step : c.steps) {
                clock.now = ProgressLine::Clock::time_point(step.at);
                if (step.done >= 0)
                    line.Update(step.done, 1000);
                else
                    line.Finish(step.done == -1);
            }
        }
        // The terminal turns "\n" into "\r\n" on its way to the reader.
        std::string expected;
        for (char ch : c.expected)
            expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(terminal.Read(), expected);
    }
}

TEST(ProgressLine, AutoShowsNothingOffATerminalAndForcedShowsIt)
{
    for (const ProgressMode mode : {ProgressMode::Auto, ProgressMode::Forced}) {
        Capture capture;
        FakeClock clock;
        {
            ProgressLine line(kLabel, mode, capture.File(), clock.Reader());
            // Two seconds, then one more, pass both the initial wait and the interval between
            // updates, so the silence in automatic mode can only come from the output not being a
            // terminal.
            clock.now += 2s;
            line.Update(1, 4);
            clock.now += 1s;
            line.Update(3, 4);
            line.Finish(true);
        }
        EXPECT_EQ(capture.Text(), mode == ProgressMode::Auto ? "" : Shown(25) + Shown(75) + Shown(100) + "\n");
    }
}

TEST(ProgressLine, EdgeCasesOfTheCounts)
{
    Capture capture;
    FakeClock clock;
    {
        ProgressLine line(kLabel, ProgressMode::Forced, capture.File(), clock.Reader());
        line.Update(2147483646, 2147483647);  // no overflow on the largest images
        // Moves past the minimum interval, so that the next update is not dropped for coming too
        // soon.
        clock.now += 1s;
        line.Update(0, 0);   // nothing to do is all done
        line.Finish(true);   // 100 % is not written twice
        line.Finish(false);  // once only
        clock.now += 1s;
        line.Update(1, 2);  // after the end: ignored
    }
    // The first update is just short of complete and rounds down to 99. The second Finish and the
    // late Update add nothing, so there is a single line break.
    EXPECT_EQ(capture.Text(), Shown(99) + Shown(100) + "\n");
}

TEST(ProgressLine, LeftOpenItEndsTheLineWhenDestroyed)
{
    Capture capture;
    FakeClock clock;
    {
        ProgressLine line(kLabel, ProgressMode::Forced, capture.File(), clock.Reader());
        line.Update(1, 2);
    }
    // The destructor ends the line as stopped work does: a line break, but no 100 %.
    EXPECT_EQ(capture.Text(), Shown(50) + "\n");
}

namespace {

struct Finished {
    // Stays -1 when the program could not be started or was ended by a signal, so a comparison
    // with a real exit status fails.
    int status = -1;
    std::string err;
};

// Runs densimap-cli in `dir` with standard output to /dev/null and standard
// error on a pseudo-terminal or on a pipe, and collects what it writes there.
Finished RunCli(const fs::path& dir, const std::vector<std::string>& args, bool terminal)
{
    const std::string program = DENSIMAP_BINARY_DIR "/densimap-cli";
    // The pointers refer into program and args, which must therefore live until execv. The list is
    // built before the fork, leaving the child only system calls to make.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int reader = -1, writer = -1;
    if (terminal) {
        if (::openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0)
            return {};
    } else {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        reader = fds[0];
        writer = fds[1];
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only descriptor 2 leads back to the parent; output sent to standard output by mistake
        // would be lost here and not show up in err.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(writer, 2);
        ::close(reader);
        // Changing directory in the child leaves the test process where it is. Status 127 marks a
        // child that never became the program.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(writer);
    // The parent's own copy of the writer had to be closed first: while it is open, reading the
    // pipe never reaches the end of file.
    Finished run;
    char buffer[256];
    ssize_t n;
    // A terminal's master side reports EIO once the last writer has gone.
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<size_t>(n));
    ::close(reader);
    int status = 0;
    // Waiting comes after the reading, since a child blocked on a full pipe would never exit.
    // After a failed fork there is no child and the status keeps its default.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

class CliProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random suffix keeps tests running at the same time out of each other's directory.
        dir_ = fs::temp_directory_path() / ("densimap-progress-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        // 4096 samples of value 128, which lies within the --min 100 and --max 200 that Density
        // passes. The temporary streams close at the end of their statements, so both files are
        // complete before the program runs.
        std::ofstream(dir_ / "in.raw", std::ios::binary) << std::string(64 * 64, '\x80');
        std::ofstream(dir_ / "in.txt") << "64\n64\n";
    }
    void TearDown() override
    {
        // With an error code, a failed removal does not throw out of the clean-up.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Finished Density(std::vector<std::string> extra, bool terminal)
    {
        // The relative names work because RunCli enters dir_ first, and 96M has to agree with
        // kLabel.
        std::vector<std::string> args = {"density", "in.raw",   "out.bmp", "--min",    "100", "--max",
                                         "200",     "--square", "3",       "--memory", "96M"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(dir_, args, terminal);
    }
    fs::path dir_;
};

}  // namespace

TEST_F(CliProgress, ShownWhereAskedAndOnlyThere)
{
    struct Case {
        std::vector<std::string> options;
        bool terminal;
        bool shown;
    };
    const Case cases[] = {
        // A short run on a terminal stays silent: under a second.
        {{}, true, false},
        {{}, false, false},
        {{"--progress"}, true, true},
        {{"--progress"}, false, true},
        {{"--quiet"}, true, false},
        {{"--quiet"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.options.empty() ? "no option" : c.options[0])
                                        << (c.terminal ? " on a terminal" : " on a pipe"));
        const Finished run = Density(c.options, c.terminal);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(dir_ / "out.bmp"));
        // Removed so that the next case cannot pass on the bitmap left by this one.
        fs::remove(dir_ / "out.bmp");
        if (c.shown) {
            const std::string end = Shown(100) + (c.terminal ? "\r\n" : "\n");
            // Must stop the test here: with a shorter text the unsigned subtraction below would
            // wrap and substr would throw.
            ASSERT_GE(run.err.size(), end.size()) << run.err;
            EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end);
            // Only the beginning and the end are fixed, because the percentages between them
            // depend on how fast the run is.
            EXPECT_EQ(run.err.rfind("\r" + kLabel, 0), 0u) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST_F(CliProgress, ProgressAndQuietTogetherAreAUsageError)
{
    const Finished run = Density({"--progress", "--quiet"}, false);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--progress excludes --quiet"), std::string::npos) << run.err;
    // The conflicting options are refused before any output file is created.
    EXPECT_FALSE(fs::exists(dir_ / "out.bmp"));
}
