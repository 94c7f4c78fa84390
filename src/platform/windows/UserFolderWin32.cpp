#include "UserFolder.h"

#include "Win32Support.h"

// The known folders' GUIDs defined here rather than taken from libuuid, whose copies
// of other GUIDs clash with those that wxWidgets' static libraries bring.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

// The user's roaming application data, %APPDATA%\Vantaloo: it follows the user from
// machine to machine where the network keeps profiles.
std::filesystem::path user_folder()
{
    PWSTR roaming = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
    if (FAILED(result)) {
        CoTaskMemFree(roaming);  // the call may leave memory behind even when it fails
        throw UserFolderError("the user's application data folder is unknown: " +
                              system_error_text(static_cast<DWORD>(result)));
    }
    std::filesystem::path folder(roaming);
    CoTaskMemFree(roaming);
    return folder / L"Vantaloo";
}
