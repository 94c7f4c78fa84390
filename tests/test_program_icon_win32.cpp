// The program's icon as Explorer and the Start menu find it: the one icon resource of
// vantaloo.exe, which loads at the size of the picture it was made from.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// The build names the program by its path on the building machine; a cross build's
// is a Linux path, which wine shows under the drive Z:.
std::wstring program_path()
{
    std::string path = VANTALOO_EXE;
    if (path.front() == '/')
        path = "Z:" + path;
    std::wstring wide(path.begin(), path.end());
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

TEST(ProgramIcon, IsTheExecutablesOneIconAndLoadsAtItsSize)
{
    const std::wstring program = program_path();
    EXPECT_EQ(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);

    const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    const auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, 0));
    ASSERT_NE(icon, nullptr) << "error " << GetLastError();
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(icon, &parts));
    BITMAP colours{};
    ASSERT_NE(GetObjectW(parts.hbmColor, sizeof colours, &colours), 0);
    EXPECT_EQ(colours.bmWidth, 32);
    EXPECT_EQ(colours.bmHeight, 32);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
    FreeLibrary(module);
}

}  // namespace
