// processFrame of the three filters over short streams of frames of any geometry (-5 ... 300
// a side, very wide, very tall, huge), accepted and foreign subtypes, stated buffer
// sizes smaller than, equal to and larger than the frame or 0, no memory, the source
// equal to the destination, with parameter writes from the input between frames. Every
// buffer is allocated at exactly its stated size (the frame's size where it states 0),
// so that any access beyond it is caught. What each frame must get:
// - either buffer without memory: S_FALSE, nothing written;
// - a frame the filter corrects (accepted subtype, large enough, sizes that hold it,
//   enabled, the distortion filter's Strength not 0): S_OK and exactly the frame a new filter given the same
//   parameter writes makes of it; every byte of the frame written (but the fourth byte
//   of an RGB32 pixel, which the plain kernels leave) and nothing after it; the source
//   untouched;
// - any other frame: S_OK and a copy of as many bytes as the destination states and the
//   source holds, and nothing else written.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "fuzz/host_session.h"
#include "fuzz/targets.h"

namespace fuzzhost {

namespace {

// Frames the host allocates; a larger one is described with a smaller stated size.
constexpr int64_t maximumBytes = 1 << 18;
constexpr uint8_t firstPattern = 0xA5, secondPattern = 0x5A;

struct Subtype {
    GUID guid;
    int bytesPerPixel;  // the host's
    bool accepted;      // a format the filters correct
};

const GUID guidY8 = {0x20203859, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID guidRgb565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

Subtype pickSubtype(FuzzInput& input)
{
    switch (input.byte() % 16) {
    case 0: case 1: case 2: return {hostSubtypeY800, 1, true};
    case 3: case 4: case 5: return {hostSubtypeY16, 2, true};
    case 6: case 7: case 8: return {hostSubtypeRgb24, 3, true};
    case 9: case 10: case 11: return {hostSubtypeRgb32, 4, true};
    case 12: return {guidY8, 1, true};
    case 13: return {hostSubtypeUyvy, 2, false};
    case 14: return {guidRgb565, 2, false};
    default: {
        Subtype other{{}, 0, false};  // the host knows no bits per pixel for it
        if (input.byte() & 1) other.guid.Data1 = input.raw<uint32_t>();  // else GUID_NULL
        return other;
    }
    }
}

int32_t pickSide(FuzzInput& input, uint8_t mode, bool longSide)
{
    static const int32_t huge[] = {2147483647, -2147483647 - 1, 46341, 46340, 65536, 32768, 1 << 20, 0, 1, 3, 4, -5};
    switch (mode) {
    case 5: return longSide ? 1000 + int32_t(input.raw<uint32_t>() % 64536) : int32_t(input.byte() % 7) - 1;
    case 6: return longSide ? int32_t(input.byte() % 7) - 1 : 1000 + int32_t(input.raw<uint32_t>() % 64536);
    case 7: return input.byte() < 200 ? input.oneOf(huge) : input.raw<int32_t>();
    default: return int32_t(input.raw<uint16_t>() % 306) - 5;
    }
}

// A buffer's stated size and how many bytes the host holds behind it.
struct Buffer {
    uintptr_t stated = 0;
    size_t allocated = 0;
};

Buffer pickBuffer(FuzzInput& input, int64_t frameBytes, bool sizeFits)
{
    int64_t stated;
    switch (input.byte() % 8) {
    case 6: stated = 0; break;
    case 7: stated = input.raw<uint16_t>(); break;
    default:
        if (frameBytes > maximumBytes) {
            stated = 1 + input.raw<uint16_t>() % (maximumBytes / 2);  // no frame of that size here
            break;
        }
        switch (input.byte() % 4) {
        case 0: stated = std::max<int64_t>(1, frameBytes - 1 - input.byte() % 64); break;
        case 1: stated = std::max<int64_t>(0, frameBytes) + 1 + input.byte() % 64; break;
        default: stated = std::max<int64_t>(0, frameBytes); break;
        }
    }
    if (stated == 0) {
        // "Any": the host's memory holds the frame, which the plug-in must refuse when
        // it is beyond 32 bits; here only small frames are allocated so.
        if (frameBytes <= maximumBytes) return {0, size_t(std::max<int64_t>(0, frameBytes))};
        if (!sizeFits) return {0, 0};
        stated = 1 + input.raw<uint16_t>();
    }
    return {uintptr_t(stated), size_t(stated)};
}

// The parameter writes a filter received, so that a new one can be given the same.
struct Write {
    size_t index;
    VARIANT value;
};

VARIANT pickValue(FuzzInput& input, int32_t type)
{
    VARIANT v;
    std::memset(&v, 0, sizeof v);
    if (type == 1) {
        v.vt = VT_BOOL;
        v.boolVal = input.byte() % 4 ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (type == 0) {
        static const int32_t strengths[] = {0, 1, -1, 5, 40, -30, -64, 128, 129, 500, -500, 2147483647, -2147483647 - 1, 64};
        v.vt = VT_I4;
        v.lVal = input.byte() < 224 ? input.oneOf(strengths) : input.raw<int32_t>();
    } else {
        static const float reals[] = {0.0f, 0.1f,  -0.2f, 0.5f, -0.5f,    0.25f,     3.0f, -4.0f, 1e30f, -1e30f,
                                      INFINITY, -INFINITY, NAN, 0.9f, 0.05f, 1.2f, 2.0f, 0.53f, 0.72f, 0.09f};
        v.vt = VT_R4;
        v.fltVal = input.byte() < 224 ? input.oneOf(reals) : input.raw<float>();
    }
    return v;
}

// A filter object with its writes, and the frame it processes.
struct Stream {
    HostFilter filter;
    std::vector<Write> writes;
    explicit Stream(FilterKind kind) : filter(kind) {}
};

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

bool corrects(const Stream& stream, const Subtype& subtype, int32_t width, int32_t height, int64_t frameBytes,
              const Buffer& src, const Buffer& dst)
{
    const std::vector<Value> values = stream.filter.readAll();
    const bool distortion = stream.filter.kind() == FilterKind::Distortion;
    const bool enabled = values[0].flag && (!distortion || values[1].number != 0);
    // Both remapping filters leave frames below the kernels' 4 x 4 to a copy.
    const int32_t minimumSide = stream.filter.kind() == FilterKind::Vignetting ? 1 : 4;
    const bool sizeFits = width >= minimumSide && height >= minimumSide && int64_t(width) * height <= INT32_MAX &&
                          frameBytes <= INT32_MAX;
    const auto holds = [frameBytes](const Buffer& b) { return b.stated == 0 || int64_t(b.stated) >= frameBytes; };
    return enabled && subtype.accepted && sizeFits && holds(src) && holds(dst);
}

HRESULT process(void* filter, HostFrameBuffer& src, HostFrameBuffer& dst, bool throughProcessFrame)
{
    if (throughProcessFrame) return hostProcessFrame(filter, &src, &dst) ? S_OK : S_FALSE;
    return hostProcess(filter, &src, &dst);
}

void runFrame(FuzzInput& input, Stream& stream)
{
    const Subtype subtype = pickSubtype(input);
    const uint8_t mode = input.byte() % 8;
    const int32_t width = pickSide(input, mode, true);
    const int32_t height = pickSide(input, mode, false);
    const int64_t pixels = int64_t(std::max(width, 0)) * std::max(height, 0);
    // Saturated: beyond 2^62 only for sides of 2^31 - 1, which the plug-in refuses.
    const int64_t frameBytes =
        subtype.bytesPerPixel == 0 ? 0 : pixels > (int64_t(1) << 60) ? INT64_MAX : pixels * subtype.bytesPerPixel;
    const bool sizeFits = pixels <= INT32_MAX && frameBytes <= INT32_MAX;
    const uint8_t layout = input.byte();
    const bool sameBuffer = layout % 8 == 0;
    const bool srcMemory = layout % 16 != 1, dstMemory = layout % 16 != 2;
    const bool guardBefore = layout & 16, throughProcessFrame = layout & 32;
    Buffer srcBuffer = pickBuffer(input, frameBytes, sizeFits);
    const Buffer dstBuffer = pickBuffer(input, frameBytes, sizeFits);
    if (sameBuffer) srcBuffer = dstBuffer;
    // A source of "any" size beyond 32 bits holds its frame; of it the plug-in may read
    // only what a copy takes.
    const int64_t sourceHolds = srcBuffer.stated ? int64_t(srcBuffer.stated) : std::max<int64_t>(0, frameBytes);
    if (srcBuffer.stated == 0) srcBuffer.allocated = size_t(std::min<int64_t>(sourceHolds, dstBuffer.allocated));
    uint32_t seed = input.raw<uint32_t>() | 1;

    HostMemory srcMemoryBlock(srcBuffer.allocated, guardBefore);
    HostMemory dstMemoryBlock(dstBuffer.allocated, !guardBefore);
    uint8_t* source = sameBuffer ? dstMemoryBlock.data() : srcMemoryBlock.data();
    uint8_t* destination = dstMemoryBlock.data();
    for (size_t i = 0; i < srcBuffer.allocated; ++i) source[i] = uint8_t(nextRandom(seed));
    if (!sameBuffer) std::memset(destination, firstPattern, dstBuffer.allocated);
    const std::vector<uint8_t> sourceBefore(source, source + srcBuffer.allocated);

    const HostFrameType srcType = {subtype.guid, width, height, srcBuffer.stated};
    const HostFrameType dstType = {subtype.guid, width, height, dstBuffer.stated};
    HostFrameBuffer src, dst;
    hostFrameBufferInit(&src, &srcType, srcMemory ? source : nullptr);
    hostFrameBufferInit(&dst, &dstType, dstMemory ? destination : nullptr);
    const bool corrected = corrects(stream, subtype, width, height, frameBytes, srcBuffer, dstBuffer);

    char what[200];
    std::snprintf(what, sizeof what, "%s filter, %dx%d, %d bytes per pixel%s, stated %zu/%zu, held %zu/%zu%s%s%s",
                  optifix::host::filterId(stream.filter.kind()), int(width),
                  int(height), subtype.bytesPerPixel, subtype.accepted ? "" : " (foreign)", size_t(srcBuffer.stated),
                  size_t(dstBuffer.stated), srcBuffer.allocated, dstBuffer.allocated, sameBuffer ? ", one buffer" : "",
                  srcMemory ? "" : ", no source memory", dstMemory ? "" : ", no destination memory");
    if (std::getenv("OPTIFIX_FUZZ_TRACE")) std::fprintf(stderr, "frame: %s\n", what);
    const HRESULT result = process(stream.filter.object(), src, dst, throughProcessFrame);
    const std::vector<uint8_t> after(destination, destination + dstBuffer.allocated);
    if (!sameBuffer) {
        FUZZ_CHECK(std::equal(sourceBefore.begin(), sourceBefore.end(), source), "%s: the source was written", what);
    }

    if (!srcMemory || !dstMemory) {
        FUZZ_CHECK(result == S_FALSE, "%s without memory: 0x%08x", what, unsigned(result));
        if (dstMemory && !sameBuffer) {
            FUZZ_CHECK(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == firstPattern; }),
                       "%s without source memory: the destination was written", what);
        }
        return;
    }
    FUZZ_CHECK(result == S_OK, "%s: 0x%08x", what, unsigned(result));
    if (sameBuffer) {
        if (!corrected) FUZZ_CHECK(std::equal(after.begin(), after.end(), sourceBefore.begin()), "%s: changed", what);
        return;
    }

    if (!corrected) {
        const size_t copied = size_t(std::min<int64_t>(int64_t(dstBuffer.stated), sourceHolds));
        FUZZ_CHECK(std::equal(after.begin(), after.begin() + copied, sourceBefore.begin()), "%s: not a copy", what);
        FUZZ_CHECK(std::all_of(after.begin() + copied, after.end(), [](uint8_t b) { return b == firstPattern; }),
                   "%s: bytes written after the %zu copied", what, copied);
        return;
    }

    const size_t bytes = size_t(frameBytes);
    FUZZ_CHECK(std::all_of(after.begin() + bytes, after.end(), [](uint8_t b) { return b == firstPattern; }),
               "%s: bytes written after the frame", what);

    // The same frame again over another pattern: what both runs left is what no kernel wrote.
    std::memset(destination, secondPattern, dstBuffer.allocated);
    FUZZ_CHECK(process(stream.filter.object(), src, dst, throughProcessFrame) == S_OK, "%s: the second run failed", what);
    const bool rgb32 = subtype.bytesPerPixel == 4;
    for (size_t i = 0; i < bytes; ++i) {
        const bool unwritten = after[i] == firstPattern && destination[i] == secondPattern;
        FUZZ_CHECK(!unwritten || (rgb32 && i % 4 == 3), "%s: byte %zu of the frame was not written", what, i);
        FUZZ_CHECK(unwritten || after[i] == destination[i], "%s: byte %zu differs between two runs", what, i);
    }

    // A new filter given the same writes makes the same frame of it; for the distortion
    // filter but at its map's outside entries, whose weights are those an earlier map
    // left there (a new map's are 0). Those pixels are 0 in the new filter's frame both
    // of the source and of its complement, which no other pixel can be: its four
    // weights add up to 256.
    Stream reference(stream.filter.kind());
    for (const Write& write : stream.writes) reference.filter.write(write.index, write.value);
    const auto referenceFrame = [&](bool complement) {
        HostMemory referenceSource(bytes), referenceDestination(bytes);
        for (size_t i = 0; i < bytes; ++i) referenceSource.data()[i] = complement ? uint8_t(~sourceBefore[i]) : sourceBefore[i];
        std::memset(referenceDestination.data(), firstPattern, bytes);
        const HostFrameType exact = {subtype.guid, width, height, bytes};
        HostFrameBuffer referenceSrc, referenceDst;
        hostFrameBufferInit(&referenceSrc, &exact, referenceSource.data());
        hostFrameBufferInit(&referenceDst, &exact, referenceDestination.data());
        FUZZ_CHECK(hostProcess(reference.filter.object(), &referenceSrc, &referenceDst) == S_OK,
                   "%s: reference failed", what);
        return std::vector<uint8_t>(referenceDestination.data(), referenceDestination.data() + bytes);
    };
    const std::vector<uint8_t> expected = referenceFrame(false);
    std::vector<uint8_t> ofComplement;
    if (stream.filter.kind() == FilterKind::Distortion) ofComplement = referenceFrame(true);
    const size_t pixelBytes = size_t(subtype.bytesPerPixel);
    const size_t colourBytes = std::min<size_t>(pixelBytes, 3);  // not RGB32's fourth byte
    for (size_t pixel = 0; pixel < bytes; pixel += pixelBytes) {
        bool outside = !ofComplement.empty();
        for (size_t k = 0; k < colourBytes && outside; ++k) {
            outside = expected[pixel + k] == 0 && ofComplement[pixel + k] == 0;
        }
        if (outside) continue;
        for (size_t i = pixel; i < pixel + pixelBytes; ++i) {
            FUZZ_CHECK(after[i] == expected[i], "%s: byte %zu is %d, a new filter makes %d", what, i, int(after[i]),
                       int(expected[i]));
        }
    }
}

void runWrite(FuzzInput& input, Stream& stream)
{
    const size_t index = input.byte() % stream.filter.parameters().size();
    const VARIANT value = pickValue(input, stream.filter.parameters()[index].type);
    const int result = stream.filter.write(index, value);
    if (std::getenv("OPTIFIX_FUZZ_TRACE")) {
        std::fprintf(stderr, "write %s = vt %d %d %.9g: %d\n", printable(stream.filter.parameters()[index].name).c_str(),
                     int(value.vt), int(value.lVal), double(value.fltVal), result);
    }
    stream.writes.push_back(Write{index, value});
    stream.filter.checkAtRest();
}

}  // namespace

void runFrames(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    Stream distortion(FilterKind::Distortion), vignetting(FilterKind::Vignetting), profile(FilterKind::Profile);
    for (int step = 0; step < 24 && !input.empty(); ++step) {
        const uint8_t operation = input.byte();
        Stream& stream = operation & 1 ? vignetting : operation & 4 ? profile : distortion;
        if (operation & 2) runWrite(input, stream);
        else runFrame(input, stream);
    }
}

}  // namespace fuzzhost
