#pragma once

#include <string>

namespace Corvane::IPC {

enum IPCErrorCodeEnum
{
    NoError = 0,
    UnknownError = 1,
    ConnectionFailed = 2,
    Timeout = 3,
    OperationInProgress = 4,
    NoMessageSent = 5,
    MalformedMessage = 6,
};

// The outcome of a message client operation: a value and a detail text.
class IPCErrorCode
{
public:
    static IPCErrorCode const ok;

    IPCErrorCode(IPCErrorCodeEnum value, std::string const& message);
    virtual ~IPCErrorCode() = default;
    IPCErrorCode(IPCErrorCode const&) = default;
    IPCErrorCode& operator=(IPCErrorCode const&) = default;

    // True when the operation failed (the value is not NoError).
    explicit operator bool() const { return mValue != NoError; }
    // Compares the values only.
    bool operator==(IPCErrorCode const& other) const { return mValue == other.mValue; }
    bool operator!=(IPCErrorCode const& other) const { return !(*this == other); }

    IPCErrorCodeEnum GetValue() const { return mValue; }
    // The value's text followed by the detail text.
    std::string GetErrorMessage() const;
    // The value's text; empty for NoError and for values outside the enumeration.
    static std::string GetErrorMessage(IPCErrorCodeEnum value);

private:
    IPCErrorCodeEnum mValue;
    std::string mMessage;
};

} // namespace Corvane::IPC
