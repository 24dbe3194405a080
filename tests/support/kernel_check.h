// A small harness for the kernel tables (filters/kernel_table.h), on the model of
// checkasm: one test instance per form of every format, so that a new form is tested by
// being added to its row; random inputs from the printed seed; frames in buffers that
// end (or start) at an inaccessible page; the first wrong byte named by row, pixel and
// byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "filters/kernel_table.h"
#include "framework/cpu_features.h"
#include "framework/frame_format.h"
#include "support/guarded_buffer.h"
#include "support/processor.h"

namespace kernel_check {

// The processor's own features (support/processor.h): under an emulated processor a
// form it lacks never runs.
using ::processorFeatures;

// One form of one format: the parameter of every per-form test.
template <class Format>
struct FormEntry {
    using Form = typename Format::Form;
    const Format* format;
    const Form* form;

    const Form& plain() const { return format->forms.plain(); }
    bool isPlain() const { return form == &plain(); }
    std::string name() const { return std::string(format->name) + "_" + form->isa; }
};

template <class Format>
void PrintTo(const FormEntry<Format>& entry, std::ostream* out)
{
    *out << entry.name();
}

template <class Format, size_t count>
std::vector<FormEntry<Format>> everyForm(const Format (&table)[count])
{
    std::vector<FormEntry<Format>> entries;
    for (const Format& format : table) {
        for (const auto& form : format.forms) entries.push_back({&format, &form});
    }
    return entries;
}

// What dispatch relies on in every row: the tag's own bytes per pixel, a plain form that
// runs on every processor, and forms in ascending instruction-set order (so that the
// last one a processor runs is the fastest), each with a name.
template <class Format, size_t count>
void expectWellFormed(const Format (&table)[count])
{
    for (const Format& format : table) {
        EXPECT_EQ(format.bytesPerPixel, optifix::bytesPerPixelOf(format.fourcc)) << format.name;
        ASSERT_GE(format.forms.size(), 1u) << format.name;
        EXPECT_EQ(format.forms.plain().feature, 0u) << format.name;
        const auto* previous = &format.forms.plain();
        for (const auto& form : format.forms) {
            EXPECT_NE(form.kernel, nullptr) << format.name << " " << form.isa;
            if (&form == previous) continue;
            EXPECT_GT(form.feature, previous->feature) << format.name << " " << form.isa;
            previous = &form;
        }
    }
}

// Test names such as RGB24_ssse3.
struct FormName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const
    {
        return info.param.name();
    }
};

// The fixture of the per-form tests: each instance is skipped where the processor
// itself lacks what its form needs.
template <class Format>
class FormTest : public testing::TestWithParam<FormEntry<Format>> {
protected:
    using Form = typename Format::Form;
    void SetUp() override
    {
        if (!optifix::runsOn(form(), processorFeatures())) {
            GTEST_SKIP() << "the processor lacks what the " << form().isa << " form needs";
        }
    }
    const Format& format() const { return *this->GetParam().format; }
    const Form& form() const { return *this->GetParam().form; }
    const Form& plain() const { return this->GetParam().plain(); }
    bool isPlain() const { return this->GetParam().isPlain(); }
};

// Every width from `minimum` up to 40, which passes every tail of 4-, 8- and 16-pixel
// steps at least twice, then longer rows around a 64-pixel step and two long odd ones.
inline std::vector<int32_t> widthsFrom(int32_t minimum)
{
    std::vector<int32_t> widths;
    for (int32_t w = minimum; w <= 40; ++w) widths.push_back(w);
    for (int32_t w : {63, 64, 65, 641, 1283}) widths.push_back(w);
    return widths;
}

const GuardedBuffer::Guard bothGuards[] = {GuardedBuffer::Guard::After, GuardedBuffer::Guard::Before};

// Bytes of a frame whose rows are `stride` apart: the last row ends at its last pixel.
inline size_t frameBytes(int32_t width, int32_t height, int32_t stride, int32_t bytesPerPixel)
{
    if (width <= 0 || height <= 0) return 0;
    return size_t(height - 1) * size_t(stride) + size_t(width) * size_t(bytesPerPixel);
}

// A frame in a guarded buffer: a read or write past its last byte (guard after) or
// before its first (guard before) faults, and one past the other end lands in slack
// that intact() checks.
class GuardedFrame {
public:
    GuardedFrame(uint32_t fourcc, int32_t width, int32_t height, int32_t stride, int32_t bytesPerPixel,
                 GuardedBuffer::Guard guard)
        : fourcc_(fourcc), width_(width), height_(height), stride_(stride), bytesPerPixel_(bytesPerPixel),
          buffer_(frameBytes(width, height, stride, bytesPerPixel), guard)
    {
    }

    uint8_t* data() const { return buffer_.data(); }
    size_t size() const { return buffer_.size(); }
    bool intact() const { return buffer_.intact(); }
    optifix::ImageDesc desc() const { return {fourcc_, width_, height_, stride_, buffer_.data()}; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size()); }
    void assign(const std::vector<uint8_t>& bytes) const { std::copy(bytes.begin(), bytes.end(), data()); }
    void randomise(std::mt19937& random) const
    {
        for (size_t i = 0; i < size(); ++i) data()[i] = static_cast<uint8_t>(random());
    }

    // "" when `got` equals `want`; else where they first differ and how.
    std::string difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) const
    {
        for (size_t i = 0; i < want.size(); ++i) {
            if (got[i] == want[i]) continue;
            const size_t row = i / size_t(stride_), column = i % size_t(stride_);
            std::string where = "row " + std::to_string(row);
            if (column < size_t(width_) * size_t(bytesPerPixel_)) {
                where += ", pixel " + std::to_string(column / size_t(bytesPerPixel_)) + ", byte " +
                         std::to_string(column % size_t(bytesPerPixel_));
            } else {
                where += ", padding byte " + std::to_string(column);
            }
            return std::to_string(width_) + " x " + std::to_string(height_) + " stride " + std::to_string(stride_) +
                   ", " + where + ": " + std::to_string(got[i]) + ", want " + std::to_string(want[i]);
        }
        return "";
    }

    // `base` with the pixel bytes of the rows `rows` (those the frame has) taken from
    // `from`: what a call that writes only those rows leaves.
    std::vector<uint8_t> withRows(std::vector<uint8_t> base, const std::vector<uint8_t>& from,
                                  optifix::RowRange rows) const
    {
        const optifix::RowRange inside = optifix::rowsOf(rows, height_);
        for (int32_t row = inside.begin; row < inside.end; ++row) {
            const size_t start = size_t(row) * size_t(stride_);
            const size_t end = start + size_t(width_) * size_t(bytesPerPixel_);
            std::copy(from.begin() + ptrdiff_t(start), from.begin() + ptrdiff_t(end), base.begin() + ptrdiff_t(start));
        }
        return base;
    }

    // Calls visit(offset, pixel, byte) for every byte of every pixel, row padding left out.
    template <class Visit>
    void forEachPixelByte(Visit visit) const
    {
        for (int32_t row = 0; row < height_; ++row) {
            for (int32_t pixel = 0; pixel < width_; ++pixel) {
                for (int32_t byte = 0; byte < bytesPerPixel_; ++byte) {
                    visit(size_t(row) * size_t(stride_) + size_t(pixel) * size_t(bytesPerPixel_) + size_t(byte),
                          pixel, byte);
                }
            }
        }
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t stride() const { return stride_; }
    int32_t bytesPerPixel() const { return bytesPerPixel_; }

private:
    uint32_t fourcc_;
    int32_t width_, height_, stride_, bytesPerPixel_;
    GuardedBuffer buffer_;
};

// Every slice of the rows of a frame `height` rows high, and ranges that reach outside
// it, empty and reversed ones among them.
inline std::vector<optifix::RowRange> everySliceOf(int32_t height)
{
    std::vector<optifix::RowRange> ranges = {{-3, 2},    {height - 2, height + 90}, {INT32_MIN, INT32_MAX},
                                             {3, 3},     {height, height + 2},      {height - 1, 1},
                                             {-5, -1}};
    for (int32_t begin = 0; begin < height; ++begin) {
        for (int32_t end = begin + 1; end <= height; ++end) ranges.push_back({begin, end});
    }
    return ranges;
}

inline std::string describe(optifix::RowRange rows)
{
    return "rows " + std::to_string(rows.begin) + " ... " + std::to_string(rows.end);
}

// This run's random numbers; the seed is printed once and goes into every failure.
inline std::mt19937 seededRandom()
{
    return std::mt19937(testSeed());
}

inline std::string seedNote()
{
    return "OPTIFIX_TEST_SEED=" + std::to_string(testSeed());
}

// The random-frame check of every family (remap, compact remap, gain): for each case
// (`name(case)` in the trace) and the guard page behind and in front of every buffer,
// make(case, guard) gives a run, fill(run, case) its random inputs and destination,
// want(run, case, guard, before) the bytes `form` must leave over `before`; the form
// then runs and must leave exactly those, touching nothing outside its buffers. A run
// has `dst` (a GuardedFrame), run(form) and intact().
template <class Form, class Case, class Name, class Make, class Fill, class Want>
void checkRandomFrames(const Form& form, const std::vector<Case>& cases, Name name, Make make, Fill fill, Want want)
{
    for (const Case& c : cases) {
        for (GuardedBuffer::Guard guard : bothGuards) {
            SCOPED_TRACE(name(c) + (guard == GuardedBuffer::Guard::After ? ", guard after" : ", guard before"));
            const auto run = make(c, guard);
            fill(run, c);
            const std::vector<uint8_t> before = run.dst.bytes();
            const std::vector<uint8_t> expected = want(run, c, guard, before);
            run.run(form);
            ASSERT_EQ(run.dst.difference(run.dst.bytes(), expected), "");
            ASSERT_TRUE(run.intact());
        }
    }
}

// What a form beside the plain one must leave: the plain form's bytes `byPlain`, with the
// rule's value from `rule` in every byte that only the form writes (onlyForm(pixel,
// byte)).
template <class OnlyForm>
std::vector<uint8_t> plainBytesAndRule(const GuardedFrame& dst, std::vector<uint8_t> byPlain,
                                       const std::vector<uint8_t>& rule, OnlyForm onlyForm)
{
    dst.forEachPixelByte([&](size_t at, int32_t pixel, int32_t byte) {
        if (onlyForm(pixel, byte)) byPlain[at] = rule[at];
    });
    return byPlain;
}

}  // namespace kernel_check
