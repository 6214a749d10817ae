/*
 * Turns descriptions of owners, access rules and accounts into yes-or-no answers, touching no
 * folder itself. One rule judges a single folder's description, another the account the process
 * runs as. The plan check walks the roots and the journal paths, gets its verdicts from the
 * caller's function and stops at the first unprotected folder.
 */
#include "updater/folder_access.h"

#include <set>

#include "common/text.h"

namespace vortaline::updater {
namespace {

bool is_administrator(trustee who) {
  return who == trustee::administrators || who == trustee::system || who == trustee::trusted_installer ||
         who == trustee::running_account;
}

std::u16string lower_case_key(std::u16string text) {
  for (char16_t& ch : text) ch = ascii_lower(ch);
  return text;
}

}  // namespace

bool only_administrators_can_change(const folder_access& access) {
  // An unknown owner or an absent list refuses at once, while a list that is present but empty
  // passes under an administrator owner, since it grants nobody anything.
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

bool running_account_trusted(const account_facts& facts) {
  // same_user keeps its default of false when the starter's user was not read, so
  // starter_user_known must hold before a difference means anything.
  return facts.elevated && facts.starter_user_known && !facts.same_user;
}

bool plan_folders_protected(std::span<const std::u16string> roots, std::span<const journal_entry> entries,
                            const std::function<folder_verdict(const std::u16string& folder)>& check) {
  std::set<std::u16string> asked;  // folders found protected or missing, by their lower-case path
  std::set<std::u16string> missing;
  // The verdict for `folder`, asked once; false when it is unprotected.
  auto protected_or_missing = [&](const std::u16string& folder, bool& is_missing) {
    const std::u16string key = lower_case_key(folder);
    is_missing = missing.count(key) != 0;
    // Missing folders are in asked too, so is_missing is set before this return: a repeated
    // missing folder must still end its path.
    if (asked.count(key) != 0) return true;
    const folder_verdict verdict = check(folder);
    if (verdict == folder_verdict::unprotected) return false;
    asked.insert(key);
    if (verdict == folder_verdict::missing) {
      missing.insert(key);
      is_missing = true;
    }
    return true;
  };
  for (const std::u16string& root : roots) {
    bool root_missing = false;
    if (!protected_or_missing(root, root_missing)) return false;
    if (root_missing) continue;
    for (const journal_entry& entry : entries) {
      std::u16string folder = root;
      std::size_t begin = 0;
      // For root C:\V and entry app/lib/x.dll this asks about C:\V\app, then C:\V\app\lib; the
      // name after the last slash is not asked about.
      for (std::size_t at = entry.path.find('/'); at != std::string_view::npos; at = entry.path.find('/', begin)) {
        folder += u'\\';
        for (char ch : entry.path.substr(begin, at - begin)) folder += static_cast<char16_t>(static_cast<unsigned char>(ch));
        begin = at + 1;
        bool folder_missing = false;
        if (!protected_or_missing(folder, folder_missing)) return false;
        if (folder_missing) break;
      }
    }
  }
  return true;
}

}  // namespace vortaline::updater
