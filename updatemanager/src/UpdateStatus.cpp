/*
 * Turns an UpdateStatus into its log text by using the enum's numeric value as an index into a
 * fixed table.
 */
#include "UpdateStatus.h"

namespace Corvane::UpdateManager {

char const* ToString(UpdateStatus status)
{
    // Position i holds the text of enum value i; "<error>" stands at 5 and 10, so adding or
    // reordering an enum value shifts every later text.
    static char const* const kTexts[] = {"unknown",
                                         "up-to-date",
                                         "update needed",
                                         "download in progress",
                                         "download paused",
                                         "<error>",
                                         "installer available",
                                         "installer start",
                                         "install in progress",
                                         "install complete",
                                         "<error>",
                                         "error"};
    auto const index = static_cast<unsigned int>(status);
    // The bound is the table's own size, so any value past 11 gets "<error>".
    if (index >= sizeof(kTexts) / sizeof(kTexts[0])) {
        return "<error>";
    }
    return kTexts[index];
}

} // namespace Corvane::UpdateManager
