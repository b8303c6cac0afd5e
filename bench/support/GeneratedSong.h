#pragma once
// Songs the benchmarks make once with the ffmpeg tool and keep between runs (they take a while).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Runs a program (no shell) and returns its exit status, -1 when it did not exit normally.
inline int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes `path` (`seconds` long) with `ffmpeg -v error -y ARGS <path>` unless it is there: written
// under a temporary name and renamed, so an interrupted run leaves no half-made song behind.
inline bool ensureGeneratedSong(const std::filesystem::path& path, int seconds, const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    fs::create_directories(path.parent_path());
    std::printf("generating %s (%d s)...\n", path.c_str(), seconds);
    std::fflush(stdout);
    fs::path tmp = path;
    tmp += ".part";
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-nostdin", "-y"};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(tmp.string());
    if (runProgram(command) != 0) return false;
    fs::rename(tmp, path);
    return true;
}

// Makes `path` from an ffmpeg lavfi filter graph: MP3 at 192 kb/s for a .mp3 name, else FLAC.
inline bool ensureLavfiSong(const std::filesystem::path& path, int seconds, const std::string& graph) {
    std::vector<std::string> args{"-f", "lavfi", "-i", graph, "-t", std::to_string(seconds)};
    if (path.extension() == ".mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"});
    else args.insert(args.end(), {"-c:a", "flac", "-f", "flac"});
    return ensureGeneratedSong(path, seconds, args);
}

}  // namespace bench
