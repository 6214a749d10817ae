#include "updater/folder_access.h"

namespace vortaline::updater {
namespace {

bool is_administrator(trustee who) {
  return who == trustee::administrators || who == trustee::system || who == trustee::trusted_installer ||
         who == trustee::running_account;
}

}  // namespace

bool only_administrators_can_change(const folder_access& access) {
  if (!access.owner_known || !is_administrator(access.owner) || !access.has_list) return false;
  for (const access_rule& rule : access.rules) {
    // Inherited placeholders and deny rules grant nothing on the folder itself; the owner's
    // rights are an administrator's, checked above.
    if (!rule.allow || rule.inherit_only || (rule.rights & folder_change_rights) == 0) continue;
    if (rule.who == trustee::creator_owner || rule.who == trustee::owner_rights) continue;
    if (!is_administrator(rule.who)) return false;
  }
  return true;
}

}  // namespace vortaline::updater
