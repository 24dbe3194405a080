// What the tool reports when it stops: a message for standard error and the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace optifix::tool {

enum ExitStatus { EXIT_OK = 0, EXIT_FAILURE_STATUS = 1, EXIT_USAGE = 2 };

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int status = EXIT_FAILURE_STATUS)
        : std::runtime_error(message), status_(status)
    {
    }
    int status() const { return status_; }

private:
    int status_;
};

// `text` in double quotes, for messages.
inline std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The command line itself is malformed (exit status 2).
inline ToolError usageError(const std::string& message)
{
    return ToolError(message, EXIT_USAGE);
}

}  // namespace optifix::tool
