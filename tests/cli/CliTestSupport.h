#pragma once
// The batch tool run as a user runs it, in a fresh folder per test: its exit
// status, its output streams, the files it leaves, and signals sent to it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

inline const std::string kCli = DENSIMAP_BINARY_DIR "/densimap-cli";

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs densimap-cli with `args` (already quoted for the shell) in `dir`,
// behind `wrapper` (a command that runs the one after it) when given. A run
// that hangs is ended after a minute and reports status 124.
inline Outcome RunCli(const fs::path& dir, const std::string& args, const std::string& redirectOut = "",
                      const std::string& wrapper = "")
{
    const fs::path out = dir / "stdout.log", err = dir / "stderr.log";
    // Appended piece by piece: one long chain of temporaries trips a false
    // -Wrestrict in g++ 12 at -O3.
    std::string command = "cd '" + dir.string() + "' && timeout 60 " + wrapper + " '" + kCli + "' " + args + " >";
    if (redirectOut.empty())
        command.append("'").append(out.string()).append("'");
    else
        command.append(redirectOut);
    command.append(" 2>'").append(err.string()).append("' </dev/null");
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Starts densimap-cli with `args`: standard input from /dev/null, standard
// output and error into the descriptors `out` and `err` (-1: /dev/null), in
// `dir` when given, and with `sig` (0: none) at its default action, as a shell
// leaves it. The process id, or -1 after a test failure.
inline pid_t SpawnCli(std::vector<std::string> args, int out = -1, int err = -1, int sig = 0, const fs::path& dir = {})
{
    args.insert(args.begin(), kCli);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    for (const auto& [fd, to] : {std::pair{1, out}, std::pair{2, err}}) {
        if (to >= 0)
            posix_spawn_file_actions_adddup2(&files, to, fd);
        else
            posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_WRONLY, 0);
    }
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (sig != 0) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kCli.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << kCli << ": " << std::strerror(spawned);
        return -1;
    }
    return pid;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("densimap-cli-test-" + std::to_string(std::random_device{}()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // RunCli in the test folder.
    Outcome Exec(const std::string& args, const std::string& redirectOut = "", const std::string& wrapper = "")
    {
        return RunCli(dir_, args, redirectOut, wrapper);
    }

    // The 5 x 5 example: 200 on the item, 10 elsewhere, as raw + descriptor.
    void WriteExample(const std::string& name)
    {
        const char* rows[] = {"..XXX", ".XX..", "XXX..", "..XX.", "...XX"};
        std::string bytes;
        for (const char* row : rows)
            for (int j = 0; j < 5; ++j)
                bytes += static_cast<char>(row[j] == 'X' ? 200 : 10);
        WriteAll(dir_ / (name + ".raw"), bytes);
        WriteAll(dir_ / (name + ".txt"), "5\n5\n");
    }

    // Whether `pid` has its own handler for `sig` yet, from the kernel's view.
    static bool Catches(pid_t pid, int sig)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
        return false;
    }

    // Starts densimap-cli with `args` (standard error into stderr.log), sends
    // `sig` half a second after the program set up its handler (a slow start,
    // as under a sanitizer, must not meet the default action) and returns its
    // wait status. A run still going a minute after the signal is killed and
    // fails the test.
    int InterruptAfter(std::vector<std::string> args, int sig)
    {
        const int log = open((dir_ / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = SpawnCli(std::move(args), -1, log, sig);
        if (log >= 0)
            close(log);
        if (pid < 0)
            return -1;
        for (int k = 0; k < 6000 && !Catches(pid, sig); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(pid, sig);
        int status = 0;
        for (int k = 0; k < 600; ++k) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "still running a minute after the signal";
        return status;
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};
