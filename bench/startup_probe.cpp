// Starts programs under an X server and times each from fork to its first
// top-level window being mapped; after that the program is stopped and its
// peak resident memory read from the kernel. Runs alternate between the
// programs so that both see the same machine state.
//
//   startup_probe ROUNDS SETTLE_MS PROGRAM...
//
// Prints one line per run and, per program, the median time and memory.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double ms = -1;
    long maxRssKiB = -1;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Run runOnce(Display *display, const char *program, int settleMs)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True); // drop what earlier runs left behind

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }

    Run run;
    const int fd = ConnectionNumber(display);
    while (run.ms < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                             .count();
                break;
            }
        }
        if (run.ms >= 0)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval timeout{10, 0};
        if (select(fd + 1, &fds, nullptr, nullptr, &timeout) <= 0) {
            std::fprintf(stderr, "%s: no window within 10 s\n", program);
            break;
        }
    }
    // Let it paint and settle, so the memory figure covers a drawn window.
    usleep(static_cast<useconds_t>(settleMs) * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.maxRssKiB = usage.ru_maxrss;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROUNDS SETTLE_MS PROGRAM...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const int settleMs = std::atoi(argv[2]);
    const std::vector<std::string> programs(argv + 3, argv + argc);

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }

    std::vector<std::vector<double>> times(programs.size()), memory(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t p = 0; p < programs.size(); ++p) {
            // Alternate the order too, so neither program always runs first.
            const size_t i = round % 2 ? programs.size() - 1 - p : p;
            const Run run = runOnce(display, programs[i].c_str(), settleMs);
            std::printf("run %d %s %.1f ms %ld KiB\n", round, programs[i].c_str(), run.ms, run.maxRssKiB);
            times[i].push_back(run.ms);
            memory[i].push_back(double(run.maxRssKiB));
        }
    }
    for (size_t i = 0; i < programs.size(); ++i)
        std::printf("median %s %.1f ms %.0f KiB\n", programs[i].c_str(), median(times[i]), median(memory[i]));
    XCloseDisplay(display);
    return 0;
}
