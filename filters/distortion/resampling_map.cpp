#include "filters/distortion/resampling_map.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "filters/distortion/remap_kernels.h"
#include "framework/worker_pool.h"
#include "platform/phase_log.h"

namespace optifix {

namespace {

RemapSource sourceOf(const CompactRemapEntry& e)
{
    return {e.x, e.y};
}

RemapWeights weightsOf(const CompactRemapEntry& e)
{
    return {e.wx0, e.wx1, e.wy0, e.wy1};
}

bool fitsWeight(int16_t weight)
{
    return weight >= 0 && weight <= compactMaxWeight;
}

// The first `count` entries of `compact` in the 16-byte form, in arrays of `size` (more
// entries are zero).
void widenInto(const std::vector<CompactRemapEntry>& compact, size_t count, size_t size,
               std::vector<RemapSource>& sources, std::vector<RemapWeights>& weights)
{
    std::vector<RemapSource> wideSources(size);
    std::vector<RemapWeights> wideWeights(size);
    for (size_t e = 0; e < count; ++e) {
        wideSources[e] = sourceOf(compact[e]);
        wideWeights[e] = weightsOf(compact[e]);
    }
    sources.swap(wideSources);
    weights.swap(wideWeights);
}

// `array` grown to `count` elements in an allocation of exactly that size (a vector's
// own growth may ask for twice its size), made before `array` changes; the elements
// that existed are kept, the new ones zero.
template <class Entry>
std::vector<Entry> grown(const std::vector<Entry>& array, size_t count)
{
    std::vector<Entry> larger;
    larger.reserve(count);
    larger.assign(array.begin(), array.begin() + ptrdiff_t(std::min(count, array.size())));
    larger.resize(count);
    return larger;
}

// What a line costs on one core, in nanoseconds, roughly: the pool shares out only
// frames where threads pay.
int64_t mapRowCost(int32_t width)
{
    return int64_t(width) * 3;
}

int64_t remapRowCost(int32_t width)
{
    return int64_t(width) * 2;
}

// Lines of the map computed, then remapped, at a time: their entries are then still in
// the core's cache when the kernel reads them. 128 KB did best on the 512 KB caches of
// the machine it was measured on, by a few per cent over 64 and 256.
int32_t linesPerPart(int32_t width, size_t entryBytes)
{
    const int64_t lines = (int64_t(128) << 10) / (int64_t(width) * int64_t(entryBytes));
    return lines < 1 ? 1 : static_cast<int32_t>(lines);
}

// The slices' working space for parts of up to `part` lines (the arctangent map's; the
// cubic map needs none), readied on the calling thread before the first slice. It is
// kept in `held` from one computation to the next, so that a change of parameters
// allocates nothing here; made again when the number of threads changes.
template <class Math>
SliceScratch<ArctanMapScratch>& partScratch(const ArctanMap<Math>& map, int32_t part,
                                            std::unique_ptr<SliceScratch<ArctanMapScratch>>& held)
{
    if (!held || held->size() != size_t(workerPoolThreads())) {
        held.reset();
        held = std::make_unique<SliceScratch<ArctanMapScratch>>([] { return ArctanMapScratch{}; });
    }
    held->forEach([&](ArctanMapScratch& scratch) { map.prepare(scratch, 2 * std::max(1, part / 2)); });
    return *held;
}

struct NoScratch {};

// Whether the 16-byte form's memory, reserved for a frame remapped as a compact map that
// may not fit is computed, stays reserved until the size changes. Reserving and releasing tens of
// megabytes at every change costs more than the rest of a change's serial part (the
// release unmaps pages the pool's threads may have in their translation buffers); the
// reservation touches no page. In 32-bit processes address space is scarce: there it
// is released after each computation.
constexpr bool kKeepWideReserve = sizeof(void*) >= 8;

template <class Math>
NoScratch partScratch(const CubicMap<Math>&, int32_t, std::unique_ptr<SliceScratch<ArctanMapScratch>>&)
{
    return {};
}

NoScratch partScratch(const LineMap&, int32_t, std::unique_ptr<SliceScratch<ArctanMapScratch>>&)
{
    return {};
}

// Whether every compact fill of the map answers true, known before it computes a line:
// a frame remapped as it goes then needs no reservation for a change of form.
template <class Map>
bool fitsCompactForSure(const Map& map)
{
    return map.fitsCompact();
}

bool fitsCompactForSure(const LineMap& map)
{
    return map.fitsCompact();
}

// Calls onPart(fill, rows, moreRows) for parts of about `part` lines that together
// cover every line of the map once, in slices on the worker pool; fill(out...) fills
// the part's lines into the entries `out` (CompactRemapEntry*, or RemapSource* and
// RemapWeights*) and returns what the map's fill does. The arctangent map's slices are
// of the frame folded about its middle, so that lines on either side of the centre
// share their arctangents within a fill, each with scratch from partScratch for at
// least `part` lines.
template <class Math, class OnPart>
void forEachPart(const ArctanMap<Math>& map, int32_t height, int32_t part, int64_t rowCost,
                 SliceScratch<ArctanMapScratch>& scratch, OnPart onPart)
{
    const int32_t foldedPart = std::max(1, part / 2);
    forEachRowSlice(height / 2 + 1, 2 * rowCost, [&](RowRange folded) {
        scratch.lend([&](ArctanMapScratch& mine) {
            forEachFoldedPart(height, folded, foldedPart, [&](RowRange upper, RowRange lower) {
                onPart([&](auto*... out) { return map.fill(out..., mine, upper, lower); }, upper, lower);
            });
        });
    });
}

// The cubic map's parts, and a LineMap's.
template <class Map, class OnPart>
void forEachPart(const Map& map, int32_t height, int32_t part, int64_t rowCost, NoScratch&,
                 OnPart onPart)
{
    forEachRowSlice(height, rowCost, [&](RowRange rows) {
        for (int32_t i = rows.begin; i < rows.end; i += part) {
            const RowRange lines{i, std::min(rows.end, i + part)};
            onPart([&](auto*... out) { return map.fill(out..., lines); }, lines, RowRange{0, 0});
        }
    });
}

}  // namespace

void ResamplingMap::resize(int32_t width, int32_t height)
{
    const size_t count = size_t(width) * size_t(height);
    const bool compact = compact_ && width <= compactMapSideLimit && height <= compactMapSideLimit;
    if (compact) {
        // A reservation kept for the old size would be the wrong one.
        if (count != entries_.size()) releaseWideForm();
        if (count > entries_.capacity()) {
            std::vector<CompactRemapEntry> entries = grown(entries_, count);
            entries_.swap(entries);
        } else {
            entries_.resize(count);
        }
    } else if (compact_) {
        // Too large for compact entries: the 16-byte form, made before anything changes.
        widenInto(entries_, std::min(count, entries_.size()), count, sources_, weights_);
        std::vector<CompactRemapEntry>().swap(entries_);
        compact_ = false;
    } else if (count > weights_.capacity() || count > sources_.capacity()) {
        // Both arrays or neither.
        std::vector<RemapWeights> weights = grown(weights_, count);
        std::vector<RemapSource> sources = grown(sources_, count);
        weights_.swap(weights);
        sources_.swap(sources);
    } else {
        weights_.resize(count);
        sources_.resize(count);
    }
    width_ = width;
    height_ = height;
}

void ResamplingMap::widen()
{
    // In the arrays' reserved memory where reserveWideForm made it.
    const size_t count = entries_.size();
    try {
        sources_.resize(count);
        weights_.resize(count);
    } catch (...) {
        releaseWideForm();
        throw;
    }
    for (size_t e = 0; e < count; ++e) {
        sources_[e] = sourceOf(entries_[e]);
        weights_[e] = weightsOf(entries_[e]);
    }
    std::vector<CompactRemapEntry>().swap(entries_);
    compact_ = false;
}

bool ResamplingMap::reserveWideForm()
{
    try {
        sources_.reserve(entries());
        weights_.reserve(entries());
        return true;
    } catch (const std::bad_alloc&) {
        releaseWideForm();
        return false;
    }
}

void ResamplingMap::releaseWideForm()
{
    std::vector<RemapSource>().swap(sources_);
    std::vector<RemapWeights>().swap(weights_);
}

bool ResamplingMap::compactRows(CompactRemapEntry* compact, RowRange rows) const
{
    const RowRange lines = rowsOf(rows, height_);
    const size_t first = size_t(lines.begin) * size_t(width_), last = size_t(lines.end) * size_t(width_);
    for (size_t e = first; e < last; ++e) {
        const RemapSource& s = sources_[e];
        const RemapWeights& w = weights_[e];
        // The computations keep the sources within width - 4 and height - 4.
        if (!(fitsWeight(w.wx0) && fitsWeight(w.wx1) && fitsWeight(w.wy0) && fitsWeight(w.wy1))) return false;
        compact[e] = {uint16_t(s.x), uint16_t(s.y), uint8_t(w.wx0), uint8_t(w.wx1), uint8_t(w.wy0), uint8_t(w.wy1)};
    }
    return true;
}

void ResamplingMap::adoptCompact(std::vector<CompactRemapEntry>& compact)
{
    entries_.swap(compact);
    std::vector<RemapSource>().swap(sources_);
    std::vector<RemapWeights>().swap(weights_);
    compact_ = true;
}

template <class Map>
void ResamplingMap::run(const Map& map, const Frames* frames)
{
    if (width_ <= 0 || height_ <= 0) return;
    // A frame remapped as the compact map is computed can meet a weight that does not
    // fit after parts of it are written: the 16-byte form's memory is had first, so
    // that the change of form cannot fail then. Without it the frame waits for the
    // whole map, and what fails comes before its first line. Maps that show beforehand
    // that everything fits (the cubic map, the arctangent map with offsets near the
    // frame, the lens profile's) need no reservation.
    if (frames && compact_ && !fitsCompactForSure(map) && !reserveWideForm()) {
        run(map, nullptr);
        remap(*frames->dst, *frames->src, frames->cpuFeatures);
        return;
    }
    phase::mark(phase::kReserved);
    const int64_t rowCost = mapRowCost(width_) + (frames ? remapRowCost(width_) : 0);
    const int32_t compactPart = linesPerPart(width_, sizeof(CompactRemapEntry));
    const int32_t widePart = linesPerPart(width_, sizeof(RemapSource) + sizeof(RemapWeights));
    // One scratch for both passes: a change of form then allocates nothing more.
    auto&& scratch = partScratch(map, compact_ ? compactPart : widePart, sliceScratch_);
    phase::mark(phase::kScratchReady);
    auto remapPart = [&](RowRange rows, RowRange moreRows) {
        if (frames == nullptr) return;
        remapRows(*frames, rows);
        remapRows(*frames, moreRows);
    };
    if (compact_) {
        std::atomic<bool> fits{true};
        forEachPart(map, height_, compactPart, rowCost, scratch,
                    [&](auto fill, RowRange rows, RowRange moreRows) {
                        // Once an entry does not fit, the whole map is computed again in
                        // the 16-byte form: the parts left need not be.
                        if (!fits.load(std::memory_order_relaxed)) return;
                        phase::mark(phase::kFillBegins, uint32_t(rows.begin));
                        if (!fill(entries_.data())) {
                            fits.store(false, std::memory_order_relaxed);
                            return;
                        }
                        phase::mark(phase::kFillEnds);
                        remapPart(rows, moreRows);
                        phase::mark(phase::kRemapEnds);
                    });
        phase::mark(phase::kPartsDone);
        if (fits.load()) {
            if (!kKeepWideReserve) releaseWideForm();
            phase::mark(phase::kReleased);
            return;
        }
        widen();
    }
    forEachPart(map, height_, widePart, rowCost, scratch,
                [&](auto fill, RowRange rows, RowRange moreRows) {
                    fill(sources_.data(), weights_.data());
                    remapPart(rows, moreRows);
                });
    if (!fitsCompactSize()) return;
    std::vector<CompactRemapEntry> compact;
    try {
        compact.resize(entries());
    } catch (...) {
        return;  // the map stays in the 16-byte form, as good as the other
    }
    std::atomic<bool> fits{true};
    forEachRowSlice(height_, int64_t(width_), [&](RowRange rows) {
        if (!compactRows(compact.data(), rows)) fits.store(false, std::memory_order_relaxed);
    });
    if (fits.load()) adoptCompact(compact);
}

template void ResamplingMap::run(const ArctanMap<SinglePrecisionMath>&, const Frames*);
template void ResamplingMap::run(const ArctanMap<DoublePrecisionMath>&, const Frames*);
template void ResamplingMap::run(const CubicMap<SinglePrecisionMath>&, const Frames*);
template void ResamplingMap::run(const CubicMap<DoublePrecisionMath>&, const Frames*);
template void ResamplingMap::run(const LineMap&, const Frames*);

void ResamplingMap::expectComputation(bool remapping) const
{
    if (width_ > 0) wakeWorkersAhead(height_, mapRowCost(width_) + (remapping ? remapRowCost(width_) : 0));
}

void ResamplingMap::remapRows(const Frames& frames, RowRange rows) const
{
    if (rows.begin >= rows.end) return;
    if (compact_) {
        remapFrame(*frames.dst, *frames.src, entries_.data(), frames.cpuFeatures, rows);
    } else {
        remapFrame(*frames.dst, *frames.src, sources_.data(), weights_.data(), frames.cpuFeatures, rows);
    }
}

void ResamplingMap::remap(const ImageDesc& dst, const ImageDesc& src, uint32_t cpuFeatures) const
{
    const Frames frames{&dst, &src, cpuFeatures};
    forEachRowSlice(src.height, remapRowCost(src.width), [&](RowRange rows) { remapRows(frames, rows); });
}

RemapSource ResamplingMap::source(size_t e) const
{
    return compact_ ? sourceOf(entries_[e]) : sources_[e];
}

RemapWeights ResamplingMap::weights(size_t e) const
{
    return compact_ ? weightsOf(entries_[e]) : weights_[e];
}

}  // namespace optifix
