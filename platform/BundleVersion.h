#pragma once

#include <string>

// The version of an installed application bundle, as its Info.plist states it in
// "CFBundleVersion" (the bundle version, not the short version string).
namespace Corvane::Platform {

// Reads the bundle's "CFBundleVersion" text. False when `bundlePath` is not a readable
// bundle or its Info.plist has no such string. Backend-specific: the macOS backend asks
// CoreFoundation; the POSIX backend reads `bundlePath`/Contents/Info.plist, XML or
// binary. Any thread; nothing is left open.
bool ReadBundleVersionText(std::string const& bundlePath, std::string& text);

// Turns a bundle version text into the dotted form the scanner reports: at most 29
// bytes, split at '.' (empty parts dropped), at least three parts; parts one to three,
// and a fourth when there is one, each read as a decimal number (leading blanks skipped,
// digits up to the first non-digit). "01.04.002.0310" gives "1.4.2.310", "3.1.0b2" gives
// "3.1.0". Returns false for a text that does not qualify; `version` then holds the
// three-number form when only the fourth part failed, and is untouched otherwise.
bool NormaliseBundleVersion(std::string const& text, std::string& version);

// ReadBundleVersionText then NormaliseBundleVersion. True when `version` was set from
// the bundle; on false `version` may still have been set to the three-number form.
bool GetBundleVersion(std::string const& bundlePath, std::string& version);

} // namespace Corvane::Platform
