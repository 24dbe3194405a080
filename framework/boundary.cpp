#include "framework/boundary.h"

#include <new>
#include <stdexcept>

namespace optifix {

Failure currentFailure() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Failure::OutOfMemory;
    } catch (const std::length_error&) {
        // A table sized beyond what the address space can hold (a 32-bit build asked
        // for a map of a huge frame) is exhausted memory too.
        return Failure::OutOfMemory;
    } catch (const _com_error& error) {
        return error.Error() == E_OUTOFMEMORY ? Failure::OutOfMemory : Failure::BadVariant;
    } catch (...) {
        return Failure::Other;
    }
}

HRESULT hresultFor(Failure failure) noexcept
{
    return failure == Failure::OutOfMemory ? E_OUTOFMEMORY : E_FAIL;
}

int parameterResultFor(Failure failure) noexcept
{
    return failure == Failure::OutOfMemory ? PARAM_NO_MEMORY : PARAM_BAD_TYPE;
}

}  // namespace optifix
