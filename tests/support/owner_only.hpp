#pragma once
// Whether only the user running the tests can reach a file or folder: modes 0600 and 0700 on
// Linux; on Windows an access list that admits this user and the system alone.

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

namespace vornex::testing {

#ifdef _WIN32
// Every entry of the access list admits this user or the system itself, and nobody else.
inline bool OwnerOnly(const std::filesystem::path& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    HANDLE token = nullptr;
    alignas(TOKEN_USER) char user[256];
    DWORD length = 0;
    alignas(SID) char system[SECURITY_MAX_SID_SIZE];
    DWORD systemLength = sizeof system;
    bool only = acl != nullptr && acl->AceCount > 0 &&
                OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                GetTokenInformation(token, TokenUser, user, sizeof user, &length) &&
                CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemLength);
    for (DWORD i = 0; only && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            only = false;
            break;
        }
        PSID who = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        only = EqualSid(who, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) || EqualSid(who, system);
    }
    if (token) CloseHandle(token);
    LocalFree(descriptor);
    return only;
}
#else
inline bool OwnerOnly(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return (info.st_mode & 0777) == (S_ISDIR(info.st_mode) ? 0700u : 0600u);
}
#endif

}  // namespace vornex::testing
