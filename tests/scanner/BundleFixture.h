#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>
#include <plist/plist.h>

#include "TempDir.h"

namespace Corvane::Testing {

enum class PlistForm
{
    Xml,
    Binary,
};

// Writes an application bundle folder `relative` under `dir` whose Contents/Info.plist
// holds CFBundleVersion = `version` (no such key when empty), in the given form. The XML
// form is written as text, as a bundle on disk would carry it; the binary form comes
// from libplist's writer.
inline boost::filesystem::path WriteBundle(TempDir const& dir, std::string const& relative,
                                           std::optional<std::string> const& version, PlistForm form)
{
    std::string const plistFile = relative + "/Contents/Info.plist";
    if (form == PlistForm::Xml) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n"
                          "\t<key>CFBundleName</key>\n\t<string>Sample</string>\n"
                          "\t<key>CFBundleShortVersionString</key>\n\t<string>9.9.9</string>\n";
        if (version) {
            xml += "\t<key>CFBundleVersion</key>\n\t<string>" + *version + "</string>\n";
        }
        xml += "</dict>\n</plist>\n";
        dir.Write(plistFile, xml);
        return dir.Path() / relative;
    }

    std::unique_ptr<void, void (*)(plist_t)> dict(plist_new_dict(), plist_free);
    plist_dict_set_item(dict.get(), "CFBundleName", plist_new_string("Sample"));
    plist_dict_set_item(dict.get(), "CFBundleShortVersionString", plist_new_string("9.9.9"));
    if (version) {
        plist_dict_set_item(dict.get(), "CFBundleVersion", plist_new_string(version->c_str()));
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict.get(), &bytes, &length);
    std::string const content(bytes, length);
    plist_to_bin_free(bytes);
    dir.Write(plistFile, content);
    return dir.Path() / relative;
}

} // namespace Corvane::Testing
