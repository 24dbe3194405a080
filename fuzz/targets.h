// The fuzz targets: each runs one input against the plug-in through its export and
// tables (host_session.h) and checks what the interface promises.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzhost {

struct Target {
    const char* name;
    void (*run)(const uint8_t* data, size_t size);
};

// loadState of any text into either filter; what it saves then loads into a new filter
// (and into the one that holds it) and saves to the same text.
void runStateText(const uint8_t* data, size_t size);
// setParameterValue and getParameterValue with any name and any VARIANT, interleaved
// with saving, loading and enumerating.
void runParameters(const uint8_t* data, size_t size);
// Short streams of frames of any geometry, subtype, stated size and memory through both
// filters, with parameters from the input.
void runFrames(const uint8_t* data, size_t size);

// The targets by name ("state_text", "parameters", "frames"); null for another name.
const Target* findTarget(const char* name);

}  // namespace fuzzhost
