#include "tools/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
    // umask can only be read by setting it, so the second call puts the old mask back; a mask of
    // 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `path` with its symbolic links followed to the name they end at, which need not
// exist yet (a dangling link names the file to create).
std::string followLinks(const std::string& path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat s;
        if (lstat(current.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return current;
        std::vector<char> target(size_t(s.st_size > 0 ? s.st_size : PATH_MAX) + 1);
        const ssize_t length = readlink(current.c_str(), target.data(), target.size() - 1);
        if (length < 0) return current;
        const std::string link(target.data(), size_t(length));
        current = link[0] == '/' ? link : folderOf(current) + link;
    }
    errno = ELOOP;
    throw ToolError(failure(path));
}

// The descriptor a name stands for: "-" and /dev/stdout standard output, /dev/stderr,
// /dev/fd/N and /proc/self/fd/N; -1 for any other name. Such a name is written through
// the process's own descriptor, never replaced (it is a link to whatever the
// descriptor holds, a terminal, a pipe or another program's file).
int descriptorOf(const std::string& path)
{
    if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string prefix = folder;
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
        if (path.find_first_not_of("0123456789", prefix.size()) != std::string::npos) return -1;
        return std::atoi(path.c_str() + prefix.size());
    }
    return -1;
}

// What tells two names of one file apart from two files: the device and inode of an
// existing file, else the real path of its folder and its name.
std::string identity(const std::string& path, bool output)
{
    if (path == "-") return output ? "<descriptor 1>" : "<standard input>";
    if (output && descriptorOf(path) >= 0) return "<descriptor " + std::to_string(descriptorOf(path)) + ">";
    const std::string target = followLinks(path);
    struct stat s;
    if (stat(target.c_str(), &s) == 0) return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino);
    const std::string folder = folderOf(target);
    char real[PATH_MAX];
    if (!realpath(folder.empty() ? "." : folder.c_str(), real)) return target;
    return std::string(real) + "/" + target.substr(folder.size());
}

std::string firstBytes(const std::string& path, size_t count)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::string();
    std::string bytes(count, '\0');
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    std::fclose(file);
    return bytes;
}

// ---- The temporaries a signal removes ----

constexpr int maxTemporaries = 256;
char* volatile temporaries[maxTemporaries];

// Batches write from several threads. A thread changes the table inside a
// TableChange: its own signals blocked, and counted, so that a handler running on
// another thread waits for the change to be whole; once a handler runs, no thread
// makes a new temporary.
std::mutex temporariesLock;
std::atomic<int> changing{0};
std::atomic<bool> ending{false};

class TableChange {
public:
    TableChange()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
        ++changing;
        if (ending) {
            --changing;
            for (;;) pause();  // the handler is ending the process
        }
    }
    ~TableChange()
    {
        --changing;
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t previous_;
};

int registerTemporary(const std::string& path)
{
    std::lock_guard<std::mutex> lock(temporariesLock);
    for (int i = 0; i < maxTemporaries; ++i)
        if (!temporaries[i]) {
            temporaries[i] = strdup(path.c_str());
            return i;
        }
    return -1;
}

void forgetTemporary(int slot)
{
    if (slot < 0) return;
    std::lock_guard<std::mutex> lock(temporariesLock);
    char* path = temporaries[slot];
    temporaries[slot] = nullptr;
    std::free(path);
}

// A folder the run made for its outputs, removed by a signal if it is still empty.
char* volatile madeFolder = nullptr;

extern "C" void removeAndExit(int signal)
{
    ending = true;
    while (changing > 0) {
    }
    for (int i = 0; i < maxTemporaries; ++i)
        if (char* path = temporaries[i]) unlink(path);
    if (madeFolder) rmdir(madeFolder);
    _exit(128 + signal);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        size -= size_t(put);
    }
    return true;
}

}  // namespace

bool isPicture(const std::string& bytes)
{
    return bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 || bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

// ---- RunFiles -----------------------------------------------------------------------

void RunFiles::input(const std::string& path)
{
    inputs_.push_back(path);
}

void RunFiles::output(const std::string& path, OutputKind kind, const std::string& role)
{
    outputs_.push_back({path, role, kind});
}

void RunFiles::check(bool force) const
{
    size_t standardInputs = 0;
    for (const std::string& in : inputs_) standardInputs += in == "-";
    if (standardInputs > 1) throw ToolError("standard input (\"-\") is given as more than one input");
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const Entry& out = outputs_[i];
        const std::string id = identity(out.path, true);
        for (const std::string& in : inputs_)
            if (identity(in, false) == id)
                throw ToolError(out.path + " (" + out.role + ") is also an input of this run" +
                                (in == out.path ? "" : " (as " + in + ")") + "; nothing was written");
        for (size_t j = 0; j < i; ++j)
            if (identity(outputs_[j].path, true) == id)
                throw ToolError(out.path + " is given as two outputs of this run (" + outputs_[j].role + " and " +
                                out.role + "); nothing was written");
        if (descriptorOf(out.path) >= 0) continue;
        struct stat s;
        const std::string target = followLinks(out.path);
        if (stat(target.c_str(), &s) != 0) continue;
        if (S_ISDIR(s.st_mode)) throw ToolError("cannot write " + out.path + ": it is a folder");
        if (!S_ISREG(s.st_mode) || s.st_size == 0 || force) continue;
        const bool picture = isPicture(firstBytes(target, 8));
        if (out.kind == OutputKind::StateText && picture)
            throw ToolError(out.path + " is a picture; " + out.role +
                            " (a state text) is not written over it (--force allows it); nothing was written");
        if (out.kind == OutputKind::Picture && !picture)
            throw ToolError(out.path + " holds no PNG or JPEG picture; " + out.role +
                            " is not written over it (--force allows it); nothing was written");
    }
}

// ---- OutputFile ---------------------------------------------------------------------

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    struct stat target;
    mode_t mode = newFileMode();
    if (descriptorOf(path) < 0) {
        target_ = followLinks(path);
        if (stat(target_.c_str(), &target) == 0) {
            if (S_ISDIR(target.st_mode)) throw ToolError("cannot write " + path + ": it is a folder");
            if (S_ISREG(target.st_mode)) mode = target.st_mode & 07777;  // replacing a file keeps its permissions
            else target_.clear();
        }
    }
    if (target_.empty()) {
        // Written through: held until commit, so that a failure writes nothing.
        stream_ = open_memstream(&buffer_, &bufferSize_);
        if (!stream_) throw ToolError(failure(path));
        return;
    }
    const std::string folder = folderOf(target_);
    std::string pattern = folder + "." + target_.substr(folder.size()) + ".optifix-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // A signal between the file's creation and its registration would leave it.
    int fd = -1, error = 0;
    {
        TableChange change;
        fd = mkstemp(buffer.data());
        error = errno;
        if (fd >= 0) {
            temporary_ = buffer.data();
            slot_ = registerTemporary(temporary_);
        }
    }
    errno = error;
    if (fd < 0) throw ToolError(failure(path));
    if (fchmod(fd, mode) != 0 || !(stream_ = fdopen(fd, "wb"))) {
        const int failed = errno;
        close(fd);
        TableChange change;
        unlink(temporary_.c_str());
        forgetTemporary(slot_);
        slot_ = -1;
        errno = failed;
        throw ToolError(failure(path));
    }
}

OutputFile::~OutputFile()
{
    if (stream_) std::fclose(stream_);
    TableChange change;
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
    forgetTemporary(slot_);
    std::free(buffer_);
}

void OutputFile::finish()
{
    if (!stream_) return;
    // ferror also reports writes that failed earlier, which lets writeTextFile ignore the result
    // of fwrite.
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
    if (temporary_.empty()) {
        const int own = descriptorOf(path_);
        const int fd = own >= 0 ? own : open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) throw ToolError(failure(path_));
        const bool written = writeAll(fd, buffer_, bufferSize_);
        const int error = errno;
        if (own < 0 && close(fd) != 0 && written) throw ToolError(failure(path_));
        errno = error;
        if (!written) throw ToolError(failure(path_));
        committed_ = true;
        return;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) throw ToolError(failure(path_));
    committed_ = true;
}

void removeFolderOnSignalIfEmpty(const std::string& path)
{
    TableChange change;
    madeFolder = strdup(path.c_str());
}

void removeTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeAndExit;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::string readWholeFile(const std::string& path)
{
    const bool standardInput = path == "-";
    std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    const std::string name = standardInput ? "standard input" : path;
    if (!file) throw ToolError("cannot read " + name + ": " + std::strerror(errno));
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(file);
    const int error = errno;
    if (!standardInput) std::fclose(file);
    if (failed) throw ToolError("cannot read " + name + ": " + std::strerror(error));
    return text;
}

}  // namespace optifix::tool
