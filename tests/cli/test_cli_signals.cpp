// SIGINT, SIGTERM and SIGHUP end the batch tool within a second, also where
// its work is held in a write that never returns; and an output name too long
// for its folder is refused before any work.

#include "tests/cli/CliTestSupport.h"

#include <sys/file.h>

#include <climits>
#include <csignal>
#include <cstring>

#include "tests/Sanitizers.h"

namespace {

using namespace std::chrono_literals;

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

class CliSignals : public Cli {
protected:
    // Starts densimap-cli with `args` in the test folder, its standard output
    // and error on `out` and `err`, its standard input on /dev/null, and `sig`
    // at its default action as a shell leaves it.
    pid_t Start(std::vector<std::string> args, int out, int err, int sig)
    {
        return SpawnCli(std::move(args), out, err, sig, dir_);
    }

    // Sends `sig` to `pid` half a second after it set up its handler and returns its wait
    // status. One still running five seconds after the signal (a second is
    // what it gets, the rest is for a loaded machine) is killed and fails.
    int EndBy(pid_t pid, int sig)
    {
        if (pid <= 0)
            return -1;
        for (int k = 0; k < 6000 && !Catches(pid, sig); ++k)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(500ms);
        kill(pid, sig);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "still running five seconds after " << SignalName(sig);
        return -1;
    }
};

// A pipe whose reading end the test holds and never reads; `full` fills it
// first, so that the very first write into it waits.
struct HeldPipe {
    int read = -1, write = -1;
    explicit HeldPipe(bool full)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        read = fds[0];
        write = fds[1];
        if (!full)
            return;
        fcntl(write, F_SETFL, O_NONBLOCK);
        const std::string block(65536, 'x');
        while (::write(write, block.data(), block.size()) > 0 || errno == EINTR) {
        }
        // Single bytes into what room the big writes left.
        while (::write(write, "x", 1) == 1) {
        }
        fcntl(write, F_SETFL, 0);
    }
    ~HeldPipe()
    {
        if (read >= 0)
            close(read);
        if (write >= 0)
            close(write);
    }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;
};

// The tool's own readers refuse a pipe without opening it for good, so what
// holds the work is a write: data into a standard output nobody reads, or the
// progress line into a standard error nobody reads. Each signal then ends the
// program as a stop does, with 128 + N and no file left.
TEST_F(CliSignals, ASignalEndsWorkHeldInAWriteThatNeverReturns)
{
    if (DENSIMAP_THREAD_SANITIZER)
        GTEST_SKIP() << "ThreadSanitizer holds a signal back until the write it interrupts returns";
    std::string samples(300 * 300, '\0');
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<char>(k * 7 & 255);
    WriteAll(dir_ / "in.raw", samples);
    WriteAll(dir_ / "in.txt", "300\n300\n");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    enum class Held { Output, Error };
    const struct {
        const char* what;
        Held held;
        std::vector<std::string> args;
    } cases[] = {
        {"the disk's text into a standard output nobody reads", Held::Output, {"disk", "3000"}},
        {"the density's progress line into a standard error nobody reads",
         Held::Error,
         {"density", "in.raw", "out.bmp", "--min", "0", "--max", "127", "--square", "1", "--progress"}},
    };
    for (const auto& c : cases)
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.what) + ", " + SignalName(sig));
            HeldPipe pipe(c.held == Held::Error);
            ASSERT_GE(pipe.write, 0);
            const int log = open((dir_ / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(log, 0);
            const pid_t pid =
                c.held == Held::Output ? Start(c.args, pipe.write, log, sig) : Start(c.args, null, pipe.write, sig);
            close(log);
            const int status = EndBy(pid, sig);
            EXPECT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            const std::string err = ReadAll(dir_ / "stderr.log");
            if (c.held == Held::Output) {
                EXPECT_NE(err.find(std::string("densimap-cli: interrupted by ") + SignalName(sig) +
                                   ": the work stopped, nothing was written\n"),
                          std::string::npos)
                    << err;
            }
            fs::remove(dir_ / "stderr.log");
            EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt"}));
        }
    close(null);
}

// Once the output is being written, a signal ends the program by itself at
// once, also while its raw pair waits for a folder another program keeps locked.
TEST_F(CliSignals, ASignalEndsAWriteWaitingForALockedFolder)
{
    WriteExample("in");
    const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(SignalName(sig));
        const int status = EndBy(
            Start({"density", "in.raw", "out.raw", "--min", "100", "--max", "255", "--square", "1"}, null, null, sig),
            sig);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt"}));
    }
    close(null);
    close(folder);
}

// A raw output that is a pipe whose reader stops reading: the samples fill the
// pipe and leave their last bytes in the buffer, so the write that holds the
// program is the one that would finish the pair. The descriptor stays as it was.
TEST_F(CliSignals, ASignalEndsARawPairHeldByAPipeNobodyReads)
{
    if (DENSIMAP_THREAD_SANITIZER)
        GTEST_SKIP() << "ThreadSanitizer holds a signal back until the write it interrupts returns";
    WriteAll(dir_ / "in.raw", std::string(65636, '\x50'));
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir_ / "out.raw");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(SignalName(sig));
        WriteAll(dir_ / "out.txt", "old");
        const int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const int status = EndBy(
            Start({"density", "in.raw", "out.raw", "--size", "1x65636", "--min", "0", "--max", "127", "--square", "1"},
                  null, null, sig),
            sig);
        close(reader);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(ReadAll(dir_ / "out.txt"), "old");
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "out.raw", "out.txt", "pipe"}));
    }
    close(null);
}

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
