#include "updater/folder_access_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "updater/parent_process_win.h"

namespace vortaline::updater {
namespace {

// The installer service's account, "NT SERVICE\TrustedInstaller".
constexpr wchar_t trusted_installer_sid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Owner Administrators; administrators and the system may do everything, users read and list;
// inherited by files and folders; nothing inherited from the parent.
constexpr wchar_t administrators_only_sddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

constexpr std::size_t sid_capacity = SECURITY_MAX_SID_SIZE;

using sid_bytes = std::vector<BYTE>;

// The user of `process`'s token; false (and `out` empty) when it cannot be read.
bool token_user(HANDLE process, sid_bytes& out) {
  out.clear();
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  unique_handle owned(token);
  std::vector<BYTE> user(sizeof(TOKEN_USER) + sid_capacity);
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size)) return false;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  if (!IsValidSid(sid)) return false;
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  out.assign(bytes, bytes + GetLengthSid(sid));
  return true;
}

bool token_elevated(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  unique_handle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
}

#ifdef VORTALINE_DEVELOPMENT_BUILD
bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// The SIDs the rule tells apart, made once per question.
class known_sids {
 public:
  known_sids() {
    make(WinBuiltinAdministratorsSid, administrators_);
    make(WinLocalSystemSid, system_);
    make(WinCreatorOwnerSid, creator_owner_);
    make(WinCreatorOwnerRightsSid, owner_rights_);
    PSID installer = nullptr;
    if (ConvertStringSidToSidW(trusted_installer_sid, &installer)) {
      unique_local<PSID> owned(installer);
      copy(installer, trusted_installer_);
    }
    // The account this process runs as counts as an administrator only when users cannot act
    // as it; otherwise its folders are anyone's.
    if (running_account_trusted_here()) token_user(GetCurrentProcess(), running_account_);
  }

  // The first match wins, so a process running as the system account is reported as `system`, not
  // `running_account`.
  trustee classify(PSID sid) const {
    if (matches(sid, administrators_)) return trustee::administrators;
    if (matches(sid, system_)) return trustee::system;
    if (matches(sid, trusted_installer_)) return trustee::trusted_installer;
    if (matches(sid, running_account_)) return trustee::running_account;
    if (matches(sid, owner_rights_)) return trustee::owner_rights;
    if (matches(sid, creator_owner_)) return trustee::creator_owner;
    return trustee::other;
  }

 private:
  static void make(WELL_KNOWN_SID_TYPE type, sid_bytes& out) {
    out.assign(sid_capacity, 0);
    DWORD size = sid_capacity;
    if (!CreateWellKnownSid(type, nullptr, out.data(), &size)) out.clear();
  }
  static void copy(PSID sid, sid_bytes& out) {
    if (!IsValidSid(sid)) return;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    out.assign(bytes, bytes + GetLengthSid(sid));
  }
  static bool matches(PSID sid, const sid_bytes& known) {
    return !known.empty() && EqualSid(sid, const_cast<BYTE*>(known.data()));
  }

  sid_bytes administrators_, system_, trusted_installer_, running_account_, owner_rights_, creator_owner_;
};

access_rule describe_rule(const ACE_HEADER* header, const known_sids& sids) {
  access_rule rule;
  rule.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
      // Both share the plain layout: mask, then the SID.
      const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
      // A callback rule's condition is not evaluated: its rights count as granted.
      rule.rights = ace->Mask;
      rule.who = sids.classify(const_cast<DWORD*>(&ace->SidStart));
      return rule;
    }
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
      // Rights and trustee keep their defaults, since the rule skips deny entries whatever they
      // name.
      rule.allow = false;
      return rule;
    default:
      // Any other kind that may grant something (object and compound rules) is taken as
      // granting everything to someone else.
      rule.rights = folder_change_rights;
      rule.who = trustee::other;
      return rule;
  }
}

}  // namespace

bool describe_folder_access(const std::u16string& folder, folder_access& out) {
  out = {};
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(w(folder), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // `owner` and `list` point into this one allocation, so it must stay alive until the loop below
  // has finished.
  unique_local<PSECURITY_DESCRIPTOR> owned(descriptor);
  known_sids sids;
  out.owner_known = owner != nullptr && IsValidSid(owner);
  if (out.owner_known) out.owner = sids.classify(owner);
  // A null list grants everyone everything and is refused by the rule, whereas a list with no
  // entries grants nothing and passes if the owner is an administrator.
  out.has_list = list != nullptr;
  if (!list) return true;
  for (DWORD k = 0; k < list->AceCount; ++k) {
    void* ace = nullptr;
    // A partial list could miss a rule that grants a change, so one unreadable entry fails the
    // whole description.
    if (!GetAce(list, k, &ace)) return false;
    out.rules.push_back(describe_rule(static_cast<const ACE_HEADER*>(ace), sids));
  }
  return true;
}

account_facts read_account_facts() {
  account_facts facts;
  facts.elevated = token_elevated(GetCurrentProcess());
  sid_bytes running;
  sid_bytes starter;
  const DWORD parent = parent_process_id();
  if (parent == 0 || !token_user(GetCurrentProcess(), running)) return facts;
  unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent));
  if (!process || token_elevated(process.get()) || !token_user(process.get(), starter)) return facts;
  // A process id handed out again after the starter ended names a younger process.
  FILETIME parent_start, own_start, unused1, unused2, unused3;
  if (!GetProcessTimes(process.get(), &parent_start, &unused1, &unused2, &unused3) ||
      !GetProcessTimes(GetCurrentProcess(), &own_start, &unused1, &unused2, &unused3) ||
      CompareFileTime(&parent_start, &own_start) > 0) {
    return facts;
  }
  facts.starter_user_known = true;
  facts.same_user = EqualSid(running.data(), starter.data()) != FALSE;
  return facts;
}

bool running_account_trusted_here() {
#ifdef VORTALINE_DEVELOPMENT_BUILD
  if (running_under_wine()) return true;
#endif
  return running_account_trusted(read_account_facts());
}

folder_verdict folder_verdict_of(const std::u16string& folder) {
  const DWORD attributes = GetFileAttributesW(w(folder));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? folder_verdict::missing
                                                                         : folder_verdict::unprotected;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return folder_verdict::unprotected;
  // A file where a folder would be: the swap's move through it fails on its own.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return folder_verdict::missing;
  return only_administrators_can_change(folder) ? folder_verdict::protected_folder : folder_verdict::unprotected;
}

bool only_administrators_can_change(const std::u16string& folder) {
  folder_access access;
  return describe_folder_access(folder, access) && only_administrators_can_change(access);
}

// Holds null when the conversion fails. The users' mask 0x1200a9 shares no bit with
// folder_change_rights, so a folder with exactly this owner and list passes
// only_administrators_can_change.
unique_local<PSECURITY_DESCRIPTOR> administrators_only_descriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(administrators_only_sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    descriptor = nullptr;
  }
  return unique_local<PSECURITY_DESCRIPTOR>(descriptor);
}

}  // namespace vortaline::updater
