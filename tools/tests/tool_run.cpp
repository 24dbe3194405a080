/*
 * Gives tests what they need to run the command-line tool as a child process and compare what it
 * leaves behind. A run goes through startTool, which sends the child's output to files, and
 * runTool, which waits and reads those files back with its exit status. Folder holds a scratch
 * directory for as long as the object lives, and its listing reduces each entry to a short text,
 * so two states can be compared as maps.
 */
#include "tool_run.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/output_file.h"

extern char** environ;

namespace optifix::tool::testing {

namespace {

// Tries unlink first and recurses only where that fails, as it does for a directory. A symbolic
// link is therefore removed itself and its target is left alone. Errors are not reported.
void removeAll(const std::string& path)
{
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            if (unlink(child.c_str()) != 0) removeAll(child);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

}  // namespace

Folder::Folder()
{
    std::string pattern = std::string(::testing::TempDir()) + "optifix_tool_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    path_ = mkdtemp(pattern.data());
}

Folder::~Folder()
{
    removeAll(path_);
}

std::set<std::string> Folder::names() const
{
    std::set<std::string> all;
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") all.insert(entry->d_name);
        closedir(dir);
    }
    return all;
}

Image testPicture(PixelFormat format, int32_t width, int32_t height)
{
    Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.pixels.resize(image.rowBytes() * size_t(height));
    // Depends only on the byte index, so equal sizes and formats give equal pictures. At i = 97:
    // 679 + 13 = 692, xor 3 gives 695, stored as 183.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t((i * 7 + (i / 97) * 13) ^ (i >> 5));
    return image;
}

std::map<std::string, std::string> Folder::listing() const
{
    std::map<std::string, std::string> all;
    for (const std::string& name : names()) {
        const std::string path = path_ + "/" + name;
        struct stat s;
        // lstat describes a link itself, where stat would follow it. Testing the type before
        // reading also matters because opening a fifo to read would block until a writer came.
        if (lstat(path.c_str(), &s) != 0) continue;
        if (S_ISLNK(s.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(path.c_str(), target, sizeof target);
            // readlink adds no terminator, so the length bounds the text; a failure (-1) gives an
            // empty target.
            all[name] = "link -> " + std::string(target, size_t(length > 0 ? length : 0));
        } else if (S_ISFIFO(s.st_mode)) {
            all[name] = "fifo";
        } else if (S_ISCHR(s.st_mode)) {
            all[name] = "char device";
        } else if (S_ISDIR(s.st_mode)) {
            all[name] = "folder";
        } else {
            all[name] = "file " + digest(readFile(path));
        }
    }
    return all;
}

// 64-bit FNV-1a as 16 hex digits, which with the terminator fill the 17-byte buffer. It tells
// contents apart in tests and is no cryptographic hash.
std::string digest(const std::string& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return text;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

void savePng(const std::string& path, const Image& image)
{
    OutputFile file(path);
    writePng(image, file.stream(), path);
    file.commit();
}

// Returns without waiting, so the caller must reap the process; -1 means it was not started. An
// empty input path gives the child /dev/null as standard input.
pid_t startTool(const std::vector<std::string>& args, const std::string& input, const std::string& out,
                const std::string& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {OPTIFIX_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    if (!args.empty() && args[0] != "chart" && args[0] != "lenses" && args[0] != "--version" && args[0] != "--help") {
        all.push_back("--plugin");
        all.push_back(OPTIFIX_PLUGIN);
    }
    std::vector<char*> argv;
    // These pointers refer into the strings of `all`, which must not change until the spawn call
    // returns.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, OPTIFIX_TOOL, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& input)
{
    static int counter = 0;
    // The process id keeps parallel test processes apart, and the counter separates runs within
    // one process.
    const std::string base = std::string(::testing::TempDir()) + "optifix_run_" + std::to_string(getpid()) + "_" +
                             std::to_string(++counter);
    ToolRun run{-1, "", ""};
    const pid_t pid = startTool(args, input, base + ".out", base + ".err");
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
        // The status stays -1 if nothing was started.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = readFile(base + ".out");
    run.err = readFile(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return run;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace optifix::tool::testing
