/*
 * Tests Installer's disk image handling. FindAvailableVolume picks a free name,
 * HasExtensionPredicate matches extensions and logs a line, and FindFileWithExtension searches
 * only the top level. MountVolume and UnmountVolume run tools whose paths come from environment
 * variables. RecordingTool builds shell scripts that save their arguments, so a case can check
 * exactly what a tool received or that it never ran. The DiskImageTools fixture supplies the
 * folders, image maker and tool log that the mount tests use.
 */
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "HasExtensionPredicate.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "LogCapture.h"

namespace fs = boost::filesystem;
using namespace Corvane::UpdateManager;
using Corvane::Testing::InstallerFixture;
using Corvane::Testing::LogCapture;
using Corvane::Testing::ReadFile;
using Corvane::Testing::TempDir;

namespace {

// Records its arguments, one per line, in <tool>.args, prints a line, and exits with
// `exitCode`; with `createLast` it also makes the folder named by its last argument.
std::string RecordingTool(int exitCode, bool createLast = false)
{
    // $0 is the script's own path, so the arguments land in <tool>.args beside it. printf '%s\n'
    // keeps each argument, blanks and all, on one line.
    std::string body = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.args\"\n"
                       "echo \"tool output\"\n";
    if (createLast) {
        // The loop leaves the last argument in $last, and "--" stops mkdir from reading a name
        // that starts with a dash as an option.
        body += "for a in \"$@\"; do last=\"$a\"; done; mkdir -- \"$last\"\n";
    }
    return body + "exit " + std::to_string(exitCode) + "\n";
}

std::string Arguments(fs::path const& tool)
{
    // Reads what the RecordingTool script saved, one argument per line.
    return ReadFile(tool.string() + ".args");
}

TEST(DiskImage, FindAvailableVolumeTakesTheFirstFreeName)
{
    TempDir dir;
    fs::path const base = dir.Path() / "updatemanager";
    // When nothing exists under the base name, the base itself is returned.
    EXPECT_EQ(base, Installer::FindAvailableVolume(base));

    dir.Write("updatemanager", "a file counts as taken");
    // The file and the dangling link take the base name and "-1", so the next free name is "-2".
    fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "updatemanager-1"); // so does a dangling link
    EXPECT_EQ(dir.Path() / "updatemanager-2", Installer::FindAvailableVolume(base));
    EXPECT_FALSE(fs::exists(dir.Path() / "updatemanager-2")) << "nothing is created";
}

TEST(DiskImage, PredicateMatchesRegularFilesByExactExtension)
{
    TempDir dir;
    dir.Write("Setup.pkg", "x");
    dir.Write("Setup.PKG", "x");
    dir.Write("pkg", "x");
    dir.Write("Setup.pkg.txt", "x");
    dir.Write("Archive.tar.pkg", "x");
    fs::create_directory(dir.Path() / "Bundle.pkg");
    fs::create_symlink(dir.Path() / "Setup.pkg", dir.Path() / "Link.pkg");
    fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "Dangling.pkg");

    struct
    {
        char const* name;
        bool match;
        bool logged;
    } const cases[] = {
        {"Setup.pkg", true, true},
        {"Setup.PKG", false, true},
        {"pkg", false, true},
        {"Setup.pkg.txt", false, true},
        {"Archive.tar.pkg", true, true},
        {"Bundle.pkg", false, false}, // a bundle-style package is a folder: never found
        {"Link.pkg", true, true},
        {"Dangling.pkg", false, false},
    };
    HasExtensionPredicate const hasPkg("pkg");
    for (auto const& c : cases) {
        LogCapture log;
        fs::path const path = dir.Path() / c.name;
        // Matching is case-sensitive and uses only the last extension. A link is followed to its
        // regular file. A folder or a dangling link is rejected without any log line.
        EXPECT_EQ(c.match, hasPkg(fs::directory_entry(path))) << c.name;
        std::string const line =
            "the file " + path.string() + (c.match ? " has " : " does not have ") + " the extension pkg";
        ASSERT_EQ(c.logged ? 1u : 0u, log.Records().size()) << c.name << "\n" << log.Dump();
        if (c.logged) {
            EXPECT_EQ(line, log.Records()[0].message);
            EXPECT_EQ(boost::log::trivial::info, log.Records()[0].severity);
        }
    }
}

TEST(DiskImage, FindFileWithExtensionLooksOnlyAtTheTopLevel)
{
    TempDir dir;
    Installer installer;
    dir.Write("Read Me.txt", "x");
    dir.Write("Sub/Inner.pkg", "x");
    fs::create_directory(dir.Path() / "Bundle.pkg");
    // A wrong extension, a .pkg nested in a subfolder and a .pkg folder all count as not found.
    EXPECT_TRUE(installer.FindFileWithExtension(dir.Path(), "pkg").empty());
    // A folder that does not exist gives an empty path, not an exception.
    EXPECT_TRUE(installer.FindFileWithExtension(dir.Path() / "missing", "pkg").empty());

    fs::path const package = dir.Write("Setup.pkg", "x");
    EXPECT_EQ(package, installer.FindFileWithExtension(dir.Path(), "pkg"));
}

class DiskImageTools : public InstallerFixture
{};

TEST_F(DiskImageTools, MountFindAndUnmountThroughTheStandIns)
{
    fs::path const content = Root() / "content";
    fs::path const package = mDir.Write("content/Setup.pkg", "package bytes");
    fs::path const readMe = mDir.Write("content/Read Me.txt", "read me");
    fs::create_directories(content / "Bundle.pkg");
    // Blanks, quotes, '$' and ';' must reach the tools as part of one argument.
    fs::path const image = Root() / "My \"Product\" $HOME; 1.0.dmg";
    MakeImage(image, {readMe, content / "Bundle.pkg", package});
    // The quotes, $1 and ; in the mount point must also reach the tool inside one argument.
    fs::path const mountPoint = Volumes() / "update manager 'x' $1;";
    LogCapture log;

    ASSERT_TRUE(Installer::MountVolume(image, mountPoint)) << log.Dump();
    EXPECT_EQ("package bytes", ReadFile(mountPoint / "Setup.pkg"));
    EXPECT_TRUE(fs::is_directory(mountPoint / "Bundle.pkg"));
    std::string const toolOutput = ReadFile(ToolLog());
    EXPECT_NE(std::string::npos, toolOutput.find(mountPoint.string())) << toolOutput;
    // The logged command joins the arguments with single spaces and no quoting.
    EXPECT_TRUE(log.Contains("Run the command: " + StandIn("hdiutil").string() + " attach -verbose " + image.string()
                             + " -mountpoint " + mountPoint.string()))
        << log.Dump();
    EXPECT_TRUE(log.Contains("Returned 0"));
    EXPECT_TRUE(log.Contains("Output: " + toolOutput));

    // Only the regular file counts; the Bundle.pkg folder on the same volume is skipped.
    EXPECT_EQ(mountPoint / "Setup.pkg", Installer().FindFileWithExtension(mountPoint, "pkg"));

    Installer::UnmountVolume(mountPoint);
    EXPECT_FALSE(fs::exists(mountPoint));
    EXPECT_TRUE(log.Contains(" unmounted succesfully")) << log.Dump();
    // Unmounting removes only the mount point, never the image.
    EXPECT_TRUE(fs::exists(image)) << "the image itself is kept";
}

TEST_F(DiskImageTools, MountRefusesWithoutRunningTheTool)
{
    fs::path const hdiutil = WriteTool("hdiutil", RecordingTool(0, true));
    Corvane::Testing::ScopedEnv env("CORVANE_UPDATER_HDIUTIL", hdiutil.c_str());
    fs::path const image = mDir.Write("Foo.dmg", "image");
    fs::create_directory(Root() / "Folder.dmg");
    fs::create_directory(Volumes() / "taken");
    // The tool log holds earlier text, which each refused case must leave as it is.
    mDir.Write("home/updatemanager/logs/hdiutil.log", "earlier output");

    struct
    {
        char const* rule;
        fs::path image;
        fs::path mountPoint;
        std::string message;
    } const cases[] = {
        {"missing image", Root() / "Missing.dmg", Volumes() / "a",
         "\"" + (Root() / "Missing.dmg").string() + "\" is not a valid file and cannot be mounted"},
        {"image that is a folder", Root() / "Folder.dmg", Volumes() / "a",
         "\"" + (Root() / "Folder.dmg").string() + "\" is not a valid file and cannot be mounted"},
        {"taken mount point", image, Volumes() / "taken",
         "The target directory \"" + (Volumes() / "taken").string() + "\" already exists "},
    };
    for (auto const& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Installer::MountVolume(c.image, c.mountPoint)) << c.rule;
        EXPECT_TRUE(log.Contains(c.message)) << c.rule << "\n" << log.Dump();
        // The script writes the .args file first, so its absence shows the tool never started.
        EXPECT_FALSE(fs::exists(hdiutil.string() + ".args")) << c.rule << ": the tool must not run";
        EXPECT_EQ("earlier output", ReadFile(ToolLog())) << c.rule << ": the tool log is untouched";
    }
}

TEST_F(DiskImageTools, MountReportsWhatTheToolDid)
{
    fs::path const image = mDir.Write("Foo.dmg", "image");
    fs::path const mountPoint = Volumes() / "updatemanager";
    struct
    {
        char const* rule;
        std::string tool;
        bool mounted;
        int code;
    } const cases[] = {
        {"success", RecordingTool(0, true), true, 0},
        {"exit 0 without the folder", RecordingTool(0, false), false, 0},
        {"exit 1 is wait status 256", RecordingTool(1, true), false, 256},
    };
    for (auto const& c : cases) {
        // The success case creates the mount point, so it is removed before each case.
        fs::remove_all(mountPoint);
        fs::path const hdiutil = WriteTool("hdiutil", c.tool);
        Corvane::Testing::ScopedEnv env("CORVANE_UPDATER_HDIUTIL", hdiutil.c_str());
        LogCapture log;
        EXPECT_EQ(c.mounted, Installer::MountVolume(image, mountPoint)) << c.rule;
        // The tool gets five arguments, one per line: attach, -verbose, the image, -mountpoint and
        // the mount point.
        EXPECT_EQ("attach\n-verbose\n" + image.string() + "\n-mountpoint\n" + mountPoint.string() + "\n",
                  Arguments(hdiutil))
            << c.rule;
        EXPECT_EQ("tool output\n", ReadFile(ToolLog())) << c.rule;
        // The logged code is the raw wait status: an exit code of 1 shifted left by 8 bits gives
        // 256.
        EXPECT_TRUE(log.Contains("Returned " + std::to_string(c.code))) << c.rule;
        EXPECT_TRUE(log.Contains("Output: tool output\n")) << c.rule;
        std::string const failed =
            "Failed to mount \"" + mountPoint.string() + "\" (returned " + std::to_string(c.code) + ")";
        // The failure line appears exactly when mounting fails, and exit 0 without the folder also
        // counts as a failure, so success needs the folder as well as a zero status.
        EXPECT_EQ(!c.mounted, log.Contains(failed)) << c.rule << "\n" << log.Dump();
    }

    // With a tool path that does not exist, MountVolume must fail and log no successful "Returned
    // 0".
    Corvane::Testing::ScopedEnv env("CORVANE_UPDATER_HDIUTIL", (Root() / "no such tool").c_str());
    fs::remove_all(mountPoint);
    LogCapture log;
    EXPECT_FALSE(Installer::MountVolume(image, mountPoint));
    EXPECT_TRUE(log.Contains("Failed to mount ")) << log.Dump();
    EXPECT_FALSE(log.Contains("Returned 0"));
}

TEST_F(DiskImageTools, StandInRejectsWhatIsNotAnImage)
{
    fs::path const image = mDir.Write("Foo.dmg", "not an image");
    LogCapture log;
    // The fixture's default hdiutil turns the content away and exits with 1, which is logged as
    // 256.
    EXPECT_FALSE(Installer::MountVolume(image, Volumes() / "updatemanager"));
    EXPECT_TRUE(log.Contains("Failed to mount \"" + (Volumes() / "updatemanager").string() + "\" (returned 256)"))
        << log.Dump();
    EXPECT_FALSE(fs::exists(Volumes() / "updatemanager"));
    EXPECT_TRUE(fs::is_empty(Volumes())) << "the stand-in leaves nothing behind";
}

TEST_F(DiskImageTools, UnmountRunsOnlyOnAnExistingFolderAndReportsFailure)
{
    fs::path const mountPoint = Volumes() / "update manager $x;";
    {
        fs::path const umount = WriteTool("umount", RecordingTool(0));
        Corvane::Testing::ScopedEnv env("CORVANE_UPDATER_UMOUNT", umount.c_str());
        LogCapture log;
        // The mount point does not exist yet, so nothing runs and only the "Cannot unmount" line
        // is logged.
        Installer::UnmountVolume(mountPoint);
        EXPECT_TRUE(log.Contains("Cannot unmount \"" + mountPoint.string() + "\" because the directory does not exist"))
            << log.Dump();
        EXPECT_FALSE(fs::exists(umount.string() + ".args")) << "nothing is run";

        fs::create_directory(mountPoint);
        Installer::UnmountVolume(mountPoint);
        // umount gets -f and the mount point as two separate arguments.
        EXPECT_EQ("-f\n" + mountPoint.string() + "\n", Arguments(umount));
        // The recording tool exits 0 but leaves the folder in place, and UnmountVolume still
        // reports that the unmount failed.
        EXPECT_TRUE(log.Contains("Could not unmount \"" + mountPoint.string() + "\" (returned 0)"))
            << "the folder is still there\n"
            << log.Dump();
    }

    // The stand-in refuses a folder that it did not attach, and the folder stays.
    LogCapture log;
    // The umount override ended with the block above, so this call uses the fixture's default
    // tool, which exits with 1 for a folder it did not attach.
    Installer::UnmountVolume(mountPoint);
    EXPECT_TRUE(log.Contains("Could not unmount \"" + mountPoint.string() + "\" (returned 256)")) << log.Dump();
    EXPECT_TRUE(fs::is_directory(mountPoint));
}

} // namespace
