// The resampling map of PerspectiveDistortion for one frame size: sourceMap and
// weightMap of width x height entries, held in one of two forms. Compact (8 bytes an
// entry, CompactRemapEntry) while every entry fits one; otherwise the two arrays of 16
// bytes an entry: frames of more than compactMapSideLimit pixels a side, and maps with
// weights outside 0 ... 16 (only offsets far outside the dialog ranges give them), for
// as long as outside entries keep such weights. The form is invisible: both hold the
// same entries, a computation leaves the entries it would leave in the 16-byte arrays,
// and a frame remapped through either form gets the same bytes. The compact form
// halves the bytes a remap reads per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/distortion/distortion_map.h"
#include "framework/frame_format.h"
#include "framework/numerics.h"
#include "framework/worker_pool.h"

namespace optifix {

// A map computed line by line through virtual calls, for maps other than the two of
// distortion_map.h: fill writes the entries of `rows` with the bits a whole-map fill
// gives them (const, allocating nothing, callable on several threads at once); the
// compact fill answers whether every entry fitted.
class LineMap {
public:
    virtual void fill(RemapSource* sourceMap, RemapWeights* weightMap, RowRange rows) const = 0;
    virtual bool fill(CompactRemapEntry* map, RowRange rows) const = 0;
    // Whether the compact fill fits every entry of any lines: a frame remapped as such a
    // map is computed then needs no room held for the 16-byte form.
    virtual bool fitsCompact() const { return false; }

protected:
    ~LineMap() = default;
};

class ResamplingMap {
public:
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool isCompact() const { return compact_; }

    // width x height entries; the entries that existed keep their contents, new ones are
    // zero. Throws std::bad_alloc or std::length_error and leaves the map as it was when
    // the memory cannot be had.
    void resize(int32_t width, int32_t height);

    // The map computed by `map` (an ArctanMap or a CubicMap of the map's size), in slices
    // on the worker pool. Throws std::bad_alloc before the first entry is written when
    // the slices' working space cannot be had, and when the memory for a change of form
    // cannot: the map then needs computing again.
    template <class Map>
    void compute(const Map& map)
    {
        run(map, nullptr);
    }

    // The same, remapping `src` into `dst` (frames of the map's size, tagged with a
    // format remapFrame takes) as it goes, part by part, so that the kernel reads each
    // part's entries while they are still in the core's cache. What allocates comes
    // before the first line of `dst` is written, so a throw leaves `dst` as it was.
    template <class Map>
    void computeAndRemap(const Map& map, const ImageDesc& dst, const ImageDesc& src, uint32_t cpuFeatures)
    {
        const Frames frames{&dst, &src, cpuFeatures};
        run(map, &frames);
    }

    // Wakes the worker pool's sleeping threads for a computation of this map (remapping
    // a frame as it goes where `remapping`) that is to follow: they then wake during
    // the serial work before it (the map object's constructor, say).
    void expectComputation(bool remapping) const;

    // compute with the map of distortion_map.h for these parameters.
    template <class Math = BuildMath>
    void computeArctan(float s, float xOffset, float yOffset)
    {
        compute(ArctanMap<Math>(width_, height_, s, xOffset, yOffset));
    }
    template <class Math = BuildMath>
    void computeCubic(float a, float xOffset, float yOffset)
    {
        compute(CubicMap<Math>(width_, height_, a, xOffset, yOffset));
    }

    // `dst` from `src` through the map, whose size the frames have, with the kernel of
    // the frames' tag and the feature mask (remapFrame), in slices on the worker pool.
    void remap(const ImageDesc& dst, const ImageDesc& src, uint32_t cpuFeatures) const;

    // Entry e as the 16-byte arrays hold it.
    RemapSource source(size_t e) const;
    RemapWeights weights(size_t e) const;

private:
    struct Frames {
        const ImageDesc* dst;
        const ImageDesc* src;
        uint32_t cpuFeatures;
    };

    size_t entries() const { return size_t(width_) * size_t(height_); }
    bool fitsCompactSize() const { return width_ <= compactMapSideLimit && height_ <= compactMapSideLimit; }

    // A computation, remapping `frames` where given: into the compact entries while the
    // map is compact; when an entry does not fit, the map takes the 16-byte form (the
    // outside entries kept their weights, the others are written again) and is computed
    // into that. A computation into the 16-byte form returns to the compact one where
    // everything fits.
    template <class Map>
    void run(const Map& map, const Frames* frames);

    // The lines `rows` of the frames through the map.
    void remapRows(const Frames& frames, RowRange rows) const;
    // The 16-byte form of the compact entries, in place of them; it cannot fail after
    // reserveWideForm.
    void widen();
    // The memory of the 16-byte arrays for the compact map's entries, reserved; false
    // (and none) when it cannot be had. releaseWideForm gives it back.
    bool reserveWideForm();
    void releaseWideForm();
    // Entries of `rows` in `compact`; false if one of them does not fit.
    bool compactRows(CompactRemapEntry* compact, RowRange rows) const;
    // `compact`, which holds every entry, in place of the 16-byte arrays.
    void adoptCompact(std::vector<CompactRemapEntry>& compact);

    int32_t width_ = 0;
    int32_t height_ = 0;
    bool compact_ = true;
    std::vector<CompactRemapEntry> entries_;  // the compact form
    std::vector<RemapSource> sources_;        // the 16-byte form
    std::vector<RemapWeights> weights_;
    // The arctangent map's slices' working space, kept between computations.
    std::unique_ptr<SliceScratch<ArctanMapScratch>> sliceScratch_;
};

extern template void ResamplingMap::run(const ArctanMap<SinglePrecisionMath>&, const Frames*);
extern template void ResamplingMap::run(const ArctanMap<DoublePrecisionMath>&, const Frames*);
extern template void ResamplingMap::run(const CubicMap<SinglePrecisionMath>&, const Frames*);
extern template void ResamplingMap::run(const CubicMap<DoublePrecisionMath>&, const Frames*);
extern template void ResamplingMap::run(const LineMap&, const Frames*);

}  // namespace optifix
