// optifix --version: the tool's version, the plug-in file's and the libraries'.
#pragma once

#include <string>

namespace optifix::tool {

// The version a plug-in file carries, read from the file without loading it: the
// FILEVERSION of a Windows file's version resource, the "Optifix" note of a Linux file.
// Empty when the file cannot be read or carries none.
std::string pluginFileVersion(const std::string& path);

// The text optifix --version prints, for the plug-in file the tool loads by default.
std::string versionReport(const std::string& pluginPath);

}  // namespace optifix::tool
