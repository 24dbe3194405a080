// optifix apply: pictures through a chain of filters, one IN to one OUT or many INs
// into a folder.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/command.h"
#include "tools/pictures.h"
#include "tools/tool_error.h"

namespace optifix::tool {

namespace {

// The result of the chain on `source`. A 16-bit colour picture runs as one Y16 frame per
// colour channel (the filters treat channels alike, so this is exact); its alpha, like
// an RGB32 frame's fourth byte, stays the source's.
Image correct(FilterChain& chain, const Image& source)
{
    Image result = source;
    if (!source.wideChannels) {
        chain.run(source.format, source.width, source.height, source.pixels.data(), result.pixels.data());
        return result;
    }
    const size_t count = size_t(source.width) * size_t(source.height), stride = size_t(2 * source.wideChannels);
    std::vector<uint8_t> plane(2 * count), corrected(2 * count);
    for (size_t channel = 0; channel < 3; ++channel) {
        for (size_t i = 0; i < count; ++i) std::memcpy(&plane[2 * i], &source.pixels[i * stride + 2 * channel], 2);
        chain.run(PixelFormat::Y16, source.width, source.height, plane.data(), corrected.data());
        for (size_t i = 0; i < count; ++i) std::memcpy(&result.pixels[i * stride + 2 * channel], &corrected[2 * i], 2);
    }
    return result;
}

// An 8-bit view of a 16-bit colour picture (the high byte of each sample), for the
// comparison picture; any other picture as it is.
Image eightBit(const Image& image)
{
    if (!image.wideChannels) return image;
    Image view;
    view.format = image.wideChannels == 3 ? PixelFormat::RGB24 : PixelFormat::RGB32;
    view.width = image.width;
    view.height = image.height;
    view.pixels.resize(image.pixels.size() / 2);
    for (size_t i = 0; i < view.pixels.size(); ++i) view.pixels[i] = image.pixels[2 * i + 1];
    return view;
}

// The chain a picture runs through: one chain for the frames of one size and format.
// A filter object that has corrected frames of another size may carry over map
// entries of that size into the border of the next (the plug-in grows its tables in
// place), so a picture of a new size gets new filter objects: every picture of a batch
// comes out as it does alone, whatever came before it.
class ChainForSize {
public:
    ChainForSize(const Plugin& plugin, const Options& options, FilterChain chain)
        : plugin_(plugin), options_(options), chain_(std::move(chain))
    {
    }

    FilterChain& operator()(const Image& picture)
    {
        const bool same = picture.format == format_ && picture.width == width_ && picture.height == height_;
        if (used_ && !same) {
            std::string ignored;
            chain_ = buildChain(plugin_, options_, ignored, true);
        }
        used_ = true;
        format_ = picture.format;
        width_ = picture.width;
        height_ = picture.height;
        return chain_;
    }

    FilterChain& last() { return chain_; }

private:
    const Plugin& plugin_;
    const Options& options_;
    FilterChain chain_;
    bool used_ = false;
    PixelFormat format_ = PixelFormat::Y800;
    int32_t width_ = 0, height_ = 0;
};

// Reads, corrects and writes one picture; the output is finished but not committed.
std::unique_ptr<OutputFile> correctFile(ChainForSize& chains, const Options& options, const std::string& in,
                                        const std::string& out, PictureKind kind, Image* sourceKept = nullptr,
                                        Image* resultKept = nullptr)
{
    Image source = readImage(in, true);
    if (options.strip) source.metadata = Metadata();
    WriteOptions write = options.picture;
    write.kind = kind;
    if (kind == PictureKind::Jpeg) {
        const std::string refusal = jpegRefusal(source);
        if (!refusal.empty()) throw ToolError(shownName(in) + " cannot be written as JPEG: " + refusal);
    }
    FilterChain& chain = chains(source);
    chain.checkAccepts(source.format, source.width, source.height);
    Image result = correct(chain, source);
    auto output = std::make_unique<OutputFile>(out);
    writePicture(result, output->stream(), out, write);
    output->finish();
    if (sourceKept) *sourceKept = std::move(source);
    if (resultKept) *resultKept = std::move(result);
    return output;
}

int applyOne(const Options& options)
{
    if (options.operands.size() != 2)
        throw usageError("optifix apply needs IN and OUT, or IN... --output-dir DIR (optifix apply --help)");
    if (!options.suffix.empty() || options.skipExisting || options.jobs)
        throw usageError("--suffix, --skip-existing and --jobs are for --output-dir");
    const std::string& in = options.operands[0];
    const std::string& out = options.operands[1];
    const PictureKind kind = pictureKindFor(options, out, "the result");
    if (!options.compare.empty()) checkPictureName(options, options.compare, "the comparison");
    RunFiles files;
    files.input(in);
    files.output(out, OutputKind::Picture, "the result");
    if (!options.compare.empty()) files.output(options.compare, OutputKind::Picture, "the comparison");
    addStateFiles(options, files);
    files.check(options.force);

    const Plugin plugin = openPlugin(options);
    std::string description;
    ChainForSize chain(plugin, options, buildChain(plugin, options, description));
    // Every output is complete in its temporary file before any of them replaces a file.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    Image source, result;
    outputs.push_back(correctFile(chain, options, in, out, kind, &source, &result));
    if (!options.compare.empty()) {
        outputs.push_back(std::make_unique<OutputFile>(options.compare));
        writePng(sideBySide(eightBit(source), "before: " + shownName(in), eightBit(result), "after: " + description),
                 outputs.back()->stream(), options.compare);
    }
    saveStates(chain.last().filterPointers(), options, outputs);
    commitAll(outputs);
    return EXIT_OK;
}

// ---- Many pictures into a folder ----

struct Job {
    std::string in, out;
    PictureKind kind = PictureKind::Png;
    enum State { Pending, Skipped, Done, Failed } state = Pending;
};

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_not_of('/');
    const std::string trimmed = slash == std::string::npos ? path : path.substr(0, slash + 1);
    return trimmed.substr(trimmed.rfind('/') + 1);
}

// DIR/NAME: the input's name less its picture extension, the suffix, and the extension
// of the kind written (the input's own spelling of it when the kind is the input's).
void planOutput(const Options& options, Job& job)
{
    const std::string name = baseName(job.in);
    PictureKind inputKind = PictureKind::Png;
    const bool pictureName = kindOfName(name, inputKind);
    const size_t dot = name.rfind('.');
    const std::string stem = pictureName ? name.substr(0, dot) : name;
    job.kind = !options.outputFormat.empty() ? (options.outputFormat == "jpeg" ? PictureKind::Jpeg : PictureKind::Png)
               : pictureName                 ? inputKind
                                             : PictureKind::Png;
    const std::string extension = pictureName && job.kind == inputKind ? name.substr(dot)
                                  : job.kind == PictureKind::Jpeg      ? ".jpg"
                                                                       : ".png";
    std::string folder = options.outputDir;
    if (folder.back() != '/') folder += '/';
    job.out = folder + stem + options.suffix + extension;
}

// Several pictures at once, each over all threads of the plug-in: the decoders and
// encoders run on one thread per picture (docs/tool.md, batch performance).
unsigned defaultJobs(size_t files)
{
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::min<size_t>(files, std::min(processors, 4u)));
}

class Progress {
public:
    Progress() : terminal_(isatty(STDERR_FILENO)) {}
    // The pictures to be done (those not skipped).
    void setTotal(size_t total) { total_ = total; }

    void started(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!terminal_) return;
        ++shown_;
        std::fprintf(stderr, "\r\033[Koptifix: %zu/%zu %s", shown_, total_, name.c_str());
        std::fflush(stderr);
    }

    // A message on its own line; the next progress line comes below it.
    void say(const std::string& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (terminal_) std::fputs("\r\033[K", stderr);
        warn(message);
    }

    void end()
    {
        if (terminal_ && shown_) std::fputs("\r\033[K", stderr);
    }

private:
    std::mutex mutex_;
    size_t total_ = 0, shown_ = 0;
    bool terminal_;
};

int applyMany(const Options& options)
{
    if (options.operands.empty()) throw usageError("optifix apply --output-dir DIR needs at least one IN");
    if (!options.compare.empty()) throw usageError("--compare is for one picture, not for --output-dir");
    std::vector<Job> jobs;
    for (const std::string& in : options.operands) {
        if (in == "-") throw usageError("- (standard input) is one picture: give IN OUT, not --output-dir");
        jobs.emplace_back();
        jobs.back().in = in;
    }

    struct stat s;
    const bool folderExists = stat(options.outputDir.c_str(), &s) == 0;
    if (folderExists && !S_ISDIR(s.st_mode)) throw ToolError("--output-dir " + options.outputDir + " is not a folder");

    Progress progress;
    RunFiles files;
    for (Job& job : jobs) {
        files.input(job.in);
        if (stat(job.in.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
            job.state = Job::Skipped;
            progress.say(job.in + ": a folder, skipped");
            continue;
        }
        planOutput(options, job);
        if (options.skipExisting && lstat(job.out.c_str(), &s) == 0) {
            job.state = Job::Skipped;
            progress.say(job.out + " exists, " + job.in + " skipped (--skip-existing)");
            continue;
        }
        files.output(job.out, OutputKind::Picture, "the result of " + job.in);
    }
    addStateFiles(options, files);
    files.check(options.force);
    if (!folderExists) {
        if (mkdir(options.outputDir.c_str(), 0777) != 0)
            throw ToolError("cannot make the folder " + options.outputDir + ": " + std::strerror(errno));
        removeFolderOnSignalIfEmpty(options.outputDir);
    }

    const Plugin plugin = openPlugin(options);
    const size_t pending =
        size_t(std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.state == Job::Pending; }));
    progress.setTotal(pending);
    const unsigned workers =
        std::max(1u, options.jobs ? unsigned(std::min<size_t>(options.jobs, std::max<size_t>(pending, 1)))
                                  : defaultJobs(pending));
    // A chain per worker: a filter object serves one thread at a time. The first reports
    // what its settings gave.
    std::vector<ChainForSize> chains;
    std::string description;
    chains.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
        std::string ignored;
        chains.emplace_back(
            plugin, options,
            w == 0 ? buildChain(plugin, options, description) : buildChain(plugin, options, ignored, true));
    }

    std::atomic<size_t> next{0};
    auto work = [&](ChainForSize& chain) {
        for (size_t i; (i = next++) < jobs.size();) {
            Job& job = jobs[i];
            if (job.state != Job::Pending) continue;
            progress.started(baseName(job.in));
            try {
                correctFile(chain, options, job.in, job.out, job.kind)->commit();
                job.state = Job::Done;
            } catch (const std::exception& error) {
                job.state = Job::Failed;
                progress.say(error.what());
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work, std::ref(chains[w]));
    work(chains[0]);
    for (std::thread& thread : threads) thread.join();
    progress.end();

    std::vector<std::unique_ptr<OutputFile>> outputs;
    saveStates(chains[0].last().filterPointers(), options, outputs);
    commitAll(outputs);

    size_t done = 0, skipped = 0, failed = 0;
    for (const Job& job : jobs) {
        done += job.state == Job::Done;
        skipped += job.state == Job::Skipped;
        failed += job.state == Job::Failed;
    }
    std::fprintf(stderr, "optifix: %zu done, %zu skipped, %zu failed, into %s\n", done, skipped, failed,
                 options.outputDir.c_str());
    return failed ? EXIT_FAILURE_STATUS : EXIT_OK;
}

int applyFilters(const Options& options)
{
    if (options.filters.empty()) throw usageError("optifix apply needs at least one --filter");
    return options.haveOutputDir ? applyMany(options) : applyOne(options);
}

}  // namespace

extern const Command applyCommand = {
    "apply", COMMON | FILTERS | COMPARE | OUTPUTS | PICTURES | BATCH | THREADS,
    "correct PNG and JPEG pictures, one or many, into PNG or JPEG",
    "usage: optifix apply --filter NAME [--set PARAM=VALUE]... [--state FILE]\n"
    "                     [--save-state FILE] [--compare FILE] IN OUT\n"
    "       optifix apply --filter NAME [...] IN... --output-dir DIR\n"
    "Corrects the picture IN (PNG or JPEG) and writes the result to OUT, as PNG or JPEG\n"
    "by OUT's name (.png, .jpg, .jpeg) or --output-format; - for IN reads standard\n"
    "input, - for OUT writes standard output (PNG unless --output-format jpeg).\n"
    "With --output-dir, corrects every IN with the same filters and settings into DIR\n"
    "(made if missing) as DIR/NAME: IN's name, --suffix and the extension of the kind\n"
    "written (by default the kind of IN). A file that fails is named and the others are\n"
    "done; a progress line on a terminal, then a summary: done, skipped, failed.\n"
    "  8-bit grey PNG and grey JPEG run as Y800 frames, 16-bit grey PNG as Y16, RGB PNG\n"
    "  and colour JPEG as RGB24, RGBA PNG as RGB32, 16-bit RGB and RGBA PNG as three Y16\n"
    "  frames, one per colour channel. Colour bytes go to the plug-in in the file's\n"
    "  order, R, G, B: the filters treat every colour channel alike. The alpha of an\n"
    "  RGBA picture is not filtered: each pixel keeps its alpha from IN. 16-bit\n"
    "  pictures come out as 16-bit PNG; JPEG holds neither 16 bits nor alpha, and such a\n"
    "  picture asked for as JPEG is an error. A damaged picture is an error.\n"
    "  EXIF, the ICC profile and XMP go from IN to the result (JPEG APP1 and APP2\n"
    "  markers, PNG eXIf, iCCP and iTXt) as they are, the Orientation tag too: the\n"
    "  correction works on the stored pixels.\n"
    "  --compare FILE    also write IN and the result side by side, labelled, as PNG\n"
    "  -o, --output-dir DIR  many INs into the folder DIR\n"
    "  --suffix TEXT     with --output-dir: TEXT after each name (photo-fixed.jpg)\n"
    "  --skip-existing   with --output-dir: an IN whose result exists is skipped\n"
    "  --jobs N          with --output-dir: pictures corrected at once (default: up to 4)\n"
    "  --quality N       JPEG quality, 1 ... 100 (default 92)\n"
    "  --subsampling 444|420  JPEG colour: every pixel's (444, the default, keeps grey\n"
    "                    edges grey) or one per 2 x 2 pixels (420, smaller files)\n"
    "  --strip           write no EXIF, ICC profile or XMP\n",
    applyFilters};

}  // namespace optifix::tool
