// A filter's parameters as one table: a row per parameter names it, binds it to a field
// of the filter and says what a write does (store as given or clamp, keep a sum with
// another field, raise a stale flag, refuse a value that is not a number). The registry
// of FrameFilterImpl<T> reads and writes the parameters only through these rows.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "framework/host_names.h"

namespace optifix {

// Whether two values stand for the same one to a writer, e.g. the floats a state text
// writes as the same line.
using AlikeValues = bool (*)(float a, float b);

// A registered name: fixed UTF-8 text, or the text of a string resource in the
// user-interface language at the filter object's construction (`text` then stands in
// when the string cannot be loaded).
struct ParameterName {
    const char* text;
    UINT stringId;
};

// One row: a parameter of kind U (bool, 32-bit integer or float) held in the atomic
// field `field` of filter T. Fields are atomic because parameter writes come from other
// threads while frames are processed.
template <class T, class U>
struct Parameter {
    static_assert(std::is_same_v<U, bool> || std::is_same_v<U, int32_t> || std::is_same_v<U, float>,
                  "parameters are bool, 32-bit integer or float");

    constexpr Parameter(ParameterName name, std::atomic<U> T::*field) : name(name), field(field) {}

    // Writes are clamped to members of T, read at the time of the write: the upper
    // limit first, then the lower one.
    constexpr Parameter clampedTo(const U T::*lower, const U T::*upper) const
    {
        Parameter row = *this;
        row.lowerLimit = lower;
        row.upperLimit = upper;
        return row;
    }
    // The field holds 1 - value: a read answers 1 - field, a write stores 1 - value
    // (before clamping).
    constexpr Parameter storedAsComplement() const
    {
        Parameter row = *this;
        row.complement = true;
        return row;
    }
    // After a write, if other + this exceeds `maximum`, other := max(0, maximum - this).
    constexpr Parameter keepsSumWith(std::atomic<U> T::*other, U maximum) const
    {
        Parameter row = *this;
        row.partner = other;
        row.maximumSum = maximum;
        return row;
    }
    // Every write raises `flag`, also one that changes nothing.
    constexpr Parameter marksStale(std::atomic<bool> T::*flag) const
    {
        Parameter row = *this;
        row.staleFlag = flag;
        return row;
    }
    // A value that is not a number is refused with PARAM_BAD_TYPE and changes nothing.
    constexpr Parameter refusesNaN() const
    {
        Parameter row = *this;
        row.nanRefused = true;
        return row;
    }

    U read(const T& filter) const
    {
        const U stored = (filter.*field).load();
        if constexpr (std::is_floating_point_v<U>) {
            if (complement) return U(1) - stored;
        }
        return stored;
    }

    // `alike`, when given, says which other values the written one stands for (it was
    // read from a state text): see storeReadingsKeepingTheSum.
    int write(T& filter, U value, AlikeValues alike = nullptr) const
    {
        if constexpr (std::is_floating_point_v<U>) {
            if (nanRefused && std::isnan(value)) return PARAM_BAD_TYPE;
            if (complement) value = U(1) - value;
        }
        if constexpr (!std::is_same_v<U, bool>) {
            if (lowerLimit && upperLimit) value = std::max(filter.*lowerLimit, std::min(filter.*upperLimit, value));
        }
        if constexpr (std::is_same_v<U, float>) {
            if (alike && partner && !complement && storeReadingsKeepingTheSum(filter, value, alike)) {
                if (staleFlag) (filter.*staleFlag).store(true);
                return PARAM_OK;
            }
        }
        (filter.*field).store(value);
        if constexpr (!std::is_same_v<U, bool>) {
            if (partner && (filter.*partner).load() + value > maximumSum) {
                (filter.*partner).store(std::max(U(0), U(maximumSum - value)));
            }
        }
        if (staleFlag) (filter.*staleFlag).store(true);
        return PARAM_OK;
    }

    // A value read back from a saved text is a rounding of what was saved, and near the
    // limit the two rounded values can add up to more than the saved pair did (which
    // the coupling may have left one unit above the limit). Lowering the partner then
    // changes what it saves as, and a host restoring and saving at every start would
    // see it drift. So when the coupling would change the partner's line, both take
    // the highest of their readings (the values alike to them, from the one as read
    // down) that keep the sum where the coupling itself may leave it. Answers whether
    // it stored them; a pair clear of the limit has no such readings.
    bool storeReadingsKeepingTheSum(T& filter, U value, AlikeValues alike) const
    {
        const U other = (filter.*partner).load();
        if (!(other + value > maximumSum)) return false;
        if (alike(std::max(U(0), U(maximumSum - value)), other)) return false;
        const U bound = std::nextafter(maximumSum, U(INFINITY));
        const U lowestValue = lowestReading(value, lowerLimit ? filter.*lowerLimit : U(0), alike);
        const U lowestOther = lowestReading(other, U(0), alike);
        if (!(lowestOther + lowestValue <= bound)) return false;
        const U keptOther = highestReadingWithin(other, lowestOther, lowestValue, bound);
        (filter.*field).store(highestReadingWithin(value, lowestValue, keptOther, bound));
        (filter.*partner).store(keptOther);
        return true;
    }

    // The lowest value alike to `value`, not below `floor`; the values alike to one form
    // a run of neighbouring floats.
    static U lowestReading(U value, U floor, AlikeValues alike)
    {
        U lowest = value;
        for (U next = std::nextafter(value, U(-INFINITY)); next >= floor && alike(next, value);
             next = std::nextafter(next, U(-INFINITY)))
            lowest = next;
        return lowest;
    }

    // From `value` down to `lowest`, the first whose sum with `other` is within `bound`.
    static U highestReadingWithin(U value, U lowest, U other, U bound)
    {
        while (value > lowest && !(other + value <= bound)) value = std::nextafter(value, U(-INFINITY));
        return value;
    }

    ParameterName name;
    std::atomic<U> T::*field;
    const U T::*lowerLimit = nullptr;
    const U T::*upperLimit = nullptr;
    bool complement = false;
    std::atomic<U> T::*partner = nullptr;
    U maximumSum{};
    std::atomic<bool> T::*staleFlag = nullptr;
    bool nanRefused = false;
};

// A row of any kind.
template <class T>
using ParameterRow = std::variant<Parameter<T, bool>, Parameter<T, int32_t>, Parameter<T, float>>;

// A row under a fixed name.
template <class T, class U>
constexpr Parameter<T, U> parameter(const char* name, std::atomic<U> T::*field)
{
    return Parameter<T, U>(ParameterName{name, 0}, field);
}

// A row under the text of string resource `stringId`; `fallback` when it cannot be
// loaded.
template <class T, class U>
constexpr Parameter<T, U> parameter(UINT stringId, const char* fallback, std::atomic<U> T::*field)
{
    return Parameter<T, U>(ParameterName{fallback, stringId}, field);
}

// A filter's rows in registration order, which is also the order of enumeration and of
// the state text. A filter class returns one from its static parameterTable().
template <class T>
struct ParameterTable {
    const ParameterRow<T>* rows;
    size_t size;

    template <size_t N>
    constexpr ParameterTable(const ParameterRow<T> (&table)[N]) : rows(table), size(N)
    {
    }
    constexpr const ParameterRow<T>* begin() const { return rows; }
    constexpr const ParameterRow<T>* end() const { return rows + size; }
};

}  // namespace optifix
