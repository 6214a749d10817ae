/*
 * Decides whether a manifest fits the installed version, base and clock. The checks run in a fixed
 * order and the first that fails gives the result.
 */
#include "updater/applicability.h"

#include "updater/format_values.h"

namespace vortaline::updater {
namespace {

// Items are compared whole and untrimmed: with "a,b", base "b" matches on the second pass, but "a,
// b" holds " b" and does not.
bool base_listed(std::string_view list, std::string_view base) {
  while (true) {
    std::size_t comma = list.find(',');
    if (list.substr(0, comma) == base) return true;
    if (comma == std::string_view::npos) return false;
    list = list.substr(comma + 1);
  }
}

}  // namespace

applicability check_applicability(const manifest_header& manifest, const version_info& installed, std::int64_t now) {
  dotted_version offered, current;
  if (!parse_dotted_version(manifest.versao, offered) || !parse_dotted_version(installed.versao, current)) {
    return applicability::not_comparable;
  }
  // Both tests must pass, so a higher versao with an equal buildid is still not newer.
  if (offered < current || installed.buildid >= manifest.buildid) return applicability::not_newer;
  if (!base_listed(manifest.base_compat, installed.base)) return applicability::base_incompatible;
  if (manifest.validade - manifest.emitido_em > max_validity_window_seconds) return applicability::window_too_long;
  if (now < manifest.emitido_em - clock_skew_tolerance_seconds) return applicability::not_yet_valid;
  // The end is exclusive: at now == validade the manifest has expired.
  return now < manifest.validade ? applicability::applicable : applicability::expired;
}

bool intent_matches_manifest(const intent& order, const manifest_header& manifest) {
  return order.buildid == manifest.buildid && order.versao == manifest.versao;
}

}  // namespace vortaline::updater
