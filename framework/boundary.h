// The guard every table slot the host calls goes through. The host is built with
// another compiler and runtime: an exception of ours cannot be caught there and would
// end the host's process (a 32-bit host cannot even unwind through its own frames). So
// a slot catches everything at its entry and answers with its interface's own code.
// Inside the plug-in failures travel as exceptions to the slot the host called, which
// answers once for the whole call.
#pragma once

#include <type_traits>

#include "framework/host_names.h"

namespace optifix {

// What went wrong, as far as an answer can tell it.
enum class Failure {
    OutOfMemory,  // std::bad_alloc, std::length_error, a _com_error carrying E_OUTOFMEMORY
    BadVariant,   // any other _com_error: a VARIANT or BSTR that cannot be copied, cleared or converted
    Other,
};

// The failure of the exception being handled; call only inside a catch block.
Failure currentFailure() noexcept;

// Answers by slot kind.
HRESULT hresultFor(Failure failure) noexcept;         // E_OUTOFMEMORY or E_FAIL
int parameterResultFor(Failure failure) noexcept;     // PARAM_NO_MEMORY or PARAM_BAD_TYPE

// Runs a slot's body; if it throws, answers `onFailure(failure)` instead, or does
// nothing for a slot without a result.
template <class Body, class OnFailure>
auto guardedSlot(Body&& body, OnFailure&& onFailure) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        if constexpr (std::is_void_v<decltype(body())>) {
            (void)onFailure;
            return;
        } else {
            return onFailure(currentFailure());
        }
    }
}

// The slot kinds of the host's tables.
template <class Body>
HRESULT hresultSlot(Body&& body) noexcept
{
    return guardedSlot(body, hresultFor);
}

template <class Body>
int parameterSlot(Body&& body) noexcept
{
    return guardedSlot(body, parameterResultFor);
}

template <class Body>
auto answerSlot(Body&& body, decltype(body()) failed) noexcept
{
    return guardedSlot(body, [failed](Failure) { return failed; });
}

template <class Body>
void voidSlot(Body&& body) noexcept
{
    guardedSlot(body, [](Failure) {});
}

}  // namespace optifix
