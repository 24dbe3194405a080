#include "tools/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

std::string failure(const std::string& path)
{
    return "cannot write " + path + ": " + std::strerror(errno);
}

// The mode a new file gets from open(2): 0666 less the process's umask.
mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    struct stat target;
    mode_t mode = newFileMode();
    if (stat(path.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) throw ToolError("cannot write " + path + ": it is a folder");
        mode = target.st_mode & 07777;  // replacing a file keeps its permissions
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + name + ".optifix-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    const int fd = mkstemp(buffer.data());
    if (fd < 0) throw ToolError(failure(path));
    temporary_ = buffer.data();
    if (fchmod(fd, mode) != 0 || !(stream_ = fdopen(fd, "wb"))) {
        const int error = errno;
        close(fd);
        unlink(temporary_.c_str());
        errno = error;
        throw ToolError(failure(path));
    }
}

OutputFile::~OutputFile()
{
    if (stream_) std::fclose(stream_);
    if (!committed_) unlink(temporary_.c_str());
}

void OutputFile::finish()
{
    if (!stream_) return;
    const bool failed = std::fflush(stream_) != 0 || std::ferror(stream_);
    const int error = errno;
    const bool closeFailed = std::fclose(stream_) != 0;
    stream_ = nullptr;
    if (failed || closeFailed) {
        errno = failed ? error : errno;
        throw ToolError(failure(path_));
    }
}

void OutputFile::commit()
{
    finish();
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw ToolError(failure(path_));
    committed_ = true;
}

std::string readTextFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) throw ToolError("cannot read " + path + ": " + std::strerror(error));
    return text;
}

}  // namespace optifix::tool
