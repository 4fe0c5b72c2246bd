#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "Installer.h"
#include "InstallerFixture.h"
#include "LogCapture.h"

namespace fs = boost::filesystem;
using namespace Corvane::UpdateManager;
using Corvane::Testing::InstallerFixture;
using Corvane::Testing::LogCapture;
using Corvane::Testing::ReadFile;

namespace {

// Adds two helpers that all these tests share to the sandbox fixture.
class InstallerRun : public InstallerFixture
{
protected:
    // An installer for `file` as the update manager hands it over: by hand, not silent.
    static Installer Handed(fs::path const& file)
    {
        // The URL is only built from the file name and no test serves it, so Run works from
        // whatever file lies on disk.
        Installer installer("http://127.0.0.1/" + file.filename().string(), file, InstallInProgress);
        // The three-argument constructor computes Unknown whatever status it is given (see
        // ConstructionAndAccessors in Installer_test.cpp), so InstallInProgress has to be set
        // again here.
        installer.SetStatus(InstallInProgress);
        installer.SetSilent(false);
        return installer;
    }

    // Whether the volumes folder holds nothing but what the test put there.
    std::vector<std::string> VolumeNames() const
    {
        std::vector<std::string> names;
        for (fs::directory_entry const& entry : fs::directory_iterator(Volumes())) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so the names are sorted to make comparisons
        // with an expected vector stable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The image holds "Read Me.txt" and "Setup.pkg". Only the package is handed to open, and it is
// taken from the mount point. The image is then unmounted and the downloaded .dmg is kept.
TEST_F(InstallerRun, RunsThePackageOfTheImageAndUnmountsIt)
{
    fs::path const package = mDir.Write("content/Setup.pkg", "package bytes");
    fs::path const readMe = mDir.Write("content/Read Me.txt", "read me");
    fs::path const image = Root() / "Downloads" / "Corvane 2.0.dmg";
    fs::create_directories(image.parent_path());
    MakeImage(image, {readMe, package});
    // A mount point left behind by an earlier run is never reused.
    fs::create_directory(Volumes() / "updatemanager");
    Installer installer = Handed(image);
    LogCapture log;

    installer.Run();

    EXPECT_EQ(InstallComplete, installer.GetStatus()) << log.Dump();
    EXPECT_EQ(-1.0, installer.GetProgress());
    // "updatemanager" is already taken by the leftover folder, so the mount point gets the suffix
    // "-1".
    fs::path const mountPoint = Volumes() / "updatemanager-1";
    EXPECT_EQ(std::vector<std::string>{(mountPoint / "Setup.pkg").string()}, Opened());
    // The recording open fills OpenedContent with cat, so this matches only if the image was still
    // mounted when open ran.
    EXPECT_EQ("package bytes", ReadFile(OpenedContent())) << "the package was readable while it ran";
    // Only the leftover folder remains, so the mount point "updatemanager-1" is gone after
    // unmounting.
    EXPECT_EQ(std::vector<std::string>{"updatemanager"}, VolumeNames()) << "the image is unmounted";
    EXPECT_TRUE(log.Contains("Install " + image.string()));
    EXPECT_TRUE(log.Contains("\"" + mountPoint.string() + "\" unmounted succesfully")) << log.Dump();
    EXPECT_TRUE(fs::exists(image)) << "the installer file is kept";
}

// Both cases must log the same message, open nothing and leave the volumes folder empty. A folder
// named "Setup.pkg" does not count as a package.
TEST_F(InstallerRun, AnImageWithoutAFlatPackageEndsInErrorAndIsUnmounted)
{
    fs::path const readMe = mDir.Write("content/Read Me.txt", "read me");
    // A folder with a package name, which the second case copies into the image.
    fs::create_directories(Root() / "content" / "Setup.pkg");
    struct
    {
        char const* rule;
        std::vector<fs::path> entries;
    } const cases[] = {
        {"no package at all", {readMe}},
        {"a package that is a folder", {readMe, Root() / "content" / "Setup.pkg"}},
    };
    for (auto const& c : cases) {
        fs::path const image = Root() / "Foo.dmg";
        MakeImage(image, c.entries);
        Installer installer = Handed(image);
        LogCapture log;

        installer.Run();

        EXPECT_EQ(Error, installer.GetStatus()) << c.rule;
        EXPECT_TRUE(log.Contains("Could not find .pkg in " + image.string())) << c.rule << "\n" << log.Dump();
        // Opened() reads the whole open log, so it stays empty only if neither iteration opened
        // anything.
        EXPECT_TRUE(Opened().empty()) << c.rule << ": nothing is opened";
        EXPECT_TRUE(VolumeNames().empty()) << c.rule << ": the image is unmounted";
    }
}

// Only a lowercase ".dmg" suffix leads to a mount. "Foo.DMG", "Foo.pkg" and "Foo" are handed to
// open as they are, and that counts as complete.
TEST_F(InstallerRun, OnlyALowerCaseDmgIsMounted)
{
    for (char const* name : {"Foo.DMG", "Foo.pkg", "Foo"}) {
        fs::path const file = mDir.Write(name, "not an image");
        Installer installer = Handed(file);
        LogCapture log;

        installer.Run();

        EXPECT_EQ(InstallComplete, installer.GetStatus()) << name;
        // Opened() grows across iterations, so back() is the path from this iteration.
        EXPECT_EQ(file.string(), Opened().back()) << name << ": the file itself is opened";
        EXPECT_FALSE(log.Contains("Run the command: ")) << name << ": no mount";
    }
    // The test treats the absence of the tool log as proof that no mount was tried for any of the
    // three names.
    EXPECT_FALSE(fs::exists(ToolLog()));
    EXPECT_TRUE(VolumeNames().empty());
}

// The name ends in ".dmg" but the content is not an image. Mounting fails at "updatemanager", the
// file itself is opened, the status is InstallComplete and no unmount is logged.
TEST_F(InstallerRun, AnImageThatCannotBeMountedIsOpenedItself)
{
    fs::path const image = mDir.Write("Foo.dmg", "not an image");
    Installer installer = Handed(image);
    LogCapture log;

    installer.Run();

    fs::path const mountPoint = Volumes() / "updatemanager";
    // The expected text is matched literally, including the spacing of the logged message.
    EXPECT_TRUE(log.Contains("Could not run install because \"" + mountPoint.string() + "\"has not been mounted"))
        << log.Dump();
    EXPECT_EQ(std::vector<std::string>{image.string()}, Opened());
    EXPECT_EQ(InstallComplete, installer.GetStatus()) << "opening for the user counts as done";
    EXPECT_FALSE(log.Contains("unmount")) << log.Dump();
}

// The file exists when the installer is built and is removed before Run. Run reports UpdateNeeded,
// logs that the path does not exist, and neither mounts nor opens anything.
TEST_F(InstallerRun, AVanishedInstallerFileNeedsANewDownload)
{
    fs::path const image = Root() / "Foo.dmg";
    // An empty image is enough, because it is deleted before Run.
    MakeImage(image, {});
    Installer installer = Handed(image);
    fs::remove(image);
    LogCapture log;

    installer.Run();

    EXPECT_EQ(UpdateNeeded, installer.GetStatus());
    EXPECT_TRUE(log.Contains("\"" + image.string() + "\" does not exist")) << log.Dump();
    EXPECT_FALSE(fs::exists(ToolLog())) << "no mount is attempted";
    EXPECT_TRUE(Opened().empty());
}

} // namespace
