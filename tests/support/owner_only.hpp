#pragma once
// Whether only the user running the tests can reach a file or folder: modes 0600 and 0700 on
// Linux; on Windows an access list of its own (not inherited) that admits this user alone.

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <aclapi.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vornex::testing {

#ifdef _WIN32
inline bool OwnerOnly(const std::filesystem::path& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    HANDLE token = nullptr;
    alignas(TOKEN_USER) char user[256];
    DWORD length = 0;
    bool only = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                (control & SE_DACL_PROTECTED) && acl != nullptr && acl->AceCount > 0 &&
                OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                GetTokenInformation(token, TokenUser, user, sizeof user, &length);
    for (DWORD i = 0; only && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        only = GetAce(acl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
               EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                        reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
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
