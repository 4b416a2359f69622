// The temporary folder's access list: three entries granting full control (the user running the
// module, SYSTEM, Administrators), inherited by files and folders inside, and protected from the
// entries of the parent, so that other users of a shared temporary folder get nothing.
#include <windows.h>

#include "platform/system.h"
#include "platform/win32/private_folder_win32.h"

namespace {

typedef BOOL(WINAPI* SetControlCall)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                     SECURITY_DESCRIPTOR_CONTROL);

const int TRUSTEES = 3;

// The token's user record with room for the SID that follows it.
union TokenUserRecord {
    TOKEN_USER user;
    BYTE bytes[256];
};

bool ReadUser(TokenUserRecord* record) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD needed = 0;
    bool read = GetTokenInformation(token, TokenUser, record->bytes, sizeof record->bytes, &needed) != 0;
    CloseHandle(token);
    return read;
}

// Grants full control to sid, for the folder and, through inheritance, everything in it.
bool AddFullControl(PACL list, PSID sid) {
    if (!AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid))
        return false;
    // The call without flags exists on every NT version; the flags go into the entry just added.
    void* added = nullptr;
    if (!GetAce(list, list->AceCount - 1, &added))
        return false;
    static_cast<ACE_HEADER*>(added)->AceFlags |= OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    return true;
}

// Keeps the parent's inheritable entries out. Systems without the call (NT 4) add none to an
// object made with an explicit list.
void ProtectList(PSECURITY_DESCRIPTOR descriptor) {
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    SetControlCall setControl =
        advapi != nullptr ? (SetControlCall)(void*)GetProcAddress(advapi, "SetSecurityDescriptorControl") : nullptr;
    if (setControl != nullptr)
        setControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

bool CreateWithList(const char* path, PSID* trustees) {
    DWORD size = sizeof(ACL);
    for (int i = 0; i < TRUSTEES; i++)
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(trustees[i]);
    PACL list = (PACL)HeapAlloc(GetProcessHeap(), 0, size);
    if (list == nullptr)
        return false;
    bool made = InitializeAcl(list, size, ACL_REVISION) != 0;
    for (int i = 0; i < TRUSTEES && made; i++)
        made = AddFullControl(list, trustees[i]);
    SECURITY_DESCRIPTOR descriptor;
    made = made && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
    if (made) {
        ProtectList(&descriptor);
        SECURITY_ATTRIBUTES attributes;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
        made = CreateDirectoryA(path, &attributes) != 0;
    } else {
        // Without the list the folder is not made at all: an unprotected one is worse than none.
        SetLastError(ERROR_ACCESS_DENIED);
    }
    HeapFree(GetProcessHeap(), 0, list);
    return made;
}

}  // namespace

bool CreateFolderForUserOnly(const char* path) {
    // Windows 9x has no access lists: every user of the machine shares everything there.
    if (NtMajorVersion() == 0)
        return CreateDirectoryA(path, nullptr) != 0;
    TokenUserRecord user;
    if (!ReadUser(&user)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    PSID administrators = nullptr;
    bool made = false;
    if (AllocateAndInitializeSid(&authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
        AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                 0, 0, 0, 0, &administrators)) {
        PSID trustees[TRUSTEES] = {user.user.User.Sid, system, administrators};
        made = CreateWithList(path, trustees);
    }
    DWORD error = GetLastError();
    if (system != nullptr)
        FreeSid(system);
    if (administrators != nullptr)
        FreeSid(administrators);
    SetLastError(error);
    return made;
}
