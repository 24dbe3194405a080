// The files of a run. Every output is checked against the run's inputs and other
// outputs before any work; a regular file (a symlink's target included) appears whole
// or not at all: written to a temporary file in its folder and renamed over it on
// commit, dropped if never committed or when a signal ends the run. Anything else (a
// FIFO, a device, a terminal, "-" for standard output) is written through at commit.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace optifix::tool {

enum class OutputKind { Picture, StateText };

// The inputs and outputs of one run, by the names the user gave.
class RunFiles {
public:
    // "-" is standard input.
    void input(const std::string& path);
    // "-" is standard output. `role` names it in messages ("the result").
    void output(const std::string& path, OutputKind kind, const std::string& role);
    // Raises a ToolError (exit 1) for an output that is an input or another output of
    // the run, a folder, or (unless `force`) an existing file of the other kind: a
    // picture where a state text goes, or anything but a picture where a picture goes.
    void check(bool force) const;

private:
    struct Entry {
        std::string path, role;
        OutputKind kind;
    };
    std::vector<std::string> inputs_;
    std::vector<Entry> outputs_;
};

class OutputFile {
public:
    // Creates the temporary file (or the buffer of a file written through); raises a
    // ToolError if the folder cannot take it or the target is a folder.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    std::FILE* stream() { return stream_; }

    // Completes the temporary file (raising a ToolError if any write failed).
    void finish();
    // Renames a finished file over the target, or writes the buffer through.
    void commit();

private:
    std::string path_;
    std::string target_;     // the regular file replaced: path_ with its links followed
    std::string temporary_;  // empty when written through
    int slot_ = -1;          // in the table of temporaries a signal removes
    std::FILE* stream_ = nullptr;
    char* buffer_ = nullptr;  // what a file written through receives
    size_t bufferSize_ = 0;
    bool committed_ = false;
};

// Removes the run's temporary files on SIGINT, SIGTERM and SIGHUP and ends the process
// with 128 + the signal's number.
void removeTemporariesOnSignals();

// A folder the run has made for its outputs: a signal removes it too when it is still
// empty (the results already committed to it stay, with it).
void removeFolderOnSignalIfEmpty(const std::string& path);

// The whole content of `path` ("-": standard input); raises a ToolError naming the
// file and the reason.
std::string readWholeFile(const std::string& path);

// Whether `bytes` begin as a PNG or a JPEG file.
bool isPicture(const std::string& bytes);

}  // namespace optifix::tool
