// The parameter state text: three lines per parameter (name, kind keyword, value),
// UTF-8 inside, UTF-16 at the interface. Both operations work only through the
// registry's operations below, so they serve every filter class alike.
#pragma once

#include "framework/host_names.h"

namespace optifix {

// The registry operations the state text works through: those of IParameterCtrl, with
// the same arguments and results, but called inside the plug-in, so that a failure
// (an exception) travels to the saveState or loadState call and is answered there for
// the whole text.
class ParameterAccess {
public:
    virtual bool parameterInfo(uint32_t index, ParameterInfo* info) = 0;
    virtual int readParameter(const WCHAR* name, VARIANT* value) = 0;
    virtual int writeParameter(const WCHAR* name, const VARIANT* value) = 0;
    virtual int dataSize(const WCHAR* name, size_t* size) = 0;
    virtual int readData(const WCHAR* name, BYTE* buffer, size_t* size) = 0;
    virtual int writeData(const WCHAR* name, const BYTE* data, size_t size) = 0;
    // A FLOAT record's value, which stands for every float the text writes as the same
    // line (sameFloatLine). By default a VT_R4 through writeParameter; a registry may
    // let a parameter take another of those floats where the value as read would break
    // a rule the saved values kept, so that a saved text restores to itself.
    virtual int writeFloatRecord(const WCHAR* name, float value);
    // The object lock, re-entrant for the thread that holds it.
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    ~ParameterAccess() = default;
};

// Whether the state text writes both floats as the same line.
bool sameFloatLine(float a, float b);

// PARAM_OK with *text a CoTaskMemAlloc block the caller frees; PARAM_NULL_POINTER,
// PARAM_NOT_FOUND (no parameter readable, *text not written) or PARAM_NO_MEMORY
// (*text null). Holds the object lock while it reads the values.
int saveStateText(ParameterAccess& parameters, WCHAR** text);

// Applies each complete record in order through writeParameter/writeData, ignoring
// their results; PARAM_OK for every text, PARAM_NULL_POINTER for none.
int loadStateText(ParameterAccess& parameters, const WCHAR* text);

}  // namespace optifix
