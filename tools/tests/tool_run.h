// optifix run as a user runs it, for the tool's tests: a process with files, an exit
// status and what it wrote to standard output and standard error.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/images.h"

namespace optifix::tool::testing {

// A fresh temporary folder, removed with all it holds.
class Folder {
public:
    Folder();
    ~Folder();
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::set<std::string> names() const;
    // Every entry by name: "file " and a digest of the content, "fifo", "char device",
    // "folder" or "link -> target", to tell what a run changed.
    std::map<std::string, std::string> listing() const;

private:
    std::string path_;
};

// A picture of that format and size with bytes that vary along and across rows.
Image testPicture(PixelFormat format, int32_t width, int32_t height);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
void savePng(const std::string& path, const Image& image);

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs optifix with `args` (and --plugin, the plug-in file of this build, for the
// commands that load it), standard input from `input` (a file; /dev/null if empty).
ToolRun runTool(const std::vector<std::string>& args, const std::string& input = "");

// The same, started and left running: its process id (standard output and error go
// to `out` and `err`, files).
pid_t startTool(const std::vector<std::string>& args, const std::string& input, const std::string& out,
                const std::string& err);

// A digest of the bytes (FNV-1a, 64 bits, in hexadecimal).
std::string digest(const std::string& bytes);

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b);

}  // namespace optifix::tool::testing
