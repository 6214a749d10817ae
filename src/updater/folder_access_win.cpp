/*
 * Reads a folder's owner and access list from the system and reduces them to the plain description
 * that the portable rule judges. Each question builds its own table of known SIDs, and the owner
 * and the SIDs of plain and callback allow rules are mapped to trustees through it. What can't be
 * recognised leans towards refusal: an unmatched SID becomes `other`, and a list that can't be
 * read makes the answer false. The descriptor for folders that only administrators may change is
 * built here too.
 */
#include "updater/folder_access_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace vortaline::updater {
namespace {

// The installer service's account, "NT SERVICE\TrustedInstaller".
constexpr wchar_t trusted_installer_sid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Owner Administrators; administrators and the system may do everything, users read and list;
// inherited by files and folders; nothing inherited from the parent.
constexpr wchar_t administrators_only_sddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

constexpr std::size_t sid_capacity = SECURITY_MAX_SID_SIZE;

// The SIDs the rule tells apart, made once per question.
class known_sids {
 public:
  // A lookup that fails leaves its entry empty, and an empty entry matches nothing. The principal
  // can then fall through to `other`, which the rule refuses if it holds a change right.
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
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      unique_handle owned(token);
      // TokenUser returns the structure together with the SID it points to, so the buffer has room
      // for both.
      std::vector<BYTE> user(sizeof(TOKEN_USER) + sid_capacity);
      DWORD size = 0;
      if (GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size)) {
        // Copied because the SID lives inside `user`, which is gone after this block.
        copy(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, running_account_);
      }
    }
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
  using sid_bytes = std::vector<BYTE>;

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
