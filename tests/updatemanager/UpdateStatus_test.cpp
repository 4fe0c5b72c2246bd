/*
 * Checks that each update status keeps its numeric position and its display text from ToString.
 * Values outside the enumeration, here 12 and -1, fall back to "<error>", and the named statuses
 * DownloadFailed and OsNotSupported are expected to give that same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "UpdateStatus.h"

using namespace Corvane::UpdateManager;

TEST(UpdateStatus, TextsAndValues)
{
    struct Case
    {
        int value;
        char const* text;
    } const cases[] = {
        {Unknown, "unknown"},
        {UpToDate, "up-to-date"},
        {UpdateNeeded, "update needed"},
        {DownloadInProgress, "download in progress"},
        {DownloadPaused, "download paused"},
        {DownloadFailed, "<error>"},
        {InstallerAvailable, "installer available"},
        {InstallerStart, "installer start"},
        {InstallInProgress, "install in progress"},
        {InstallComplete, "install complete"},
        {OsNotSupported, "<error>"},
        {Error, "error"},
        {12, "<error>"},
        {-1, "<error>"},
    };
    for (int i = 0; i < static_cast<int>(sizeof(cases) / sizeof(cases[0])); ++i) {
        // Only the first twelve rows hold named statuses, so only they are checked against their
        // index; the last two rows hold raw values outside the enumeration.
        if (i < 12) {
            EXPECT_EQ(cases[i].value, i) << "statuses are numbered in order";
        }
        EXPECT_EQ(std::string(ToString(static_cast<UpdateStatus>(cases[i].value))), cases[i].text)
            << "value " << cases[i].value;
    }
}
