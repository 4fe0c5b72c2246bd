/*
 * Tests the IPC client and the privileged run of Installer against ScriptedService, a local
 * service that answers each request with its next scripted step and records what it received. The
 * tests rely on a service whose script is used up answering "ok". They cover error codes and their
 * texts, message construction, one request at a time, reconnection after failures, and the retry
 * limit of ExecuteWithPriviledges.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "IPCClient.h"
#include "IPCCommon.h"
#include "Installer.h"
#include "ScriptedService.h"
#include "TempDir.h"

using namespace Corvane::IPC;
using Corvane::Testing::ScopedEnv;
using Corvane::Testing::ScriptedService;
using Corvane::UpdateManager::Installer;
using Action = ScriptedService::Action;

namespace {

std::string const kHelperService = "com.Corvane.UpdaterHelper";
// A user id other than the test's own. The test that uses it falls back to 0 when the two
// coincide.
uid_t const kOtherUser = 65534;

} // namespace

TEST(IPCErrorCode, TextsAndComparison)
{
    struct Case
    {
        IPCErrorCodeEnum value;
        char const* text;
    } const cases[] = {
        {NoError, ""},
        {UnknownError, "Unknown error."},
        {ConnectionFailed, "Connection to server process failed. "},
        {Timeout, "Timeout while waiting for a reply."},
        {OperationInProgress, "Another operation is in progress."},
        {NoMessageSent, "Tried to receive a reply but not message was sent."},
        {MalformedMessage, "The received message is malformed."},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(IPCErrorCode(c.value, "").GetErrorMessage(), c.text) << c.value;
        EXPECT_EQ(IPCErrorCode::GetErrorMessage(c.value), c.text) << c.value;
        // Converting to bool reports failure: NoError gives false, and every other code gives
        // true.
        EXPECT_EQ(static_cast<bool>(IPCErrorCode(c.value, "")), c.value != NoError) << "true means failed";
    }
    // The detail is appended as given, so its leading blank makes two spaces.
    EXPECT_EQ(IPCErrorCode(ConnectionFailed, " (detail)").GetErrorMessage(),
              "Connection to server process failed.  (detail)");
    // A value outside the known codes has an empty text.
    EXPECT_EQ(IPCErrorCode::GetErrorMessage(static_cast<IPCErrorCodeEnum>(7)), "");
    EXPECT_TRUE(IPCErrorCode(Timeout, "a") == IPCErrorCode(Timeout, "b")) << "only the values are compared";
    EXPECT_FALSE(IPCErrorCode::ok);
}

TEST(CreateMessage, SourceIsTextAndMessageIsTheBytesWithoutATerminator)
{
    // The explicit length 7 keeps the zero byte inside the message.
    auto const request = CreateMessage("updater", std::string("run x\0y", 7));
    ASSERT_EQ(request.size(), 2u);
    EXPECT_EQ(request.at("source"), Corvane::Platform::MessageValue::String("updater"));
    // The message is stored as data with all 7 bytes and no terminator added. The source is stored
    // as text.
    EXPECT_EQ(request.at("message"), Corvane::Platform::MessageValue::Data(std::string("run x\0y", 7)));
}

TEST(IPCClient, RepliesCarryAnyByteAndOneRequestAtATime)
{
    std::string const bytes("\0\xff ok", 5);
    // The first request is held without an answer, and the second is answered with bytes that
    // include a zero and 0xff.
    ScriptedService service(kHelperService, {{Action::Hold, ""}, {Action::Reply, bytes}}, getuid());
    IPCClient client("updater", "UpdaterHelper", 0, true);
    std::string reply = "untouched";

    // A receive with nothing sent fails and leaves the reply untouched.
    EXPECT_EQ(client.ReceiveReply(reply).GetValue(), NoMessageSent);
    EXPECT_EQ(reply, "untouched");

    IPCClient waiting("updater", "UpdaterHelper", 200, true);
    // A false error code means the send succeeded.
    ASSERT_FALSE(waiting.AsyncSendWithReply("first"));
    // While the first request is pending, both kinds of send are refused.
    EXPECT_EQ(waiting.AsyncSendWithReply("second").GetValue(), OperationInProgress);
    EXPECT_EQ(waiting.Send("third").GetValue(), OperationInProgress);
    // The service holds the first request: the timeout cancels the connection.
    EXPECT_EQ(waiting.ReceiveReply(reply).GetValue(), ConnectionFailed);
    EXPECT_EQ(reply, "untouched");
    // Once the outcome has been read, there is nothing left to receive.
    EXPECT_EQ(waiting.ReceiveReply(reply).GetValue(), NoMessageSent) << "the outcome was taken";

    // This call is answered by the script's second step, so the reply must equal all five bytes.
    EXPECT_FALSE(client.SyncSendWithReply("echo", reply));
    EXPECT_EQ(reply, bytes);
    auto const requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u) << "the refused sends never left the client";
    EXPECT_EQ(requests[0].message, "first");
    EXPECT_EQ(requests[1].message, "echo");
}

TEST(IPCClient, ConnectsAgainAfterAnInterruptionAndAfterAnInvalidConnection)
{
    std::string reply;
    {
        ScriptedService service(kHelperService, {{Action::Close, ""}}, getuid());
        IPCClient client("updater", "UpdaterHelper", 0, true);
        // The service closes without replying, and the client reports a connection failure.
        EXPECT_EQ(client.SyncSendWithReply("a", reply).GetValue(), ConnectionFailed) << "closed without answer";
        // The same client connects anew for the next request, and the used-up script answers "ok".
        EXPECT_FALSE(client.SyncSendWithReply("b", reply)) << "an interrupted connection connects again";
        EXPECT_EQ(reply, "ok");
    }
    // Pointing the socket folder at a path that does not exist leaves the client with no service
    // to reach.
    ScopedEnv emptyFolder("CORVANE_UPDATER_HELPER_SOCKET_DIR", "/nonexistent/sockets");
    IPCClient client("updater", "UpdaterHelper", 0, true);
    EXPECT_EQ(client.SyncSendWithReply("a", reply).GetValue(), ConnectionFailed) << "nothing serves the service";
    {
        ScriptedService service(kHelperService, {}, getuid());
        // The same client, whose last connection failed, succeeds once a service is available.
        EXPECT_FALSE(client.SyncSendWithReply("b", reply)) << "an invalid connection is replaced by the next send";
    }
}

// The whole privileged run against a service that behaves as scripted.
TEST(ExecuteWithPriviledges, RetriesTransportFailuresOnlyFiveTimesAtMost)
{
    struct Case
    {
        char const* rule;
        std::vector<ScriptedService::Step> script;
        bool result;
        // The number of requests the service must have received.
        std::size_t messages;
    } const cases[] = {
        {"ok at the first attempt", {{Action::Reply, "ok"}}, true, 1},
        {"interrupted three times, then ok",
         {{Action::Close, ""}, {Action::Close, ""}, {Action::Close, ""}, {Action::Reply, "ok"}},
         true,
         4},
        {"an answer other than ok is final", {{Action::Reply, "exit status 1"}, {Action::Reply, "ok"}}, false, 1},
        {"\"ok\" must be exactly those two bytes", {{Action::Reply, std::string("ok\0", 3)}}, false, 1},
        {"interrupted at every attempt", std::vector<ScriptedService::Step>(6, {Action::Close, ""}), false, 5},
    };
    for (Case const& c : cases) {
        ScriptedService service(kHelperService, c.script, getuid());
        auto const start = std::chrono::steady_clock::now();
        // Only a reply of exactly "ok" counts as success. Any other answer ends the run at once.
        EXPECT_EQ(Installer::ExecuteWithPriviledges("touch /tmp/x"), c.result) << c.rule;
        auto const elapsed = std::chrono::steady_clock::now() - start;
        auto const requests = service.Requests();
        EXPECT_EQ(requests.size(), c.messages) << c.rule;
        for (auto const& request : requests) {
            EXPECT_EQ(request.source, "updater") << c.rule;
            // Each attempt sends the same command prefixed with "run ", from the source "updater".
            EXPECT_EQ(request.message, "run touch /tmp/x") << c.rule;
        }
        // There is at least 100 ms per attempt, so the case with four requests takes at least 400
        // ms.
        EXPECT_GE(elapsed, std::chrono::milliseconds(100) * c.messages) << c.rule << ": a pause after each attempt";
    }
}

TEST(ExecuteWithPriviledges, AConnectionThatStaysInvalidFailsAfterFiveAttempts)
{
    // The service serves another user: every connection is turned away unread.
    ScriptedService service(kHelperService, {}, kOtherUser == getuid() ? 0 : kOtherUser);
    EXPECT_FALSE(Installer::ExecuteWithPriviledges("true"));
    EXPECT_TRUE(service.Requests().empty());
    // One more connection than attempts: installing the helper first looks whether it serves.
    EXPECT_GE(service.RefusedPeers(), 2u);
    // At least the probe plus one attempt, and at most the probe plus five attempts.
    EXPECT_LE(service.RefusedPeers(), 1u + 5u);
}

// A refused authorization stops the run before anything is sent. A helper that cannot be started
// also fails the run.
TEST(ExecuteWithPriviledges, NothingIsSentWithoutTheRightOrWithoutAHelper)
{
    {
        ScriptedService service(kHelperService, {}, getuid());
        ScopedEnv refused("CORVANE_UPDATER_AUTHORIZATION", "refused");
        EXPECT_FALSE(Installer::ExecuteWithPriviledges("true"));
        EXPECT_TRUE(service.Requests().empty());
    }
    Corvane::Testing::TempDir empty;
    ScopedEnv folder("CORVANE_UPDATER_HELPER_SOCKET_DIR", empty.Path().c_str());
    ScopedEnv helper("CORVANE_UPDATER_HELPER_PATH", "/nonexistent/UpdaterHelper");
    EXPECT_FALSE(Installer::ExecuteWithPriviledges("true")) << "a helper that cannot be started";
}
