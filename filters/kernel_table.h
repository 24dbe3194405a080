// The shape the three kernel families share (remap, compact remap, gain): one row per
// pixel format, holding the format's kernel in every form it has (plain first, then in
// ascending instruction-set order). Dispatch, tests and benchmarks all walk these rows,
// so a new form is one more entry in its format's list and nothing else. The side
// passes (the map stores, the gain map's rows, the double arctangent) list their forms
// the same way and are chosen with formFor from the feature mask their caller passes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace optifix {

// A format's forms. Each form carries at least `isa` (its name in tests and
// benchmarks), `feature` (the CpuFeature bits the processor needs, 0 for the plain
// form) and `kernel`; the family adds what its contract says about the form.
template <class Form>
class FormList {
public:
    template <size_t count>
    constexpr FormList(const Form (&forms)[count]) : first_(forms), count_(count)
    {
    }
    constexpr const Form* begin() const { return first_; }
    constexpr const Form* end() const { return first_ + count_; }
    constexpr const Form& plain() const { return first_[0]; }
    constexpr const Form& operator[](size_t index) const { return first_[index]; }
    constexpr size_t size() const { return count_; }

private:
    const Form* first_;
    size_t count_;
};

template <class FormType>
struct KernelFormat {
    using Form = FormType;
    const char* name;  // "Y800", "Y16", "RGB24", "RGB32"
    uint32_t fourcc;   // the tag an ImageDesc carries
    int32_t bytesPerPixel;
    FormList<Form> forms;
};

// Whether a processor with the CpuFeatures mask `cpuFeatures` can run `form`.
template <class Form>
constexpr bool runsOn(const Form& form, uint32_t cpuFeatures)
{
    return (cpuFeatures & form.feature) == form.feature;
}

// The last form the processor can run: the forms ascend, so that is the fastest.
template <class Form>
const Form& formFor(const FormList<Form>& forms, uint32_t cpuFeatures)
{
    const Form* chosen = &forms.plain();
    for (const Form& form : forms) {
        if (runsOn(form, cpuFeatures)) chosen = &form;
    }
    return *chosen;
}

// The row of `fourcc`, or null.
template <class Format, size_t count>
const Format* formatOf(const Format (&table)[count], uint32_t fourcc)
{
    for (const Format& format : table) {
        if (format.fourcc == fourcc) return &format;
    }
    return nullptr;
}

}  // namespace optifix
