/*
 * Holds the shared part of message clients: SyncSendWithReply builds one blocking exchange from
 * the two virtual steps a concrete client supplies.
 */
#include "IMessageClient.h"

#include <utility>

namespace Corvane::IPC {

IMessageClient::IMessageClient(std::string clientName, std::string serviceName)
    : mClientName(std::move(clientName)), mServiceName(std::move(serviceName))
{}

void IMessageClient::SetClientName(std::string const& clientName)
{
    mClientName = clientName;
}

IPCErrorCode IMessageClient::SyncSendWithReply(std::string const& message, std::string& reply)
{
    IPCErrorCode const result = AsyncSendWithReply(message);
    // Any failed send is returned as is, and ReceiveReply is then not called.
    if (result) {
        return result;
    }
    return ReceiveReply(reply);
}

} // namespace Corvane::IPC
