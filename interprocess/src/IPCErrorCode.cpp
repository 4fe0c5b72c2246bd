/*
 * Gives each IPC error value its fixed text and defines the shared ok outcome.
 */
#include "IPCErrorCode.h"

namespace Corvane::IPC {

namespace {

// Indexed by IPCErrorCodeEnum value, so the order must follow the enumeration.
char const* const IPCErrorCodeMessages[] = {
    "",
    "Unknown error.",
    "Connection to server process failed. ",
    "Timeout while waiting for a reply.",
    "Another operation is in progress.",
    "Tried to receive a reply but not message was sent.",
    "The received message is malformed.",
};

} // namespace

IPCErrorCode const IPCErrorCode::ok(NoError, "");

IPCErrorCode::IPCErrorCode(IPCErrorCodeEnum value, std::string const& message) : mValue(value), mMessage(message) {}

std::string IPCErrorCode::GetErrorMessage() const
{
    return GetErrorMessage(mValue) + mMessage;
}

std::string IPCErrorCode::GetErrorMessage(IPCErrorCodeEnum value)
{
    // Keeps a value outside the table, such as a cast integer, from indexing past its end.
    if (value < UnknownError || value > MalformedMessage) {
        return {};
    }
    return IPCErrorCodeMessages[value];
}

} // namespace Corvane::IPC
