/*
 * Tests the product-resources query end to end: a local test server returns a canned answer,
 * HttpResourceClient fetches and parses it into a property tree, and ProductResources checks the
 * tree's shape. Each case checks the client's return value and GetResult code, the request URI the
 * server saw, whether the caller's tree survives a failure, and the log record written, matched by
 * channel, severity and message start. A second test checks that a closed port and a malformed URL
 * give different result codes, and that one client keeps working after both.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include "HttpResourceClient.h"
#include "LogCapture.h"
#include "ProductResources.h"
#include "TestHttpServer.h"

using namespace Corvane::UpdateManager;
using namespace Corvane::Testing;
using boost::log::trivial::severity_level;

namespace {

// Returns true when a captured record has exactly this channel and severity and a message that
// begins with start. rfind with position 0 only tries a match at index 0, so "Parsing 1 resources"
// matches a message starting that way but not one with it in the middle.
bool HasRecord(LogCapture const& log, std::string const& channel, severity_level severity, std::string const& start)
{
    for (CapturedRecord const& record : log.Records()) {
        if (record.channel == channel && record.severity == severity && record.message.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// The three selectors are joined under /api/resources/soft/ with slashes and no escaping, so the
// blank in "a b" stays a literal blank in the path.
TEST(ProductResources, CreatePathJoinsTheSelectorsUnescaped)
{
    EXPECT_EQ(ProductResources::CreatePath("abc", "mac", "latest"), "/api/resources/soft/abc/mac/latest");
    EXPECT_EQ(ProductResources::CreatePath("a b", "mac", "1.0"), "/api/resources/soft/a b/mac/1.0");
}

// Every answer goes through the real query path: server -> HttpResourceClient -> ProductResources.
TEST(ProductResources, ChecksTheShapeOfEachAnswer)
{
    // One row per answer shape. result is the expected GetResult code: 1 in every 200 row and 0
    // for the refused 404.
    struct Case
    {
        int status;
        std::string body;
        bool got;   // Get's result
        int result; // GetResult() after Get
        bool valid; // IsValidResources() (only when got)
        // The channel prefix the expected record is written under: the shape checks log under "|
        // resource | ", and the transport and JSON parsing log under "| internet | ".
        char const* channel;
        severity_level severity;
        std::string record; // start of the record it must write; empty for none
        char const* rule;
    } const cases[] = {
        {200, R"({"total": 1, "resources": [{"name": "Corvane", "version": "2.1"}]})", true, 1, true, "| resource | ",
         severity_level::debug, "Parsing 1 resources", "one resource, counted right"},
        {200, R"({"total": 2, "resources": [{"name": "first"}, {"name": "second"}]})", true, 1, true, "| resource | ",
         severity_level::debug, "Parsing 2 resources", "only the first of two is used"},
        {200, R"({"total": 3, "resources": [{"name": "a"}, {"name": "b"}]})", true, 1, false, "| resource | ",
         severity_level::error, "Invalid resources: got 2 while total indicates 3", "count mismatch"},
        {200, R"({"total": 0, "resources": []})", true, 1, false, "| resource | ", severity_level::warning,
         "Resource is empty", "empty list"},
        {200, R"({"resources": [{"name": "a"}]})", true, 1, false, "| resource | ", severity_level::error,
         "Ptree bad path exception: ", "no total"},
        {200, R"({"total": "one", "resources": [{"name": "a"}]})", true, 1, false, "| resource | ",
         severity_level::error, "Ptree bad data exception: ", "total is not a number"},
        {200, R"({"total": 1})", true, 1, false, "| resource | ", severity_level::error,
         "Ptree bad path exception: ", "no resources"},
        {200, "<html>maintenance</html>", false, 1, false, "| internet | ", severity_level::error,
         "Invalid json format Response", "body is not JSON"},
        {404, R"({"total": 1, "resources": [{"name": "a"}]})", false, 0, false, "| internet | ", severity_level::error,
         "", "refused status: the body is not parsed"},
    };
    // Each case gets a fresh server, capture, client and tree, so no record or state carries over
    // from one case to the next.
    for (Case const& c : cases) {
        TestHttpServer server(Answer(c.status, c.body, {{"Content-Type", "application/json"}}));
        LogCapture log;
        HttpResourceClient client;
        boost::property_tree::ptree answer;
        // A marker key set before the call: if it is still there after a failed Get, the client
        // left the caller's tree unchanged.
        answer.put("untouched", "yes");

        bool const got = client.Get(server.Url(ProductResources::CreatePath("abc", "mac", "latest")), answer, nullptr);

        EXPECT_EQ(got, c.got) << c.rule;
        EXPECT_EQ(client.GetResult(), c.result) << c.rule;
        // The request path is checked in failing cases too, which shows the server was reached
        // every time.
        EXPECT_EQ(server.LastRequest().uri, "/api/resources/soft/abc/mac/latest") << c.rule;
        // A failed Get gives nothing to build ProductResources from, so only the tree and the log
        // are checked.
        if (!got) {
            EXPECT_EQ(answer.get<std::string>("untouched", ""), "yes") << c.rule << ": tree changed on failure";
            // The 404 row has no record because its body is never parsed. The rows that do expect
            // a record must also have a second error record that starts with "Error: ".
            if (!c.record.empty()) {
                EXPECT_TRUE(HasRecord(log, c.channel, c.severity, c.record)) << c.rule << "\n" << log.Dump();
                EXPECT_TRUE(HasRecord(log, c.channel, severity_level::error, "Error: ")) << c.rule;
            }
            continue;
        }
        // The constructor runs the shape checks on the tree and writes the expected record, which
        // is why the log is checked right after it.
        ProductResources const resources(answer);
        EXPECT_EQ(resources.IsValidResources(), c.valid) << c.rule;
        EXPECT_TRUE(HasRecord(log, c.channel, c.severity, c.record)) << c.rule << "\n" << log.Dump();
        // A valid answer yields the properties of the first listed resource. In the two-resource
        // row this is "first", so the second entry is ignored.
        if (c.valid) {
            std::string const firstName = resources.GetProductProperties().get<std::string>("name", "");
            EXPECT_TRUE(firstName == "Corvane" || firstName == "first") << c.rule << ": got " << firstName;
        } else {
            // An invalid shape leaves the product properties empty rather than partly filled.
            EXPECT_TRUE(resources.GetProductProperties().empty()) << c.rule;
        }
    }
}

// A closed port must give kConnectionError, which the message ties to stopping further product
// queries. A bad URL must give some other code, so only that one SKU is skipped.
TEST(HttpResourceClient, UnreachableServerAndBadUrlAreFailuresOfDifferentKinds)
{
    HttpResourceClient client;
    boost::property_tree::ptree answer;
    // A server that has gone away: its port is closed again.
    std::string const closed = [] {
        // The server is destroyed when the lambda returns, so the returned URL points at a port
        // nothing listens on any more.
        TestHttpServer server(ServeContent("{}"));
        return server.Url("/api");
    }();
    EXPECT_FALSE(client.Get(closed, answer, nullptr));
    EXPECT_EQ(client.GetResult(), HttpClient::kConnectionError) << "stops the query of further products";

    LogCapture log;
    TestHttpServer server(ServeContent(R"({"total": 1, "resources": [{"name": "a"}]})"));
    // "%zz" is not a valid percent escape, so the client rejects the URL and logs a record
    // containing "Invalid URL ".
    EXPECT_FALSE(client.Get(server.Url("/api/resources/soft/a%zz/mac/latest"), answer, nullptr));
    EXPECT_NE(client.GetResult(), HttpClient::kConnectionError) << "one bad SKU must not stop the others";
    EXPECT_TRUE(log.Contains("Invalid URL ")) << log.Dump();

    // After a connection failure and a URL failure, the same client instance still fetches and
    // parses a good answer.
    EXPECT_TRUE(client.Get(server.Url("/api/resources/soft/a/mac/latest"), answer, nullptr))
        << "the same client goes on after both failures";
    EXPECT_EQ(answer.get<int>("total"), 1);
}
