// optifix stream: raw frames from standard input through a chain of filters to
// standard output.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/command.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

// Reads up to `size` bytes; fewer only at the end of the input.
size_t readFully(int fd, uint8_t* buffer, size_t size)
{
    size_t done = 0;
    // A pipe may hand over less than was asked for, so one frame can take many reads. The loop
    // ends with the buffer full or at the end of the input, and the count tells the caller which.
    while (done < size) {
        const ssize_t got = read(fd, buffer + done, size - done);
        if (got == 0) break;
        if (got < 0) {
            // A signal interrupted the call before any byte was transferred, so the same read is
            // tried again.
            if (errno == EINTR) continue;
            throw ToolError(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        done += size_t(got);
    }
    return done;
}

// Repeats write until the whole buffer is out, since a pipe may take just part of it.
// framesWritten serves the error message alone, and counts the frames completed before this one.
void writeFully(int fd, const uint8_t* buffer, size_t size, uint64_t framesWritten)
{
    while (size > 0) {
        const ssize_t put = write(fd, buffer, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw ToolError(std::string("cannot write standard output after ") + std::to_string(framesWritten) +
                            " frames: " + std::strerror(errno));
        }
        buffer += put;
        size -= size_t(put);
    }
}

// Checks the options and files first, then opens the plug-in, and holds one source and one result
// frame in memory however long the stream is.
int streamFrames(const Options& options)
{
    if (!options.operands.empty())
        throw usageError("optifix stream reads standard input and writes standard output; it takes no files");
    if (options.filters.empty()) throw usageError("optifix stream needs at least one --filter");
    if (!options.haveSize) throw usageError("optifix stream needs --size WxH");
    if (!options.haveFormat) throw usageError("optifix stream needs --format Y800|Y16|RGB24|RGB32");
    if (isatty(STDOUT_FILENO)) throw usageError("optifix stream writes raw frames: send standard output to a pipe or a file");

    // The frames come from standard input and go to standard output: a state file
    // may use neither.
    RunFiles files;
    files.input("-");
    files.output("-", OutputKind::Picture, "the frames");
    addStateFiles(options, files);
    files.check(options.force);

    const Plugin plugin = openPlugin(options);
    std::string description;
    FilterChain chain = buildChain(plugin, options, description);
    // Tested once here, because size and format stay the same for the run and FilterChain::run
    // does not test them itself.
    chain.checkAccepts(options.format, options.width, options.height);

    // Each factor is widened before the product: 1920 x 1080 in RGB24 is 1920 * 1080 * 3 =
    // 6,220,800 bytes.
    const size_t frameBytes = size_t(options.width) * size_t(options.height) * size_t(bytesPerPixel(options.format));
    std::vector<uint8_t> source(frameBytes), result(frameBytes);
    // Pipes hold 64 KiB by default: a frame then crosses in dozens of handovers between
    // the processes. Ask for room for a whole frame (the system caps it; no harm if not).
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat s;
        // F_SETPIPE_SZ applies to pipes, hence the S_ISFIFO test. The request stops at 1 << 20, so
        // a frame of 6,220,800 bytes asks for 1,048,576.
        if (fstat(fd, &s) == 0 && S_ISFIFO(s.st_mode)) fcntl(fd, F_SETPIPE_SZ, int(std::min<size_t>(frameBytes, 1 << 20)));
    }
    const bool showProgress = isatty(STDERR_FILENO);
    using Clock = std::chrono::steady_clock;
    // The clock starts before the first read, so time spent waiting for the producer lowers the
    // reported rate.
    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start;
    uint64_t frames = 0;
    // frames is captured by reference, so each call sees the current count; a zero interval gives
    // 0 instead of a division by zero.
    auto rate = [&](Clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - start).count();
        return seconds > 0 ? double(frames) / seconds : 0.0;
    };

    size_t got;
    // A short count, zero included, ends the loop, and got keeps it for the test after the
    // summary.
    while ((got = readFully(STDIN_FILENO, source.data(), frameBytes)) == frameBytes) {
        chain.run(options.format, options.width, options.height, source.data(), result.data());
        writeFully(STDOUT_FILENO, result.data(), frameBytes, frames);
        ++frames;
        if (showProgress) {
            const Clock::time_point now = Clock::now();
            // Half a second must pass between two updates, so printing stays a small part of the
            // work at high frame rates.
            if (now - lastProgress >= std::chrono::milliseconds(500)) {
                std::fprintf(stderr, "\roptifix stream: %llu frames, %.1f frames/s ", (unsigned long long)frames,
                             rate(now));
                lastProgress = now;
            }
        }
    }
    const Clock::time_point end = Clock::now();
    if (showProgress) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "optifix stream: %llu frames of %dx%d %s through %s in %.2f s, %.1f frames per second\n",
                 (unsigned long long)frames, int(options.width), int(options.height), formatName(options.format),
                 description.c_str(), std::chrono::duration<double>(end - start).count(), rate(end));
    // Zero means the input stopped on a frame boundary. With 640 x 480 Y800 frames of 307,200
    // bytes, an input of 700,000 bytes gives two frames and got = 85,600, reported as bytes into
    // frame 3. The throw comes before the state files are saved.
    if (got != 0)
        throw ToolError("the input ended " + std::to_string(got) + " bytes into frame " + std::to_string(frames + 1) +
                        " (a " + std::to_string(options.width) + "x" + std::to_string(options.height) + " " +
                        formatName(options.format) + " frame is " + std::to_string(frameBytes) +
                        " bytes); the " + std::to_string(frames) + " complete frames were written");

    std::vector<std::unique_ptr<OutputFile>> outputs;
    saveStates(chain.filterPointers(), options, outputs);
    commitAll(outputs);
    return EXIT_OK;
}

}  // namespace

extern const Command streamCommand = {
    "stream", COMMON | FILTERS | SIZE | FORMAT | OUTPUTS | THREADS, "correct raw frames from standard input to standard output",
    "usage: optifix stream --filter NAME --size WxH --format Y800|Y16|RGB24|RGB32\n"
    "                      [--set PARAM=VALUE]... [--state FILE] [--save-state FILE]\n"
    "Reads raw frames of that size and format from standard input and writes the\n"
    "corrected frames to standard output, e.g.\n"
    "  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgr24 - |\n"
    "    optifix stream --filter vignetting --size 1920x1080 --format RGB24 |\n"
    "    ffmpeg -f rawvideo -pix_fmt bgr24 -s 1920x1080 -r 25 -i - out.mp4\n"
    "  Frames are rows packed without padding, top row first; Y16 samples are\n"
    "  little-endian (ffmpeg's gray16le); RGB24 and RGB32 bytes go to the plug-in as\n"
    "  they come (the filters treat every colour byte alike), and the fourth byte of\n"
    "  each RGB32 pixel is passed through unchanged. Progress goes to standard error\n"
    "  when that is a terminal, a summary line at the end. A last frame cut short is\n"
    "  an error; the complete frames before it are written.\n",
    streamFrames};

}  // namespace optifix::tool
