#pragma once

// What the settings files' tests share across their files: a working folder of each
// test's own, the default content, and the cases in which something that is not a
// regular file takes a settings file's name or a write fails. Those cases' rows are
// given by each test file, as far as its platform can make the obstacle.

#include "Settings.h"

#include "support/Files.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Every test runs in a folder of its own, which is the working folder that the
// settings files are looked up in.
class SettingsFiles : public testing::Test {
    TempWorkingDir folder_;
};

template <typename Case>
class SettingsFilesWith : public testing::TestWithParam<Case> {
    TempWorkingDir folder_;
};

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

std::set<std::string> folder_entries()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

std::string repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// As the program writes it: six unbound marks, each with the platform's line end.
const std::string DEFAULT_BINDINGS = text_lines(std::vector<std::string>(BINDING_SLOTS, "~"));
const std::vector<std::string> DEFAULT_PATHS(BINDING_SLOTS, "~\n");

// What takes a settings file's name instead of a regular file: how a test puts it
// there, sees that it is still there, and frees a reader that waits on it.
struct Taker {
    void (*put)(const std::string& name);
    bool (*still_in_place)(const std::string& name);
    void (*let_go)(const std::string& name);
};

const Taker FOLDER{[](const std::string& name) { fs::create_directory(name); },
                   [](const std::string& name) { return fs::is_directory(fs::symlink_status(name)); },
                   [](const std::string&) {}};

// The taker, or, where there is none, a regular file holding `content`.
void put_in_place(const Taker* taker, const std::string& name, const std::string& content)
{
    if (taker)
        taker->put(name);
    else
        write_file(name, content);
}

// Runs `read` on another thread; should it block (on a FIFO), `let_go` frees it and
// the test fails instead of hanging.
template <typename Read, typename LetGo>
auto without_blocking(Read read, LetGo let_go)
{
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(20s) == std::future_status::timeout) {
        ADD_FAILURE() << "the read blocked";
        let_go();
    }
    return result.get();
}

// A name taken by something that is not a regular file can neither be read nor
// replaced by a file; the program goes on with the defaults in memory, says why, and
// leaves the user's thing in place. Nothing waits on it.
struct UnusableCase {
    const char* name;
    const Taker* bindings_taker;  // nothing: a regular file
    const Taker* slider_taker;
    std::vector<std::string> paths;
    int sensitivity;
};
void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

using UnusableFile = SettingsFilesWith<UnusableCase>;

TEST_P(UnusableFile, GivesTheDefaultInMemoryAndAnErrorLine)
{
    const UnusableCase& c = GetParam();
    const std::tuple<const char*, const Taker*, const char*> files[] = {
        {BINDINGS_FILE, c.bindings_taker, "/bin/a\n"},
        {SENSITIVITY_FILE, c.slider_taker, "4"}};
    for (const auto& [name, taker, content] : files)
        put_in_place(taker, name, content);

    testing::internal::CaptureStderr();
    const LoadedSettings settings = without_blocking(load_settings, [&] {
        for (const auto& [name, taker, content] : files)
            if (taker)
                taker->let_go(name);
    });
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(settings.paths, c.paths);
    EXPECT_EQ(settings.sensitivity, c.sensitivity);
    for (const auto& [name, taker, content] : files) {
        if (taker) {
            EXPECT_THAT(errors, HasSubstr(std::string(name) + ": not a regular file"));
            EXPECT_TRUE(taker->still_in_place(name));
        } else {
            EXPECT_EQ(file_bytes(name), content);
        }
    }
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

// ---- Failed writes ----

struct FailedWriteCase {
    const char* name;
    const char* file;
    const Taker* taker;  // nothing: a regular file holding the old content
    // What else stands in the write's way, for as long as what it gives lives.
    std::shared_ptr<void> (*hinder)(const std::string& file);
    const char* reason;
};
void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

using FailedWrite = SettingsFilesWith<FailedWriteCase>;

void write_new_content(const std::string& file)
{
    if (file == BINDINGS_FILE) {
        write_bindings(std::vector<std::string>(BINDING_SLOTS, "/usr/bin/a-new-program\n"));
    } else {
        SettingsFileWriter writer(file);
        writer.commit(sensitivity_text(5));
    }
}

TEST_P(FailedWrite, FailsWithTheErrorsTextAndKeepsTheOldContent)
{
    const FailedWriteCase& c = GetParam();
    const std::string old_content = "4\n";
    put_in_place(c.taker, c.file, old_content);

    try {
        const std::shared_ptr<void> hindrance = c.hinder ? c.hinder(c.file) : nullptr;
        write_new_content(c.file);
        ADD_FAILURE() << "the write did not fail";
    } catch (const SettingsError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.file));
        EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }

    if (c.taker)
        EXPECT_TRUE(c.taker->still_in_place(c.file));
    else
        EXPECT_EQ(file_bytes(c.file), old_content);
    EXPECT_EQ(folder_entries(), std::set<std::string>{c.file});
}

}  // namespace
