// Runs the reference master server (a native program of the host build) for a test, collects its
// stdout and stderr lines (the port, then the log) and stops it with SIGTERM at the end.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class MasterServerProcess {
public:
    // withPort: "--port 0" before the options, so that the server picks a free port.
    explicit MasterServerProcess(const std::vector<std::string>& options, bool withPort = true) {
        std::vector<std::string> args = {ELK_MASTER_PATH};
        if (withPort) args.insert(args.end(), {"--port", "0"});
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        reader = std::thread([this, fd = out[0]] { Read(fd); });
    }

    ~MasterServerProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (reader.joinable()) reader.join();
    }

    void Signal(int signal) const {
        if (pid > 0) kill(pid, signal);
    }

    // Waits for the server's end and its last line: the exit code, or -1 when a signal ended it.
    int Wait() {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        if (reader.joinable()) reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    MasterServerProcess(const MasterServerProcess&) = delete;
    MasterServerProcess& operator=(const MasterServerProcess&) = delete;

    // The first group of the first line matching pattern; empty after a generous wait.
    std::string WaitForLine(const std::string& pattern) {
        const std::regex expression(pattern);
        std::unique_lock<std::mutex> guard(mutex);
        std::string found;
        changed.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const std::string& line : lines) {
                std::smatch match;
                if (std::regex_search(line, match, expression)) {
                    found = match.size() > 1 ? match[1].str() : match[0].str();
                    return true;
                }
            }
            return ended;
        });
        return found;
    }

    uint16_t Port() { return static_cast<uint16_t>(std::stoi("0" + WaitForLine("listening on port (\\d+)"))); }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }

private:
    void Read(int fd) {
        std::string pending;
        char buffer[512];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> guard(mutex);
                lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                changed.notify_all();
            }
        }
        close(fd);
        std::lock_guard<std::mutex> guard(mutex);
        ended = true;
        changed.notify_all();
    }

    pid_t pid = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;
    std::thread reader;
};
