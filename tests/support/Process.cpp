/*
 * Runs a child program without a shell and collects its standard output and standard error through
 * two pipes, stopping it early when asked. runProcess and runProcessIn only forward to
 * runProcessUntil with a timeout of -1 (no limit) and no `done` test. The child is forked into its
 * own process group, so a SIGTERM sent to the negated pid reaches it and everything it started.
 * The parent polls both pipes until each reaches end of file, then reaps the child. The reported
 * status is the exit code only for a normal exit that was not stopped.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace quillon::testing {

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment) {
    // A negative timeout makes every poll wait without limit.
    return runProcessUntil(argv, extraEnvironment, nullptr, std::chrono::milliseconds(-1));
}

ProcessResult runProcessIn(const std::string& directory, const std::vector<std::string>& argv) {
    // The 0 here is the address-space limit, which means no limit.
    return runProcessUntil(argv, {}, nullptr, std::chrono::milliseconds(-1), 0, directory);
}

ProcessResult runProcessUntil(const std::vector<std::string>& argv,
                              const std::vector<std::string>& extraEnvironment,
                              const std::function<bool(const std::string& err)>& done,
                              std::chrono::milliseconds timeout, std::size_t addressSpaceLimit,
                              const std::string& directory) {
    ProcessResult result;
    int out[2];
    int err[2];
    // If either pipe cannot be made, the default result comes back: status -1 and both streams
    // empty.
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        // Exit code 126 marks a directory that could not be entered, apart from the 127 used when
        // exec fails.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        if (addressSpaceLimit > 0) {
            // Soft and hard limits are set alike, so the child cannot raise the limit again.
            const rlimit limit{addressSpaceLimit, addressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // Standard input comes from /dev/null, so a program that reads input sees end of file at
        // once instead of blocking.
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        // putenv keeps the pointer it is given; these strings stay valid in the child's copy of
        // memory until execvp replaces it.
        for (const auto& entry : extraEnvironment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        // execvp looks argv[0] up on PATH and needs the list ended by a null pointer.
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool stopped = false;
    while (open > 0) {
        int wait = -1;
        // Example: a 500 ms timeout with 120 ms gone gives a wait of 380 ms; once the deadline has
        // passed the wait is 0, so poll returns at once.
        if (timeout.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            break;
        }
        // A zero from poll means the deadline passed. `done` sees the standard error read so far
        // and is asked only until the first kill, so SIGTERM goes out once.
        if (ready == 0 || (done && !stopped && done(result.err))) {
            ::kill(-child, SIGTERM);
            stopped = true;
            timeout = std::chrono::milliseconds(-1);  // now wait for the streams to close
            // On a timeout nothing is ready to read, so the loop polls again, now without limit.
            if (ready == 0) {
                continue;
            }
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, so a closed pipe is read once more, returns 0 and is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            // End of file or an error closes that stream; the loop ends when both are closed.
            if (got <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A stopped run reports -1 even if the child exited cleanly after SIGTERM.
    result.status = (!stopped && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace quillon::testing
