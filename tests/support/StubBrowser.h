#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// A stand-in for the user's default web browser that writes down every address it is
// asked to open, one a line. GTK asks GIO for the default program of the address's
// kind (the user's "mimeapps.list" names this one, in a data folder of its own),
// and wx falls back to xdg-open and $BROWSER: all three lead here, so the test sees
// what the program asked for whichever way it went.
class StubBrowser {
public:
    explicit StubBrowser(const std::filesystem::path& folder) : folder_(folder)
    {
        namespace fs = std::filesystem;
        const fs::path bin = folder_ / "bin";
        const fs::path applications = folder_ / "share" / "applications";
        fs::create_directories(bin);
        fs::create_directories(applications);
        const fs::path browser = bin / "xdg-open";
        write(browser, "#!/bin/sh\necho \"$*\" >> '" + log_path().string() + "'\n");
        fs::permissions(browser, fs::perms::owner_all);
        write(applications / "stub-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Stub browser\nExec=" + browser.string() +
                  " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
        write(applications / "mimeapps.list",
              "[Default Applications]\ntext/html=stub-browser.desktop\n"
              "x-scheme-handler/http=stub-browser.desktop\nx-scheme-handler/https=stub-browser.desktop\n");
    }

    // The variables that make it the default browser of a program started with them.
    std::map<std::string, std::string> environment() const
    {
        const char* path = std::getenv("PATH");
        return {{"PATH", (folder_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                {"BROWSER", (folder_ / "bin" / "xdg-open").string()},
                {"XDG_DATA_HOME", (folder_ / "share").string()}};
    }

    // Every address it was asked to open, each followed by a line end.
    std::string opened() const
    {
        std::ifstream in(log_path());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path log_path() const { return folder_ / "browser.log"; }

    static void write(const std::filesystem::path& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }

    std::filesystem::path folder_;
};
