// The real program on a private X server with IceWM as window manager and tray host,
// used from outside as a person would: clicks on the tray icon, keys in the settings
// window, the GTK file dialog, the tray menu, the window manager's close request.
// What it did is read back from the screen, the settings files, the X pointer and the
// process table.
#include "Networking.h"
#include "support/FakeDesktopPortal.h"
#include "support/Files.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramUnderTest.h"
#include "support/StubBrowser.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None

namespace {

namespace fs = std::filesystem;

const std::string LEFT_CLICK_LINE = "Tray icon was left-clicked.";
// Without a web address from the build, a program run from its build folder opens
// the help page's copy there; the browser is handed a local page by its path.
const std::string HELP_PAGE = *VANTALOO_HELP_URL ? VANTALOO_HELP_URL : VANTALOO_BIN_DIR "/help/index.html";
// Tall enough for the whole settings window above IceWM's task bar.
const std::string SCREEN = "1280x1100x24";
constexpr auto PATIENCE = 10000ms;

void xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    capture_output(arguments);
}

// The test's own connection to the X server, for what xdotool cannot tell: the
// pixels of a window, the tray host, and the close request a title bar sends.
class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            throw std::runtime_error("cannot open the test display");
        // A window that vanished between two calls is an answer, not a fatal error.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XConnection() { XCloseDisplay(display_); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool tray_host_present()
    {
        const Atom tray = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        return XGetSelectionOwner(display_, tray) != 0;  // 0 is Xlib's None
    }

    // What the window manager sends when the user clicks a window's close button.
    void request_close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<unsigned long> pixels;
        unsigned long at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
        bool operator==(const Picture& other) const
        {
            return width == other.width && height == other.height && pixels == other.pixels;
        }
    };

    // The window's pixels as they are on the screen now; empty when it is not viewable.
    Picture picture(Window window)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
            return {};
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        Picture result{attributes.width, attributes.height, {}};
        result.pixels.reserve(static_cast<size_t>(result.width * result.height));
        for (int y = 0; y < result.height; ++y)
            for (int x = 0; x < result.width; ++x)
                result.pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return result;
    }

private:
    Display* display_;
};

using Picture = XConnection::Picture;

// The settings window's picture, cut along its five separator lines: full-width rows
// of one colour that is not the background's. Band i holds binding block i (A to F);
// band 0 also holds the header and the slider, band 5 also "Help" and "Exit".
struct Bands {
    explicit Bands(const Picture& picture)
    {
        std::map<unsigned long, int> left_column;
        for (int y = 0; y < picture.height; ++y)
            ++left_column[picture.at(0, y)];
        const unsigned long background =
            std::max_element(left_column.begin(), left_column.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; })
                ->first;
        int band_start = 0;
        bool in_separator = false;
        for (int y = 0; y < picture.height; ++y) {
            const unsigned long first = picture.at(0, y);
            bool separator = first != background;
            for (int x = 1; separator && x < picture.width; ++x)
                separator = picture.at(x, y) == first;
            if (separator && !in_separator)
                ranges.push_back({band_start, y});
            if (!separator && in_separator)
                band_start = y;
            in_separator = separator;
        }
        ranges.push_back({band_start, picture.height});
    }

    std::vector<std::pair<int, int>> ranges;  // [first row, end row) of each band
};

struct Changes {
    std::set<int> rows;
    int leftmost = -1;
};

Changes changes_between(const Picture& before, const Picture& after)
{
    Changes changes;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (before.at(x, y) != after.at(x, y)) {
                changes.rows.insert(y);
                if (changes.leftmost < 0 || x < changes.leftmost)
                    changes.leftmost = x;
            }
    return changes;
}

// The program in a working folder of its own, which holds the pictures and a stub
// web browser that writes down every address it is asked to open.
class RunningProgram : public testing::Test {
public:
    explicit RunningProgram(TestDisplay::WindowManager window_manager = TestDisplay::WindowManager::icewm,
                            const std::string& screen = SCREEN)
        : display(window_manager, screen)
    {
        stub_environment = browser.environment();
    }

    ~RunningProgram() override
    {
        // Whatever the test left running: the input server first, so it is not left behind.
        if (input_server > 0 && !ProgramUnderTest::gone(input_server))
            kill(input_server, SIGKILL);
    }

    // Starts the program; with a tray host, waits until its icon is in the tray.
    void start()
    {
        if (display_has_tray) {
            ASSERT_TRUE(eventually([&] { return x.tray_host_present(); }, PATIENCE))
                << "IceWM offers no system tray";
        }
        launched.launch({VANTALOO_EXE}, stub_environment, folder.path().string());
        ASSERT_TRUE(eventually([&] { return (input_server = child_of(program->pid())) > 0; }, PATIENCE));
        if (!display_has_tray)
            return;
        // Before the first click the settings window is hidden: the icon is all there is.
        ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, PATIENCE))
            << "no tray icon; errors: " << testing::PrintToString(program->err_lines());
        tray_icon = visible_windows().front();
    }

    std::vector<std::string> visible_windows() const
    {
        return words(capture_output({"xdotool", "search", "--onlyvisible", "--pid",
                                     std::to_string(program->pid())}));
    }

    static pid_t child_of(pid_t pid)
    {
        const auto children = ProgramUnderTest::children_of(pid);
        return children.empty() ? 0 : children.front();
    }

    // The settings window while it is shown, else empty text.
    std::string settings_window() const
    {
        const auto found = words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^Quorvel$"}));
        return found.empty() ? "" : found.front();
    }

    size_t left_click_lines() const
    {
        const auto lines = program->out_lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), LEFT_CLICK_LINE));
    }

    // A left click on the icon; the window must end up shown or hidden, and exactly
    // one more "Tray icon was left-clicked." line must follow.
    void left_click_tray(bool expect_shown)
    {
        const size_t lines_before = left_click_lines();
        xdotool({"mousemove", "--window", tray_icon, "11", "11", "click", "1"});
        ASSERT_TRUE(program->wait_for_line(LEFT_CLICK_LINE, PATIENCE, lines_before + 1));
        ASSERT_TRUE(eventually([&] { return !settings_window().empty() == expect_shown; }, PATIENCE))
            << "the settings window should now be " << (expect_shown ? "shown" : "hidden");
        EXPECT_EQ(left_click_lines(), lines_before + 1);
    }

    // Shows the settings window and waits until it has the keyboard focus, which the
    // window gives to its first control, the slider.
    std::string show_settings_window()
    {
        left_click_tray(true);
        const std::string window = settings_window();
        EXPECT_TRUE(eventually([&] { return words(capture_output({"xdotool", "getwindowfocus"})) ==
                                            std::vector<std::string>{window}; }, PATIENCE));
        EXPECT_TRUE(eventually([&] { return !picture_of(window).pixels.empty(); }, PATIENCE));
        return window;
    }

    Picture picture_of(const std::string& window) { return x.picture(std::stoul(window)); }

    // Presses a key in the settings window and waits until the window shows its effect.
    void press_and_see(const std::string& window, const std::string& key)
    {
        const Picture before = picture_of(window);
        xdotool({"key", key});
        ASSERT_TRUE(eventually([&] { return !(picture_of(window) == before); }, PATIENCE))
            << key << " changed nothing on the screen";
    }

    // Moves the keyboard focus from the slider to the "Browse..." button of `slot`.
    void focus_browse_button(const std::string& window, int slot)
    {
        for (int step = 0; step <= slot; ++step)
            press_and_see(window, "Tab");
    }

    static std::vector<std::string> open_dialogs()
    {
        return words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^Open$"}));
    }

    // Presses the focused button that opens the file dialog and waits for the dialog.
    void open_file_dialog()
    {
        xdotool({"key", "space"});
        ASSERT_TRUE(eventually([] { return !open_dialogs().empty(); }, PATIENCE)) << "no file dialog";
    }

    // Presses the focused button that opens the file dialog, then either types `path`
    // into the dialog's location field or cancels the dialog.
    void use_file_dialog(const std::string& path)
    {
        open_file_dialog();
        if (path.empty()) {
            xdotool({"key", "Escape"});
        } else {
            xdotool({"key", "ctrl+l"});
            xdotool({"type", "--delay", "20", path});
            xdotool({"key", "Return"});
        }
        ASSERT_TRUE(eventually([] { return open_dialogs().empty(); }, PATIENCE));
    }

    std::string file(const char* name) const { return read_file(folder.path() / name); }

    // Both processes have ended, the icon has left the tray, and nothing failed.
    void expect_ended()
    {
        ASSERT_TRUE(program->wait_exit(PATIENCE)) << "the main process still runs";
        EXPECT_TRUE(eventually([&] { return ProgramUnderTest::gone(input_server); }, PATIENCE))
            << "the input server outlived the main process";
        if (display_has_tray) {
            EXPECT_TRUE(x.picture(std::stoul(tray_icon)).pixels.empty()) << "the icon is still in the tray";
        }
    }

    TestDisplay display;
    bool display_has_tray = true;
    XConnection x;
    ProgramUnderTest launched;
    TempWorkingDir& folder = launched.folder;
    StubBrowser browser{folder.path() / "stub-browser"};
    std::map<std::string, std::string> stub_environment;
    std::unique_ptr<Subprocess>& program = launched.process;
    pid_t input_server = 0;
    std::string tray_icon;
};

using TrayIcon = RunningProgram;
using SettingsWindow = RunningProgram;

TEST_F(TrayIcon, LeftClicksShowHideAndShowTheSettingsWindow)
{
    start();
    EXPECT_EQ(settings_window(), "") << "the settings window must start hidden";
    // A first start writes the default settings files and logs the six entries it read;
    // the icon may show before the window has finished doing so.
    EXPECT_TRUE(program->wait_for_line("~", PATIENCE, 6));
    EXPECT_EQ(file("paths.txt"), "~\n~\n~\n~\n~\n~\n");
    EXPECT_EQ(file("slider.txt"), "3");

    left_click_tray(true);
    left_click_tray(false);
    left_click_tray(true);
    // Minimised from its title bar, the window comes back with the next click.
    xdotool({"windowminimize", "--sync", settings_window()});
    ASSERT_EQ(settings_window(), "");
    left_click_tray(true);
    EXPECT_EQ(left_click_lines(), 4u);
}

TEST_F(SettingsWindow, ClosingOnlyHidesItAndKeepsSliderAndLabels)
{
    write_file(folder.path() / "paths.txt", "/opt/tools/a.exe\n/opt/tools/b.bat\n");
    start();
    const std::string window = show_settings_window();
    press_and_see(window, "End");
    // Pictures of a window just shown: GTK marks the focused control only after a key.
    left_click_tray(false);
    left_click_tray(true);
    const Picture before = picture_of(window);

    x.request_close(std::stoul(window));
    ASSERT_TRUE(eventually([&] { return settings_window().empty(); }, PATIENCE));
    EXPECT_TRUE(program->running());
    EXPECT_FALSE(ProgramUnderTest::gone(input_server));

    left_click_tray(true);
    EXPECT_TRUE(eventually([&] { return picture_of(window) == before; }, PATIENCE))
        << "the window came back with other content";
    EXPECT_EQ(file("slider.txt"), "5");
    EXPECT_EQ(file("paths.txt"), "/opt/tools/a.exe\n/opt/tools/b.bat\n");
}

TEST_F(SettingsWindow, EverySliderKeyRewritesTheSensitivityFile)
{
    start();
    const std::string window = show_settings_window();
    for (const auto& [key, stored] : std::vector<std::pair<std::string, std::string>>{
             {"Right", "4"}, {"Right", "5"}, {"Home", "1"}, {"End", "5"}}) {
        xdotool({"key", key});
        EXPECT_TRUE(eventually([&] { return file("slider.txt") == stored; }, PATIENCE))
            << "after " << key << " the file holds \"" << file("slider.txt") << "\"";
    }
}

TEST_F(SettingsWindow, HelpOpensTheHelpPageInTheBrowser)
{
    start();
    const std::string window = show_settings_window();
    // From the slider: six "Browse..." buttons, then "Help".
    for (int step = 0; step < 7; ++step)
        press_and_see(window, "Tab");
    xdotool({"key", "space"});
    EXPECT_TRUE(eventually([&] { return browser.opened() == HELP_PAGE + "\n"; }, PATIENCE))
        << "the browser was asked for: " << browser.opened();
}

// Pictures that cannot be read stop nothing: plain ones stand in, and the reason is
// written to standard error.
TEST_F(SettingsWindow, MissingOrUnreadablePicturesStopNothing)
{
    fs::remove(folder.path() / "icon.png");
    write_file(folder.path() / "header.png", "not a picture");
    start();
    show_settings_window();
    const auto errors = program->err_lines();
    for (const char* picture : {"icon.png", "header.png"})
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.find(picture) != std::string::npos;
        })) << picture << " is not named in " << testing::PrintToString(errors);
}

struct BrowseCase {
    const char* name;
    std::string bindings_before;
    int slot;
    std::string chosen;  // relative to the working folder; empty: the dialog is cancelled
    std::string bindings_after;  // "<chosen>" stands for the chosen file's full path
};

void PrintTo(const BrowseCase& c, std::ostream* out) { *out << c.name; }

class Browse : public RunningProgram, public testing::WithParamInterface<BrowseCase> {};

TEST_P(Browse, RewritesTheBindingsFileAndChangesOnlyItsSlotsLabel)
{
    const BrowseCase& c = GetParam();
    if (!c.bindings_before.empty())
        write_file(folder.path() / "paths.txt", c.bindings_before);
    std::string chosen_path;
    if (!c.chosen.empty()) {
        chosen_path = (folder.path() / c.chosen).string();
        fs::create_directories(fs::path(chosen_path).parent_path());
        write_file(chosen_path, "@echo off\n");
    }
    std::string expected = c.bindings_after;
    if (const auto mark = expected.find("<chosen>"); mark != std::string::npos)
        expected.replace(mark, 8, chosen_path);

    start();
    const std::string window = show_settings_window();
    focus_browse_button(window, c.slot);
    const Picture before = picture_of(window);
    use_file_dialog(chosen_path);

    EXPECT_TRUE(eventually([&] { return file("paths.txt") == expected; }, PATIENCE))
        << "the bindings file holds:\n" << file("paths.txt");
    // The label of the slot changed, and nothing outside the slot's block did.
    Changes changes;
    std::pair<int, int> block;
    EXPECT_TRUE(eventually([&] {
        const Picture after = picture_of(window);
        if (after.width != before.width || after.height != before.height)
            return false;
        const Bands bands(after);
        if (bands.ranges.size() != 6)
            return false;
        block = bands.ranges[static_cast<size_t>(c.slot)];
        changes = changes_between(before, after);
        return !changes.rows.empty() && *changes.rows.begin() >= block.first &&
               *changes.rows.rbegin() < block.second && changes.leftmost < after.width / 2;
    }, PATIENCE)) << "changed rows " << (changes.rows.empty() ? -1 : *changes.rows.begin()) << " to "
                  << (changes.rows.empty() ? -1 : *changes.rows.rbegin()) << ", from column "
                  << changes.leftmost << "; the slot's block spans rows " << block.first << " to "
                  << block.second;
}

INSTANTIATE_TEST_SUITE_P(
    SettingsWindow, Browse,
    testing::Values(
        BrowseCase{"ChoosingAProgramForSlotC", "", 2, "programs/start tool.bat",
                   "~\n~\n<chosen>\n~\n~\n~\n"},
        // Cancelled: the slot keeps its entry without the surrounding spaces, and the
        // whole file is written again, with six lines and this platform's line ends.
        BrowseCase{"CancellingOnSlotA", "  /opt/tools/a.exe  \r\n/opt/tools/b.bat\r\n", 0, "",
                   "/opt/tools/a.exe\n/opt/tools/b.bat\n~\n~\n~\n~\n"},
        // An entry that is not UTF-8 is shown (with replacement characters) and keeps
        // its bytes.
        BrowseCase{"CancellingOnAnEntryThatIsNotUtf8", "~\n  /opt/caf\xe9/run  \n", 1, "",
                   "~\n/opt/caf\xe9/run\n~\n~\n~\n~\n"}),
    [](const testing::TestParamInfo<BrowseCase>& info) { return info.param.name; });

class FailedWrite;

struct FailedWriteCase {
    const char* name;
    const char* read_only_file;
    std::string content;
    std::function<void(FailedWrite&, const std::string& window)> change_the_setting;
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

class FailedWrite : public RunningProgram, public testing::WithParamInterface<FailedWriteCase> {};

// A settings file that cannot be written keeps its content; the handler's failure goes
// to standard error and the window goes on working.
TEST_P(FailedWrite, IsReportedAndTheWindowCarriesOn)
{
    const FailedWriteCase& c = GetParam();
    const fs::path protected_file = folder.path() / c.read_only_file;
    write_file(protected_file, c.content);
    fs::permissions(protected_file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    start();
    const std::string window = show_settings_window();

    c.change_the_setting(*this, window);
    EXPECT_TRUE(eventually([&] {
        const auto errors = program->err_lines();
        return std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.find(c.read_only_file) != std::string::npos;
        });
    }, PATIENCE)) << "errors: " << testing::PrintToString(program->err_lines());
    EXPECT_EQ(file(c.read_only_file), c.content);
    left_click_tray(false);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsWindow, FailedWrite,
    testing::Values(
        FailedWriteCase{"SliderWithReadOnlySensitivityFile", "slider.txt", "2",
                        [](FailedWrite& t, const std::string& window) { t.press_and_see(window, "Right"); }},
        FailedWriteCase{"BrowseWithReadOnlyBindingsFile", "paths.txt", "~\n~\n~\n~\n~\n~\n",
                        [](FailedWrite& t, const std::string& window) {
                            const fs::path program_file = t.folder.path() / "tool.bat";
                            write_file(program_file, "@echo off\n");
                            t.focus_browse_button(window, 2);
                            t.use_file_dialog(program_file.string());
                        }}),
    [](const testing::TestParamInfo<FailedWriteCase>& info) { return info.param.name; });

// The mouse receiver in the input server scales motion by the slider's value
// × 0.75, taking one queued value per packet. Only a value that the sensitivity file
// took reaches it: where the write fails, the mouse keeps the stored sensitivity.
struct ScalingStep {
    const char* key;  // pressed in the settings window first, if any
    const char* stored;  // what the sensitivity file then holds
    int motion_of_8;  // the pointer's motion for a packet with dx 8
};

struct ScalingCase {
    const char* name;
    bool writes_fail;
    std::vector<ScalingStep> steps;
};

void PrintTo(const ScalingCase& c, std::ostream* out) { *out << c.name; }

class MouseScaling : public RunningProgram, public testing::WithParamInterface<ScalingCase> {
public:
    bool send(Socket_Mouse& controller, std::int32_t dx)
    {
        controller.mouse_x = dx;
        controller.mouse_y = 0;
        controller.mouse_click = 0;
        const auto replied = controller.send_commands();
        if (replied != std::optional<bool>(true))
            controller.reset_socket();
        return replied == std::optional<bool>(true);
    }

    static int pointer_x()
    {
        const std::string location = capture_output({"xdotool", "getmouselocation"});
        return std::stoi(location.substr(location.find("x:") + 2));
    }

    // The motion of one packet, to the left and to the right by turns so that the
    // pointer stays clear of the screen's edges; 0 when it did not move.
    int motion_of_one_packet(Socket_Mouse& controller)
    {
        direction_ = -direction_;
        const int before = pointer_x();
        if (!send(controller, 8 * direction_))
            return 0;
        eventually([&] { return pointer_x() != before; }, PATIENCE);
        return (pointer_x() - before) * direction_;
    }

    bool sensitivity_error_reported() const
    {
        const auto errors = program->err_lines();
        return std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
            return line.find("slider.txt") != std::string::npos;
        });
    }

private:
    int direction_ = 1;
};

TEST_P(MouseScaling, FollowsTheStoredSensitivity)
{
    const ScalingCase& c = GetParam();
    write_file(folder.path() / "paths.txt", "~\n~\n~\n~\n~\n~\n");
    write_file(folder.path() / "slider.txt", "3");
    {
        std::optional<FileSizeLimit> no_room;
        if (c.writes_fail)
            no_room.emplace(0);  // taken over by the program; the test itself writes no file meanwhile
        start();
    }
    const std::string window = show_settings_window();
    xdotool({"mousemove", "600", "500"});
    Socket_Mouse controller("127.0.0.1", MOUSE_PORT, "Mouse");
    // A packet without motion takes the stored sensitivity 3 if it still waits.
    ASSERT_TRUE(eventually([&] { return send(controller, 0); }, 20000ms)) << "the mouse channel does not answer";

    for (const ScalingStep& step : c.steps) {
        if (step.key) {
            xdotool({"key", step.key});
            ASSERT_TRUE(eventually([&] { return c.writes_fail ? sensitivity_error_reported()
                                                              : file("slider.txt") == step.stored; },
                                   PATIENCE));
            EXPECT_EQ(file("slider.txt"), step.stored);
        }
        // The value goes on the queue after the file is written: it reaches the mouse
        // receiver a little later, by the next packet or so.
        int motion = 0;
        EXPECT_TRUE(eventually([&] { return (motion = motion_of_one_packet(controller)) == step.motion_of_8; },
                               PATIENCE))
            << "after " << (step.key ? step.key : "no key") << " a packet moved the pointer by " << motion;
        EXPECT_EQ(motion_of_one_packet(controller), step.motion_of_8) << "the sensitivity changed again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    SettingsWindow, MouseScaling,
    testing::Values(ScalingCase{"SliderKeys", false,
                                {{nullptr, "3", 18}, {"End", "5", 30}, {"Home", "1", 6}}},
                    ScalingCase{"FailedWriteQueuesNothing", true, {{nullptr, "3", 18}, {"End", "3", 18}}}),
    [](const testing::TestParamInfo<ScalingCase>& info) { return info.param.name; });

// The settings window on screens of common sizes: never taller than the work area
// (the screen less IceWM's task bar); where the grid does not fit, it scrolls, and
// "Exit" comes into view when it gets the keyboard focus.
struct ScreenCase {
    const char* name;
    const char* screen;
    bool scrolls;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class WindowOnScreen : public RunningProgram, public testing::WithParamInterface<ScreenCase> {
public:
    WindowOnScreen() : RunningProgram(TestDisplay::WindowManager::icewm, GetParam().screen) {}

    // x, y, width, height of the work area that the window manager announces.
    static std::vector<int> work_area()
    {
        std::vector<int> numbers;
        std::istringstream in(capture_output({"xprop", "-root", "-notype", "_NET_WORKAREA"}));
        in.ignore(256, '=');
        for (std::string number; numbers.size() < 4 && std::getline(in, number, ',');)
            numbers.push_back(std::stoi(number));
        return numbers;
    }

    // The top and bottom rows of the window's frame, title bar included, on the screen.
    static std::pair<int, int> outer_rows(const std::string& window)
    {
        int top = 0, height = 0, title_bar = 0;
        std::istringstream in(capture_output({"xwininfo", "-id", window}));
        for (std::string line; std::getline(in, line);) {
            const auto value = [&] { return std::stoi(line.substr(line.find(':') + 1)); };
            if (line.find("Absolute upper-left Y:") != std::string::npos)
                top = value();
            else if (line.find("Relative upper-left Y:") != std::string::npos)
                title_bar = value();
            else if (line.find("Height:") != std::string::npos)
                height = value();
        }
        return {top - title_bar, top + height};
    }
};

TEST_P(WindowOnScreen, FitsTheWorkAreaAndExitCanBeReached)
{
    start();
    const std::string window = show_settings_window();
    const std::vector<int> area = work_area();
    ASSERT_EQ(area.size(), 4u);
    const auto [top, bottom] = outer_rows(window);
    EXPECT_GE(top, area[1]);
    EXPECT_LE(bottom, area[1] + area[3]) << "the window reaches below the work area";

    // The header is at the top until the focus moves to "Exit", the last control.
    press_and_see(window, "End");
    const Picture before = picture_of(window);
    press_and_see(window, "shift+Tab");
    const Picture after = picture_of(window);
    const int header_rows = 80;
    bool header_moved = false;
    for (int y = 0; y < header_rows && !header_moved; ++y)
        for (int x = 0; x < before.width && !header_moved; ++x)
            header_moved = before.at(x, y) != after.at(x, y);
    EXPECT_EQ(header_moved, GetParam().scrolls);
    if (!GetParam().scrolls) {
        EXPECT_EQ(Bands(after).ranges.size(), 6u) << "not every block is shown";
    }

    xdotool({"key", "space"});
    expect_ended();
    EXPECT_EQ(program->exit_code(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    SettingsWindow, WindowOnScreen,
    testing::Values(ScreenCase{"Screen1366x768", "1366x768x24", true},
                    ScreenCase{"Screen1280x800", "1280x800x24", true},
                    ScreenCase{"Screen1280x1100", "1280x1100x24", false}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

class Ending;

struct EndingCase {
    const char* name;
    std::function<void(Ending&)> end;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class Ending : public RunningProgram, public testing::WithParamInterface<EndingCase> {
public:
    void pick_exit_from_tray_menu()
    {
        const size_t windows_before = visible_windows().size();
        xdotool({"mousemove", "--window", tray_icon, "11", "11", "click", "3"});
        ASSERT_TRUE(eventually([&] { return visible_windows().size() > windows_before; }, PATIENCE))
            << "no menu appeared";
        // Up from the top wraps round to the menu's last entry, which Exit must be.
        xdotool({"key", "Up"});
        xdotool({"key", "Return"});
    }

    void focus_exit_button(const std::string& window)
    {
        // Backwards from the slider, the focus wraps round to the last control, "Exit".
        press_and_see(window, "shift+Tab");
    }

    void press_exit_button()
    {
        focus_exit_button(show_settings_window());
        xdotool({"key", "space"});
    }

    // A log-out or kill while the user chooses a program.
    void signal_while_the_file_dialog_is_open(int signal_number)
    {
        const std::string window = show_settings_window();
        focus_browse_button(window, 0);
        open_file_dialog();
        send_signal(signal_number);
    }

    // A click on the icon that the program handles after Exit: the program is stopped
    // while both arrive, so that they wait in order.
    void tray_click_waiting_behind_exit()
    {
        focus_exit_button(show_settings_window());
        send_signal(SIGSTOP);
        xdotool({"key", "space"});
        xdotool({"mousemove", "--window", tray_icon, "11", "11", "click", "1"});
        send_signal(SIGCONT);
    }

    void send_signal(int signal_number) { program->kill_now(signal_number); }
};

const std::string BINDINGS = "/opt/tools/a.exe\n~\n~\n~\n~\n/opt/tools/f.bat\n";

TEST_P(Ending, EndsBothProcessesAndTakesTheIconFromTheTray)
{
    write_file(folder.path() / "paths.txt", BINDINGS);
    start();
    GetParam().end(*this);
    expect_ended();
    EXPECT_EQ(program->exit_code(), std::optional<int>(0)) << "the main process did not end by itself";
    EXPECT_EQ(program->err_lines(), std::vector<std::string>{});
    EXPECT_EQ(open_dialogs(), std::vector<std::string>{});
    EXPECT_EQ(file("paths.txt"), BINDINGS);
}

INSTANTIATE_TEST_SUITE_P(
    Program, Ending,
    testing::Values(EndingCase{"TrayMenuExit", [](Ending& t) { t.pick_exit_from_tray_menu(); }},
                    EndingCase{"WindowExitButton", [](Ending& t) { t.press_exit_button(); }},
                    EndingCase{"Sigterm", [](Ending& t) { t.send_signal(SIGTERM); }},
                    EndingCase{"Sighup", [](Ending& t) { t.send_signal(SIGHUP); }},
                    EndingCase{"Sigint", [](Ending& t) { t.send_signal(SIGINT); }},
                    EndingCase{"SigtermWhileTheFileDialogIsOpen",
                               [](Ending& t) { t.signal_while_the_file_dialog_is_open(SIGTERM); }},
                    EndingCase{"SighupWhileTheFileDialogIsOpen",
                               [](Ending& t) { t.signal_while_the_file_dialog_is_open(SIGHUP); }},
                    EndingCase{"TrayClickWaitingBehindExit",
                               [](Ending& t) { t.tray_click_waiting_behind_exit(); }}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// A desktop without a system tray: the window is shown at once, says why on standard
// error, and closing it ends the program.
class WithoutTray : public RunningProgram {
protected:
    WithoutTray() : RunningProgram(TestDisplay::WindowManager::none) { display_has_tray = false; }
};

TEST_F(WithoutTray, TheWindowIsShownAndClosingItEndsTheProgram)
{
    start();
    ASSERT_FALSE(x.tray_host_present());
    ASSERT_TRUE(eventually([&] { return !settings_window().empty(); }, PATIENCE));
    const auto errors = program->err_lines();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("no system tray") != std::string::npos;
    })) << testing::PrintToString(errors);

    x.request_close(std::stoul(settings_window()));
    expect_ended();
}

// On a desktop that asks its user before it lets the program drive it, the window
// waits for the answer: shown at once, it would come up over the desktop's question
// and take the keyboard from it. The desktop here is a stand-in for the portal on a
// bus of its own; the window is the real one, on X.
TEST_F(WithoutTray, OnADesktopThatAsksFirstTheWindowWaitsForTheAnswer)
{
    FakeDesktopPortal portal(FakeDesktopPortal::Consent::when_granted);
    stub_environment["XDG_SESSION_TYPE"] = "wayland";
    start();
    ASSERT_TRUE(program->wait_for_line("Status shown: Vantaloo: remote control is off (waiting for the user to allow "
                                       "it in the desktop's dialog)", PATIENCE))
        << testing::PrintToString(program->out_lines());
    EXPECT_FALSE(eventually([&] { return !settings_window().empty(); }, 1000ms)) << "the window did not wait";

    portal.grant();
    ASSERT_TRUE(program->wait_for_line("Status shown: Vantaloo Running", PATIENCE));
    EXPECT_TRUE(eventually([&] { return !settings_window().empty(); }, PATIENCE));
}

// Started where no display can be opened, the program says so and ends, taking the
// input server it had already started with it.
TEST_F(WithoutTray, WithoutADisplayTheProgramEndsAndTheInputServerWithIt)
{
    auto environment = stub_environment;
    environment["DISPLAY"] = ":999";
    program = std::make_unique<Subprocess>(std::vector<std::string>{VANTALOO_EXE}, environment,
                                            folder.path().string());
    ASSERT_TRUE(program->wait_exit(PATIENCE));
    EXPECT_TRUE(eventually([] { return ProgramUnderTest::running_copies().empty(); }, PATIENCE))
        << "still running: " << testing::PrintToString(ProgramUnderTest::running_copies());
    ASSERT_TRUE(program->wait_streams_closed(PATIENCE));
    const auto errors = program->err_lines();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("Cannot start the GUI") != std::string::npos;
    })) << testing::PrintToString(errors);
}

}  // namespace
