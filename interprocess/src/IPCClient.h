#pragma once

#include <memory>
#include <string>

#include "IMessageClient.h"

namespace Corvane::IPC {

// A message client of the service kMacDomainName + serviceName.
//
// Threads: one thread uses the client; the connection's events and replies arrive on the
// connection's own thread and meet the user only through an atomic flag and a
// promise/future pair. The destructor waits for a pending reply and then at most 100 ms
// for the connection to wind down.
class IPCClient : public IMessageClient
{
public:
    // Connects at once. `timeoutMs` bounds ReceiveReply's wait (0: no bound);
    // `privileged` names a service of the system domain.
    IPCClient(std::string clientName, std::string serviceName, unsigned int timeoutMs, bool privileged);
    ~IPCClient() override;
    IPCClient(IPCClient const&) = delete;
    IPCClient& operator=(IPCClient const&) = delete;

    IPCErrorCode Send(std::string const& message) override;
    IPCErrorCode AsyncSendWithReply(std::string const& message) override;
    // Without a pending request: NoMessageSent, `reply` untouched. When the timeout passes
    // first, the connection is cancelled and the outcome is ConnectionFailed.
    IPCErrorCode ReceiveReply(std::string& reply) override;
    // Replaces a connection that was reported invalid. Always ok.
    virtual IPCErrorCode ReconnectIfNeeded();

private:
    class Implementation;
    std::unique_ptr<Implementation> mImpl;
};

} // namespace Corvane::IPC
