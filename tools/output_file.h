// A file that appears whole or not at all: written to a temporary file in the same
// folder and renamed over the target on commit; dropped if never committed.
#pragma once

#include <cstdio>
#include <string>

namespace optifix::tool {

class OutputFile {
public:
    // Creates the temporary file; raises a ToolError if the folder cannot take it or
    // the target is a folder.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    std::FILE* stream() { return stream_; }

    // Completes the temporary file (raising a ToolError if any write failed).
    void finish();
    // Renames a finished file over the target.
    void commit();

private:
    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// The whole content of `path`; raises a ToolError naming the file and the reason.
std::string readTextFile(const std::string& path);

}  // namespace optifix::tool
