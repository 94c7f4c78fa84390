// The Windows installer under wine, as a user or an administrator's script meets it: a
// silent install puts the programs, the shortcuts and the uninstall entry in place;
// the program, started as its Start-menu shortcut starts it, works in the user's own
// folder; the uninstaller, started as the system starts it, removes everything but
// that folder.
#include "support/Files.h"
#include "support/ProgramUnderTest.h"
#include "support/ShellLink.h"
#include "support/Subprocess.h"
#include "support/TestDisplay.h"
#include "support/WinePrefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

namespace {

namespace fs = std::filesystem;

const fs::path WINDOWS_BUILD = VANTALOO_WINDOWS_BUILD_DIR;
const fs::path INSTALLER = VANTALOO_WINDOWS_INSTALLER;
const std::string MARKER = VANTALOO_USER_FOLDER_MARKER;
const std::string VERSION = VANTALOO_VERSION;
const std::string INSTALL_FOLDER = "C:\\Program Files\\Vantaloo";
const std::string PROGRAM = INSTALL_FOLDER + "\\vantaloo.exe";
const std::string UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantaloo";
constexpr auto PATIENCE = 60000ms;

// The files that the install puts into its folder.
const std::vector<std::string> INSTALLED_FILES = {"vantaloo.exe", "vantaloo-remote.exe", "icon.png", "header.png",
                                                  "help/index.html", "uninstall.exe"};

// A line of the program's output, without the CR of its line end.
std::string without_cr(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& wanted)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return without_cr(line) == wanted; }));
}

// A command line as the system reads a registered one: the program's path in quotes,
// then its arguments, without quotes of their own.
std::pair<std::string, std::vector<std::string>> program_and_arguments(const std::string& command_line)
{
    const size_t end_quote = command_line.find('"', 1);
    if (command_line.empty() || command_line.front() != '"' || end_quote == std::string::npos)
        throw std::runtime_error("no quoted program in: " + command_line);
    std::istringstream rest(command_line.substr(end_quote + 1));
    std::vector<std::string> arguments;
    for (std::string argument; rest >> argument;)
        arguments.push_back(argument);
    return {command_line.substr(1, end_quote - 1), arguments};
}

// A fresh wine prefix with an X server and IceWM as tray host, into which the tests
// install.
class Installer : public testing::Test {
protected:
    void install(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"/S"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Finished installed = run_to_end(WinePrefix::command(INSTALLER.string(), arguments), PATIENCE);
        ASSERT_EQ(installed.status, 0) << testing::PrintToString(installed.out) << testing::PrintToString(installed.err);
    }

    // A path that Windows programs of the prefix use, as Linux sees it.
    fs::path linux_path(const std::string& windows_path) const
    {
        if (windows_path.rfind("C:\\", 0) != 0)
            throw std::runtime_error("not on drive C: " + windows_path);
        std::string relative = windows_path.substr(3);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return prefix.path() / "drive_c" / relative;
    }

    fs::path start_menu() const { return linux_path("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"); }
    fs::path start_menu_shortcut() const { return start_menu() / "Vantaloo.lnk"; }
    fs::path logon_shortcut() const { return start_menu() / "StartUp" / "Vantaloo.lnk"; }

    // The name of the prefix's one user (wine's for the Linux user).
    std::string user_name() const
    {
        std::vector<std::string> users;
        for (const auto& entry : fs::directory_iterator(prefix.path() / "drive_c/users"))
            if (entry.path().filename() != "Public")
                users.push_back(entry.path().filename().string());
        if (users.size() != 1)
            throw std::runtime_error("the wine prefix has not one user but " + std::to_string(users.size()));
        return users.front();
    }

    // %APPDATA%\Vantaloo of that user.
    std::string settings_folder_for_windows() const
    {
        return "C:\\users\\" + user_name() + "\\AppData\\Roaming\\Vantaloo";
    }
    fs::path settings_folder() const { return linux_path(settings_folder_for_windows()); }

    // The values of the uninstall entry, as `reg query` lists them ("    NAME    TYPE
    // VALUE"); nothing when there is no entry.
    std::optional<std::map<std::string, std::string>> uninstall_entry() const
    {
        const Finished query = run_to_end(WinePrefix::command("reg", {"query", UNINSTALL_KEY}), PATIENCE);
        if (query.status != 0)
            return std::nullopt;
        std::map<std::string, std::string> values;
        for (const std::string& line : query.out) {
            const std::string text = without_cr(line);
            const size_t type = text.find("    REG_");
            if (text.rfind("    ", 0) != 0 || type == std::string::npos)
                continue;
            const size_t value = text.find("    ", type + 4);
            values[text.substr(4, type - 4)] = value == std::string::npos ? "" : text.substr(value + 4);
        }
        return values;
    }

    // Starts the program as the shortcut does: its target with its arguments, in its
    // working folder.
    std::unique_ptr<Subprocess> start_from(const fs::path& shortcut) const
    {
        const ShellLink link = read_shell_link(shortcut);
        return std::make_unique<Subprocess>(WinePrefix::command(link.target, {link.arguments}),
                                            std::map<std::string, std::string>{},
                                            linux_path(link.working_folder).string());
    }

    // Waits until the program has bound both channels.
    static testing::AssertionResult channels_bound(const Subprocess& program)
    {
        if (eventually([&] { return count_of(program.out_lines(), "create socket") == 2; }, PATIENCE))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the channels were not bound; output: "
                                           << testing::PrintToString(program.out_lines())
                                           << " errors: " << testing::PrintToString(program.err_lines());
    }

    TestDisplay display{TestDisplay::WindowManager::icewm};
    // After the display, so that its wine processes end before the X server does.
    WinePrefix prefix;
};

struct InstallCase {
    const char* name;
    std::vector<std::string> options;
    bool starts_at_logon;
};

void PrintTo(const InstallCase& c, std::ostream* out) { *out << c.name; }

class SilentInstall : public Installer, public testing::WithParamInterface<InstallCase> {};

TEST_P(SilentInstall, PutsTheProgramsTheShortcutsAndTheUninstallEntryInPlace)
{
    ASSERT_NO_FATAL_FAILURE(install(GetParam().options));

    for (const std::string& file : INSTALLED_FILES)
        EXPECT_TRUE(fs::is_regular_file(linux_path(INSTALL_FOLDER) / file)) << file;
    // The pictures and the help page are those of the build.
    for (const char* file : {"icon.png", "header.png", "help/index.html"})
        EXPECT_TRUE(read_file(linux_path(INSTALL_FOLDER) / file) == read_file(WINDOWS_BUILD / file)) << file;

    const ShellLink start_menu = read_shell_link(start_menu_shortcut());
    EXPECT_EQ(start_menu.target, PROGRAM);
    EXPECT_EQ(start_menu.arguments, MARKER);
    ASSERT_EQ(fs::exists(logon_shortcut()), GetParam().starts_at_logon);
    if (GetParam().starts_at_logon) {
        const ShellLink logon = read_shell_link(logon_shortcut());
        EXPECT_EQ(logon.target, PROGRAM);
        EXPECT_EQ(logon.arguments, MARKER);
    }

    const auto entry = uninstall_entry();
    ASSERT_TRUE(entry) << "no uninstall entry " << UNINSTALL_KEY;
    const std::map<std::string, std::string> expected = {
        {"DisplayName", "Vantaloo"},
        {"DisplayVersion", VERSION},
        {"InstallLocation", INSTALL_FOLDER},
        {"UninstallString", "\"" + INSTALL_FOLDER + "\\uninstall.exe\""},
        {"QuietUninstallString", "\"" + INSTALL_FOLDER + "\\uninstall.exe\" /S"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(entry->count(name) ? entry->at(name) : "(missing)", value) << name;
}

INSTANTIATE_TEST_SUITE_P(Installer, SilentInstall,
                         testing::Values(InstallCase{"plain", {}, false},
                                         InstallCase{"start_at_logon", {"/STARTATLOGON"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installer, ReinstallWithoutTheLogonStartDropsItsShortcut)
{
    ASSERT_NO_FATAL_FAILURE(install({"/STARTATLOGON"}));
    ASSERT_TRUE(fs::exists(logon_shortcut()));
    ASSERT_NO_FATAL_FAILURE(install({}));
    EXPECT_FALSE(fs::exists(logon_shortcut()));
    EXPECT_TRUE(fs::exists(start_menu_shortcut()));
}

// Started from its shortcut, the program makes the user's folder and keeps its
// settings there, finds its pictures beside its executable, and both channels answer
// a controller: one on Linux and the installed one under wine.
TEST_F(Installer, ShortcutStartsTheProgramInTheUsersOwnFolder)
{
    ASSERT_NO_FATAL_FAILURE(install({}));
    ASSERT_FALSE(fs::exists(settings_folder()));
    const auto program = start_from(start_menu_shortcut());

    ASSERT_TRUE(channels_bound(*program));
    EXPECT_TRUE(ProgramUnderTest::channels_answer());
    const Finished remote = run_to_end(
        WinePrefix::command(INSTALL_FOLDER + "\\vantaloo-remote.exe", {"--host", "127.0.0.1", "move", "0", "0"}),
        PATIENCE);
    EXPECT_EQ(remote.status, 0) << testing::PrintToString(remote.err);

    EXPECT_TRUE(eventually([&] { return read_file(settings_folder() / "paths.txt") == "~\r\n~\r\n~\r\n~\r\n~\r\n~\r\n"; },
                           PATIENCE));
    EXPECT_EQ(read_file(settings_folder() / "slider.txt"), "3");

    // A click on the tray icon answers only once the main loop runs, when the settings
    // window has been built with both pictures.
    std::vector<std::string> tray;
    ASSERT_TRUE(eventually([&] {
        tray = words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^YXTrayEmbedder$"}));
        return !tray.empty();
    }, PATIENCE)) << "no icon in IceWM's tray";
    capture_output({"xdotool", "mousemove", "--window", tray.front(), "11", "11", "click", "1"});
    ASSERT_TRUE(eventually([&] { return count_of(program->out_lines(), "Tray icon was left-clicked.") == 1; },
                           PATIENCE));
    EXPECT_EQ(program->err_lines(), std::vector<std::string>{});
}

// A file where the user's folder belongs: the program says why it cannot start, in a
// message box and on standard error, and ends once the box is closed.
TEST_F(Installer, ProgramExplainsAnUnusableUserFolderAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(install({}));
    fs::create_directories(settings_folder().parent_path());
    write_file(settings_folder(), "in the way");
    const auto program = start_from(start_menu_shortcut());

    const std::string reason = "Cannot use the folder for Vantaloo's settings, " + settings_folder_for_windows() + ": ";
    ASSERT_TRUE(eventually([&] {
        const auto errors = program->err_lines();
        return errors.size() == 1 && errors.front().rfind(reason, 0) == 0;
    }, PATIENCE)) << testing::PrintToString(program->err_lines());
    std::vector<std::string> box;
    ASSERT_TRUE(eventually([&] {
        box = words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^Vantaloo$"}));
        return !box.empty();
    }, PATIENCE)) << "no message box";
    capture_output({"xdotool", "windowactivate", "--sync", box.front(), "key", "--window", box.front(), "Return"});
    ASSERT_TRUE(program->wait_exit(PATIENCE));
    EXPECT_EQ(program->exit_code(), 1);
    EXPECT_EQ(count_of(program->out_lines(), "create socket"), 0u);
    EXPECT_EQ(read_file(settings_folder()), "in the way");
}

// The uninstaller, started as the system starts it (the entry's quiet command), copies
// itself and returns at once; the copy removes the entry last, which is the sign that
// it has finished.
TEST_F(Installer, UninstallRemovesEverythingButTheUsersSettings)
{
    ASSERT_NO_FATAL_FAILURE(install({"/STARTATLOGON"}));
    fs::create_directories(settings_folder());
    write_file(settings_folder() / "slider.txt", "5");

    const auto entry = uninstall_entry();
    ASSERT_TRUE(entry && entry->count("QuietUninstallString"));
    const auto [uninstaller, arguments] = program_and_arguments(entry->at("QuietUninstallString"));
    const Finished started = run_to_end(WinePrefix::command(uninstaller, arguments), PATIENCE);
    ASSERT_EQ(started.status, 0) << testing::PrintToString(started.err);
    ASSERT_TRUE(eventually([&] { return !uninstall_entry(); }, PATIENCE)) << "the uninstall entry stays";

    EXPECT_FALSE(fs::exists(linux_path(INSTALL_FOLDER)));
    EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    EXPECT_FALSE(fs::exists(logon_shortcut()));
    EXPECT_EQ(read_file(settings_folder() / "slider.txt"), "5");
}

// A running program keeps its executable: the uninstaller removes nothing and says so
// by its exit status. It runs in place (`_?=`) so that its end can be waited for; as
// wine quotes every argument with a space, and the uninstaller reads `_?=` only
// unquoted, a batch file gives the command line as it is.
TEST_F(Installer, UninstallRemovesNothingWhileTheProgramRuns)
{
    ASSERT_NO_FATAL_FAILURE(install({"/STARTATLOGON"}));
    const auto program = start_from(start_menu_shortcut());
    ASSERT_TRUE(channels_bound(*program));

    write_file(linux_path("C:\\uninstall-in-place.bat"),
               "\"" + INSTALL_FOLDER + "\\uninstall.exe\" /S _?=" + INSTALL_FOLDER + "\r\nexit %ERRORLEVEL%\r\n");
    const Finished uninstall = run_to_end(WinePrefix::command("cmd", {"/c", "C:\\uninstall-in-place.bat"}), PATIENCE);
    EXPECT_EQ(uninstall.status, 2) << "not aborted: " << testing::PrintToString(uninstall.out);

    for (const std::string& file : INSTALLED_FILES)
        EXPECT_TRUE(fs::is_regular_file(linux_path(INSTALL_FOLDER) / file)) << file;
    EXPECT_TRUE(fs::exists(start_menu_shortcut()));
    EXPECT_TRUE(fs::exists(logon_shortcut()));
    EXPECT_TRUE(uninstall_entry());
    EXPECT_TRUE(ProgramUnderTest::channels_answer());
}

}  // namespace
