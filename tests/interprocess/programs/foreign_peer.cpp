// foreign_peer UID MESSAGE: becomes the user UID, sends MESSAGE to the helper as "updater"
// and prints the outcome's value and the reply. Exits with 3 when it cannot change user.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "IPCClient.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    auto const uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
        return 3;
    }
    std::string reply;
    Corvane::IPC::IPCErrorCode result(Corvane::IPC::UnknownError, "");
    {
        Corvane::IPC::IPCClient client("updater", "UpdaterHelper", 5000, true);
        result = client.SyncSendWithReply(argv[2], reply);
    }
    std::printf("%d %s", static_cast<int>(result.GetValue()), reply.c_str());
    return 0;
}
