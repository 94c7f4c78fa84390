// The Debian package that CPack made from this build, unpacked into a throwaway root
// as dpkg would install it: its files, menu entry, icons and documents, lintian's
// verdict, and the installed program started as a user starts it, by its launcher,
// with a home folder of its own.
#include "support/Files.h"
#include "support/ProgramUnderTest.h"
#include "support/StubBrowser.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const fs::path PACKAGE = VANTALOO_PACKAGE_FILE;
const fs::path SOURCE_DIR = VANTALOO_SOURCE_DIR;
const std::string VERSION = VANTALOO_PACKAGE_VERSION;
const std::vector<int> ICON_SIZES = {16, 24, 32, 48, 64, 128, 256};
constexpr auto PATIENCE = 20000ms;

bool executable(const fs::path& path)
{
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The package as dpkg would put it on disk, under a root of the test's own.
class UnpackedPackage : public testing::Test {
protected:
    void SetUp() override
    {
        const Finished unpacked = run_to_end({"dpkg-deb", "-x", PACKAGE.string(), root.string()});
        ASSERT_EQ(unpacked.status, 0) << "cannot unpack " << PACKAGE << ": "
                                      << testing::PrintToString(unpacked.err);
    }

    TempWorkingDir folder;
    fs::path root = folder.path() / "root";
};

TEST_F(UnpackedPackage, HoldsTheProgramsTheirDataTheMenuEntryAndTheDocumentsOnly)
{
    std::set<std::string> expected = {
        "usr/bin/vantaloo",
        "usr/bin/vantaloo-remote",
        "usr/lib/vantaloo/vantaloo",
        "usr/share/vantaloo/icon.png",
        "usr/share/vantaloo/header.png",
        "usr/share/vantaloo/help/index.html",
        "usr/share/applications/vantaloo.desktop",
        "usr/share/doc/vantaloo/copyright",
        "usr/share/doc/vantaloo/changelog.gz",
        "usr/share/man/man1/vantaloo.1.gz",
        "usr/share/man/man1/vantaloo-remote.1.gz",
    };
    for (const int size : ICON_SIZES)
        expected.insert("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                        "/apps/vantaloo.png");
    // Nothing else: in particular nothing in /etc/xdg/autostart that would start the
    // program for every user at log-in.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            found.insert(fs::relative(entry.path(), root).string());
    EXPECT_EQ(found, expected);

    for (const char* program : {"usr/bin/vantaloo", "usr/bin/vantaloo-remote", "usr/lib/vantaloo/vantaloo"})
        EXPECT_TRUE(executable(root / program)) << program;
    EXPECT_EQ(read_file(root / "usr/bin/vantaloo").rfind("#!/bin/sh\n", 0), 0u) << "the launcher is a POSIX sh script";
}

struct DataFile {
    const char* name;
    const char* installed;
    const char* source;
};

void PrintTo(const DataFile& file, std::ostream* out) { *out << file.name; }

class InstalledDataFile : public UnpackedPackage, public testing::WithParamInterface<DataFile> {};

TEST_P(InstalledDataFile, IsTheProjectsOwn)
{
    const std::string installed = read_file(root / GetParam().installed);
    EXPECT_FALSE(installed.empty());
    EXPECT_TRUE(installed == read_file(SOURCE_DIR / GetParam().source)) << GetParam().installed;
}

INSTANTIATE_TEST_SUITE_P(
    Package, InstalledDataFile,
    testing::Values(DataFile{"icon", "usr/share/vantaloo/icon.png", "assets/icon.png"},
                    DataFile{"header", "usr/share/vantaloo/header.png", "assets/header.png"},
                    DataFile{"help_page", "usr/share/vantaloo/help/index.html", "docs/help/index.html"},
                    DataFile{"desktop_entry", "usr/share/applications/vantaloo.desktop",
                             "packaging/vantaloo.desktop"},
                    DataFile{"copyright", "usr/share/doc/vantaloo/copyright", "packaging/copyright"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnpackedPackage, DesktopEntryIsValidAndStartsTheLauncherWithTheIcon)
{
    const fs::path entry = root / "usr/share/applications/vantaloo.desktop";
    const Finished validated = run_to_end({"desktop-file-validate", entry.string()});
    EXPECT_EQ(validated.status, 0);
    EXPECT_TRUE(validated.out.empty() && validated.err.empty())
        << testing::PrintToString(validated.out) << testing::PrintToString(validated.err);
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("\nExec=vantaloo\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=vantaloo\n"), std::string::npos);
}

class HicolorIcon : public UnpackedPackage, public testing::WithParamInterface<int> {};

// A PNG file's width and height, from its header chunk.
std::pair<uint32_t, uint32_t> png_size(const fs::path& path)
{
    const std::string bytes = read_file(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto number = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {number(16), number(20)};
}

TEST_P(HicolorIcon, HasTheSizeOfItsFolder)
{
    const uint32_t size = static_cast<uint32_t>(GetParam());
    const std::string folder_name = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(png_size(root / "usr/share/icons/hicolor" / folder_name / "apps/vantaloo.png"),
              std::make_pair(size, size));
}

INSTANTIATE_TEST_SUITE_P(Package, HicolorIcon, testing::ValuesIn(ICON_SIZES),
                         [](const auto& info) { return "size_" + std::to_string(info.param); });

// Debian's policy: gzip -9n, so no file name and no time stamp in the header, and
// the best compression marked in it.
TEST_F(UnpackedPackage, ChangelogAndManualPagesAreCompressedAsDebianWants)
{
    for (const char* file : {"usr/share/doc/vantaloo/changelog.gz", "usr/share/man/man1/vantaloo.1.gz",
                             "usr/share/man/man1/vantaloo-remote.1.gz"}) {
        const std::string header = read_file(root / file).substr(0, 10);
        ASSERT_EQ(header.size(), 10u) << file;
        EXPECT_EQ(header.substr(0, 3), "\x1f\x8b\x08") << file << " is not gzip";
        EXPECT_EQ(header[3] & 0x08, 0) << file << " names its original file";
        EXPECT_EQ(header.substr(4, 4), std::string(4, '\0')) << file << " has a time stamp";
        EXPECT_EQ(header[8], 2) << file << " is not compressed with -9";
    }
    const Finished changelog = run_to_end({"gzip", "-dc", (root / "usr/share/doc/vantaloo/changelog.gz").string()});
    ASSERT_FALSE(changelog.out.empty());
    EXPECT_EQ(changelog.out.front().rfind("vantaloo (" + VERSION + ") ", 0), 0u)
        << "the changelog's latest entry is not this version: " << changelog.out.front();
}

TEST(Package, DependsOnTheLibrariesItsProgramsLoad)
{
    const std::string depends = capture_output({"dpkg-deb", "-f", PACKAGE.string(), "Depends"});
    for (const char* library : {"libc6", "libwxgtk3.2-1", "libzmq5", "libxtst6", "libx11-6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " is missing from: " << depends;
}

TEST(Package, LintianFindsNoError)
{
    const Finished lintian = run_to_end({"lintian", PACKAGE.string()});
    const bool error = std::any_of(lintian.out.begin(), lintian.out.end(),
                                   [](const std::string& line) { return line.rfind("E: ", 0) == 0; });
    EXPECT_FALSE(error) << testing::PrintToString(lintian.out);
    // lintian ends with 2 when it cannot check the package at all.
    EXPECT_NE(lintian.status, 2) << testing::PrintToString(lintian.err);
}

// The unpacked program, started by its launcher with a home folder of the test's own,
// on a private X server with IceWM as tray host.
class InstalledProgram : public UnpackedPackage {
protected:
    // Starts the launcher from the test's folder, with `config_home` as
    // $XDG_CONFIG_HOME (empty: unset), and shows the settings window with a click on
    // the tray icon: by then the window has been built and both pictures read.
    void start_and_show_settings(const std::string& config_home = "")
    {
        auto environment = browser.environment();
        environment["HOME"] = home.string();
        environment["XDG_CONFIG_HOME"] = config_home;
        ASSERT_TRUE(program.start({(root / "usr/bin/vantaloo").string()}, environment, folder.path().string()));
        ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, PATIENCE))
            << "no tray icon; errors: " << testing::PrintToString(program.process->err_lines());
        capture_output({"xdotool", "mousemove", "--window", visible_windows().front(), "11", "11", "click", "1"});
        ASSERT_TRUE(program.process->wait_for_line("Tray icon was left-clicked.", PATIENCE));
        ASSERT_TRUE(eventually([&] {
            const auto found = words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^Quorvel$"}));
            settings_window = found.empty() ? "" : found.front();
            return !settings_window.empty();
        }, PATIENCE)) << "the settings window did not show";
    }

    std::vector<std::string> visible_windows() const
    {
        return words(capture_output({"xdotool", "search", "--onlyvisible", "--pid",
                                     std::to_string(program.process->pid())}));
    }

    TestDisplay display{TestDisplay::WindowManager::icewm};
    fs::path home = folder.path() / "home";
    StubBrowser browser{folder.path() / "browser"};
    ProgramUnderTest program;
    std::string settings_window;
};

struct ConfigHomeCase {
    const char* name;
    std::string config_home;  // relative to the home folder; empty: unset
    std::string working_folder;  // relative to the home folder
};

void PrintTo(const ConfigHomeCase& c, std::ostream* out) { *out << c.name; }

class LauncherWorkingFolder : public InstalledProgram, public testing::WithParamInterface<ConfigHomeCase> {};

TEST_P(LauncherWorkingFolder, HoldsTheSettingsWhilePicturesComeFromTheDataFolder)
{
    const ConfigHomeCase& c = GetParam();
    start_and_show_settings(c.config_home.empty() ? "" : (home / c.config_home).string());
    const fs::path working_folder = home / c.working_folder;

    EXPECT_TRUE(eventually([&] { return read_file(working_folder / "paths.txt") == "~\n~\n~\n~\n~\n~\n"; },
                           PATIENCE));
    EXPECT_EQ(read_file(working_folder / "slider.txt"), "3");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.process->pid()) + "/cwd"), working_folder);
    // The input server is the installed program again, started through /proc/self/exe.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.input_server()) + "/exe"),
              root / "usr/lib/vantaloo/vantaloo");
    const auto errors = program.process->err_lines();
    EXPECT_TRUE(std::none_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("Cannot show the picture") != std::string::npos;
    })) << testing::PrintToString(errors);
}

INSTANTIATE_TEST_SUITE_P(
    Package, LauncherWorkingFolder,
    testing::Values(ConfigHomeCase{"default_config_home", "", ".config/vantaloo"},
                    ConfigHomeCase{"xdg_config_home", "settings", "settings/vantaloo"}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture of the user's own in the working folder comes before the installed one:
// an unreadable one shows that it was the one taken.
TEST_F(InstalledProgram, PictureInTheWorkingFolderComesFirst)
{
    const fs::path working_folder = home / ".config/vantaloo";
    fs::create_directories(working_folder);
    std::ofstream(working_folder / "header.png") << "not a picture";
    start_and_show_settings();
    const auto errors = program.process->err_lines();
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_EQ(errors.front().rfind("Cannot show the picture header.png,", 0), 0u) << errors.front();
}

// A file where the user's folder belongs: the program says why it cannot start, in a
// message box and on standard error, starts no input server, and ends once the box is
// closed.
TEST_F(InstalledProgram, UnusableUserFolderIsExplainedAndEndsTheProgram)
{
    const fs::path config_home = folder.path() / "blocked";
    write_file(config_home, "in the way");
    auto environment = browser.environment();
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = config_home.string();
    program.launch({(root / "usr/bin/vantaloo").string()}, environment, folder.path().string());

    const std::string reason =
        "Cannot use the folder for Vantaloo's settings, " + (config_home / "vantaloo").string() + ": ";
    ASSERT_TRUE(eventually([&] {
        const auto errors = program.process->err_lines();
        return errors.size() == 1 && errors.front().rfind(reason, 0) == 0;
    }, PATIENCE)) << testing::PrintToString(program.process->err_lines());
    std::vector<std::string> box;
    ASSERT_TRUE(eventually([&] {
        box = words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^Vantaloo$"}));
        return !box.empty();
    }, PATIENCE)) << "no message box";
    EXPECT_TRUE(ProgramUnderTest::children_of(program.process->pid()).empty()) << "an input server was started";
    capture_output({"xdotool", "windowactivate", "--sync", box.front(), "key", "--window", box.front(), "Return"});
    ASSERT_TRUE(program.process->wait_exit(PATIENCE));
    EXPECT_EQ(program.process->exit_code(), 1);
    EXPECT_EQ(read_file(config_home), "in the way");
}

TEST_F(InstalledProgram, HelpOpensTheInstalledHelpPage)
{
    start_and_show_settings();
    ASSERT_TRUE(eventually([&] { return words(capture_output({"xdotool", "getwindowfocus"})) ==
                                        std::vector<std::string>{settings_window}; }, PATIENCE));
    // The slider has the focus; six "Browse..." buttons follow, then "Help".
    capture_output({"xdotool", "key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    const std::string page = (root / "usr/share/vantaloo/help/index.html").string();
    EXPECT_TRUE(eventually([&] { return browser.opened() == page + "\n"; }, PATIENCE))
        << "the browser was asked for: " << browser.opened();
}

}  // namespace
