// The user's own folder on Linux: where the XDG rules put it, and moving into it.
#include "UserFolder.h"

#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }

    const char* name_;
    std::optional<std::string> old_;
};

struct EnvironmentCase {
    const char* name;
    std::optional<std::string> config_home;
    std::optional<std::string> home;
    std::optional<std::string> folder;  // nothing: no folder can be named
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class UserFolderFromEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(UserFolderFromEnvironment, FollowsTheXdgRules)
{
    const EnvironmentCase& c = GetParam();
    const ScopedVariable config_home("XDG_CONFIG_HOME", c.config_home);
    const ScopedVariable home("HOME", c.home);
    if (c.folder)
        EXPECT_EQ(user_folder(), fs::path(*c.folder));
    else
        EXPECT_THROW(user_folder(), UserFolderError);
}

INSTANTIATE_TEST_SUITE_P(
    UserFolder, UserFolderFromEnvironment,
    testing::Values(EnvironmentCase{"config_home", "/srv/config", "/home/ann", "/srv/config/vantaloo"},
                    EnvironmentCase{"config_home_unset", std::nullopt, "/home/ann", "/home/ann/.config/vantaloo"},
                    EnvironmentCase{"config_home_empty", "", "/home/ann", "/home/ann/.config/vantaloo"},
                    // The XDG rules ignore a relative path.
                    EnvironmentCase{"config_home_relative", "config", "/home/ann", "/home/ann/.config/vantaloo"},
                    EnvironmentCase{"config_home_without_home", "/srv/config", std::nullopt, "/srv/config/vantaloo"},
                    EnvironmentCase{"no_home", std::nullopt, std::nullopt, std::nullopt},
                    EnvironmentCase{"empty_home", std::nullopt, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class EnteringTheUserFolder : public testing::Test {
protected:
    TempWorkingDir folder;
    const ScopedVariable config_home{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
};

TEST_F(EnteringTheUserFolder, MakesTheFolderWithItsParentsAndWorksInIt)
{
    EXPECT_EQ(enter_user_folder(), std::nullopt);
    EXPECT_EQ(fs::current_path(), folder.path() / "config/vantaloo");
    // A second start finds it.
    fs::current_path(folder.path());
    EXPECT_EQ(enter_user_folder(), std::nullopt);
    EXPECT_EQ(fs::current_path(), folder.path() / "config/vantaloo");
}

TEST_F(EnteringTheUserFolder, NamesTheFolderAndTheReasonWhenAFileIsInTheWay)
{
    write_file(folder.path() / "config", "not a folder");
    const auto failure = enter_user_folder();
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Cannot use the folder for Vantaloo's settings, " + (folder.path() / "config/vantaloo").string() +
                            ": Not a directory");
    EXPECT_EQ(fs::current_path(), folder.path());
}

}  // namespace
