// The Windows program under wine, driven from Linux as a controller on the network
// drives it. Each test has a wine prefix and an X server of its own. Pointer moves
// reach the X server; keys and buttons stay inside wine, where a program with
// low-level hooks (tests/windows/input_events.cpp) sees them.
// GoogleTest before Xlib, whose macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "Networking.h"

#include "support/Files.h"
#include "support/TestDisplay.h"
#include "support/WinePrefix.h"
#include "support/WineProgram.h"
#include "support/XServerState.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// vantaloo-remote of the Linux build, driving the program on this machine.
Finished remote(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {VANTALOO_REMOTE, "--host", "127.0.0.1"});
    return run_to_end(arguments, 60000ms);
}

bool send_key(std::int64_t key)
{
    Socket_Keyboard keyboard("127.0.0.1", KEYBOARD_PORT, "Keyboard");
    keyboard.key = key;
    return keyboard.send_commands() == std::optional<bool>(true);
}

// The keyboard and mouse events of the wine desktop, as the hooks of input_events.exe
// report them.
class InputEvents {
public:
    ::testing::AssertionResult ready()
    {
        const auto is_ready = [this] {
            const auto lines = windows_lines(hooks_.out_lines());
            return std::find(lines.begin(), lines.end(), "ready") != lines.end();
        };
        if (eventually(is_ready, 60000ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the hooks are not in place: "
                                             << ::testing::PrintToString(hooks_.err_lines());
    }

    // The key and button events so far, in order; pointer moves left out.
    std::vector<std::string> keys_and_buttons() const
    {
        std::vector<std::string> lines = windows_lines(hooks_.out_lines());
        const auto is_other = [](const std::string& line) { return line == "ready" || line.rfind("move ", 0) == 0; };
        lines.erase(std::remove_if(lines.begin(), lines.end(), is_other), lines.end());
        return lines;
    }

private:
    Subprocess hooks_{WinePrefix::command(windows_build_file("tests/windows/input_events.exe").string())};
};

class WindowsProgram : public testing::Test {
protected:
    // Starts the program and waits until the settings window has read (or written)
    // both settings files and queued the stored sensitivity, which it does before it
    // logs the bindings: `unbound` of them "~".
    testing::AssertionResult start_program(size_t unbound = 6)
    {
        if (testing::AssertionResult started = program.start(); !started)
            return started;
        if (eventually([&] { return program.lines_holding("~") == unbound; }, 30000ms))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the settings window logged no bindings: "
                                           << testing::PrintToString(program.output());
    }

    TestDisplay display{TestDisplay::WindowManager::icewm};
    WinePrefix prefix;
    WineProgram program{prefix};
};

TEST_F(WindowsProgram, AnswersOnBothChannelsAndMovesThePointerToTheExactPixel)
{
    write_file("slider.txt", "4");
    ASSERT_TRUE(start_program());
    const Connection x = connect();
    warp_pointer(x.get(), {100, 100});

    const Finished moved = remote({"move", "10", "-4"});

    EXPECT_EQ(moved.status, 0) << testing::PrintToString(moved.err);
    // 10 × 4 × 0.75 = 30 and −4 × 4 × 0.75 = −12.
    EXPECT_TRUE(eventually([&] { return pointer_position(x.get()) == Point{130, 88}; }, 10000ms))
        << pointer_position(x.get());
    // A key code that presses nothing: it is refused with a log line, after the answer.
    EXPECT_TRUE(send_key(-1)) << "the keyboard channel gave no answer";
}

// ---- Keys and buttons, as programs inside wine receive them ----

struct InputCase {
    const char* name;
    std::vector<std::string> command;  // of vantaloo-remote
    std::vector<std::string> events;
};
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class InputInsideWine : public WindowsProgram, public testing::WithParamInterface<InputCase> {};

TEST_P(InputInsideWine, ReachesTheDesktopAsInjectedInput)
{
    InputEvents events;
    ASSERT_TRUE(events.ready());
    ASSERT_TRUE(start_program());

    const Finished sent = remote(GetParam().command);

    EXPECT_EQ(sent.status, 0) << testing::PrintToString(sent.err);
    EXPECT_TRUE(eventually([&] { return events.keys_and_buttons() == GetParam().events; }, 20000ms))
        << testing::PrintToString(events.keys_and_buttons());
}

const std::vector<std::string> LEFT_CLICK = {"button left down injected", "button left up injected"};

INSTANTIATE_TEST_SUITE_P(
    Commands, InputInsideWine,
    testing::Values(
        InputCase{"Letter", {"key", "a"}, {"key down 65 injected", "key up 65 injected"}},
        InputCase{"CapitalLetterWithShift",
                  {"type", "A"},
                  {"key down 160 injected", "key down 65 injected", "key up 65 injected", "key up 160 injected"}},
        InputCase{"SpecialKey", {"key", "right"}, {"key down 39 injected", "key up 39 injected"}},
        InputCase{"MediaKey", {"media", "volume-up"}, {"key down 175 injected", "key up 175 injected"}},
        InputCase{"CharacterOffTheLayout",
                  {"type", "\u00e9"},
                  {"key down packet U+00E9 injected", "key up packet U+00E9 injected"}},
        InputCase{"Click", {"click"}, LEFT_CLICK},
        InputCase{"DoubleClick",
                  {"double-click"},
                  {LEFT_CLICK[0], LEFT_CLICK[1], LEFT_CLICK[0], LEFT_CLICK[1]}},
        InputCase{"RightClick", {"right-click"}, {"button right down injected", "button right up injected"}},
        InputCase{"Drag", {"drag", "20", "10"}, LEFT_CLICK},
        InputCase{"WheelUp", {"scroll", "2"}, {"wheel 120 injected", "wheel 120 injected"}},
        InputCase{"WheelDown", {"scroll", "-1"}, {"wheel -120 injected"}}),
    [](const testing::TestParamInfo<InputCase>& info) { return info.param.name; });

// ---- Settings files ----

TEST_F(WindowsProgram, FirstStartWritesItsSettingsFilesWithWindowsLineEnds)
{
    ASSERT_TRUE(start_program());

    EXPECT_EQ(read_file("paths.txt"), "~\r\n~\r\n~\r\n~\r\n~\r\n~\r\n");
    EXPECT_EQ(read_file("slider.txt"), "3");
    const std::string decisions = read_file("controllers.txt");
    ASSERT_GE(decisions.size(), 2u);
    EXPECT_EQ(decisions.substr(decisions.size() - 2), "\r\n");
    for (size_t end = decisions.find('\n'); end != std::string::npos; end = decisions.find('\n', end + 1))
        EXPECT_EQ(decisions[end - 1], '\r') << "a line end without CR at byte " << end;
}

// ---- Programs started for custom keys ----

// Every file and folder under `folder`, by its path from there.
std::set<fs::path> entries_under(const fs::path& folder)
{
    std::set<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(fs::relative(entry.path(), folder));
    return entries;
}

// A program bound to a custom key, and the file that shows it ran: a batch file
// appends a line to a file of the working folder (the started program's too), the
// start_marker program writes "started.txt" beside itself.
struct BoundProgram {
    fs::path path;
    fs::path marker;
    std::string record;
};

BoundProgram batch_file(const fs::path& path, const fs::path& marker)
{
    fs::create_directories(path.parent_path());
    write_file(path, "@echo off\r\necho ran>> " + marker.filename().string() + "\r\n");
    return {path, marker, "ran\r\n"};
}

BoundProgram marker_program(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    fs::copy_file(windows_build_file("tests/windows/start_marker.exe"), path);
    return {path, path.parent_path() / "started.txt", "0\n"};
}

// Names that cmd.exe would read as commands of their own if a path reached it
// unquoted: each "mkdir pwned" would leave a folder in the working folder. A % in a
// batch file's path is refused, as cmd.exe would expand it; a program's path may hold it.
TEST_F(WindowsProgram, CustomKeysStartTheirProgramsAndNothingElse)
{
    const fs::path folder = program.folder.path();
    const std::vector<BoundProgram> bound = {
        batch_file(folder / "a & mkdir pwned" / "(x86) ^ c" / "go & mkdir pwned2.bat", folder / "bat-ran.txt"),
        batch_file(folder / "e & mkdir pwned3" / "Go ^ (2).CMD", folder / "cmd-ran.txt"),
        marker_program(folder / "b & (c) ^ d" / "start me & (now).exe"),
        marker_program(folder / "100% sure" / "marker.exe"),
    };
    const BoundProgram refused = batch_file(folder / "100% sure" / "run.bat", folder / "percent-ran.txt");
    std::string bindings;
    for (const BoundProgram& started : bound)
        bindings += WinePrefix::windows_path(started.path) + "\r\n";
    write_file("paths.txt", bindings + WinePrefix::windows_path(refused.path) + "\r\n~\r\n");
    ASSERT_TRUE(start_program(1));
    const std::set<fs::path> before = entries_under(folder);

    for (const int custom_key : {131, 130, 129, 128, 127})
        ASSERT_TRUE(send_key(custom_key)) << custom_key;

    const std::string refusal =
        "cannot start program \"" + WinePrefix::windows_path(refused.path) + "\": its path holds %";
    EXPECT_TRUE(eventually([&] { return program.lines_holding(refusal) == 1; }, 20000ms))
        << testing::PrintToString(program.output());
    const auto all_ran = [&] {
        return std::all_of(bound.begin(), bound.end(), [](const BoundProgram& p) { return fs::exists(p.marker); });
    };
    ASSERT_TRUE(eventually(all_ran, 30000ms)) << testing::PrintToString(program.output());
    // Whatever a command line runs has run once its process has ended.
    EXPECT_TRUE(eventually(
        [&] {
            return wine_processes(prefix, "cmd.exe").empty() &&
                   std::all_of(bound.begin(), bound.end(), [&](const BoundProgram& p) {
                       return wine_processes(prefix, p.path.filename().string()).empty();
                   });
        },
        30000ms));

    std::set<fs::path> expected = before;
    for (const BoundProgram& started : bound) {
        EXPECT_EQ(read_file(started.marker), started.record) << started.path << " ran once, without arguments";
        expected.insert(fs::relative(started.marker, folder));
    }
    EXPECT_EQ(entries_under(folder), expected) << "nothing but the bound programs ran";
}

// ---- The end of the program ----

struct EndCase {
    const char* name;
    void (*end)(WineProgram& program);
    // The main process's exit status, when it ends by itself.
    std::optional<int> main_status;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ProgramEnd : public WindowsProgram, public testing::WithParamInterface<EndCase> {};

// The input server goes with the main process, whichever way that ends, and lets go
// of the keys a controller left held.
TEST_P(ProgramEnd, EndsTheInputServerWhichLetsGoOfItsKeys)
{
    InputEvents events;
    ASSERT_TRUE(events.ready());
    ASSERT_TRUE(start_program());
    ASSERT_EQ(program.processes().size(), 2u) << "the main process and its input server";
    ASSERT_TRUE(send_key(16));
    const std::vector<std::string> held = {"key down 160 injected"};
    ASSERT_TRUE(eventually([&] { return events.keys_and_buttons() == held; }, 20000ms))
        << "events: " << testing::PrintToString(events.keys_and_buttons())
        << " program: " << testing::PrintToString(program.output());

    GetParam().end(program);

    EXPECT_TRUE(eventually([&] { return program.processes().empty(); }, 10000ms))
        << testing::PrintToString(program.processes());
    EXPECT_TRUE(eventually(
        [&] {
            return events.keys_and_buttons() ==
                   std::vector<std::string>{"key down 160 injected", "key up 160 injected"};
        },
        10000ms))
        << testing::PrintToString(events.keys_and_buttons());
    if (GetParam().main_status) {
        EXPECT_TRUE(program.process->wait_exit(10000ms));
        EXPECT_EQ(program.process->exit_code(), GetParam().main_status);
    }
    Socket_Mouse mouse("127.0.0.1", MOUSE_PORT, "Mouse");
    EXPECT_EQ(mouse.send_commands(), std::optional<bool>(false)) << "the mouse channel still answers";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramEnd,
    testing::Values(EndCase{"KillOfTheMainProcess",
                            [](WineProgram& program) { program.process->kill_now(SIGKILL); }, std::nullopt},
                    EndCase{"EndOfTheWindowsSession",
                            [](WineProgram&) {
                                const Finished ended =
                                    run_to_end(WinePrefix::command("wineboot", {"--end-session"}), 60000ms);
                                EXPECT_EQ(ended.status, 0) << testing::PrintToString(ended.err);
                            },
                            0}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
