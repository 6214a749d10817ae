// A planned change of the signing key, through the real applier: an update signed by a successor
// key is installed when the key statements beside its manifest lead to that key from the built-in
// one, and refused without them, with a forged link, or with a chain that goes backwards. The keys
// and statements are made on the host with the publisher's tool, which must agree in --verify.
#include <gtest/gtest.h>

#include <string>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(ApplierKeyRotation, ASuccessorKeyIsTrustedOnlyThroughAForwardChainOfStatements) {
  if (dev_private_key().empty()) GTEST_SKIP() << "built with the publisher's key: no development key to sign with";
  struct row {
    const char* what;
    const char* statements;  // makes chain.txt (or not) and names the key that signs
    bool accepted;
  };
  const row rows[] = {
      {"one statement to the next key", "next k1.pub dev chain.txt && signer=k1", true},
      {"two statements, forward", "next k1.pub dev chain.txt && next k2.pub k1 chain.txt && signer=k2", true},
      {"no statement", "signer=k1", false},
      {"a statement signed by another key",
       "next k1.pub k2 forged.txt && sed \"s/^elo $(id_of k2) /elo $(id_of dev) /\" forged.txt >chain.txt && signer=k1",
       false},
      {"a chain that goes back to the built-in key",
       "next k1.pub dev chain.txt && next dev.pub k1 back.txt && tail -n 1 back.txt >>chain.txt && signer=dev", false},
  };

  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    staged_update update;
    ASSERT_TRUE(update.ready()) << update.error();
    const update_plan& plan = update.plan();
    const std::string tool = unix_path_of(bin_folder() + L"\\publicar\\vortaline-publicar");
    const std::string staging = unix_path_of(update.staging());
    const std::string script =
        "set -e\nrm -f chain.txt forged.txt back.txt dev.pem k1.pem k2.pem dev.pub k1.pub k2.pub\ntool=" + quoted(tool) +
        "\ncp " + quoted(dev_private_key()) +
        " dev.pem\n"
        "for k in k1 k2; do openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out $k.pem 2>/dev/null; done\n"
        "for k in dev k1 k2; do \"$tool\" --show-key $k.pem | sed -n 's/^VORTALINE_SIGNING_PUBLIC_KEY=//p' >$k.pub; done\n"
        "id_of() { \"$tool\" --show-key $1.pem | sed -n 's/^VORTALINE_SIGNING_KEY_ID=//p'; }\n"
        // A statement naming the key $1, signed by the key $2, added to the file $3 (test keys are
        // stored unencrypted).
        "next() { \"$tool\" --sign-next-key $1 --key $2.pem --key-statements $3 --allow-unprotected-key >/dev/null; }\n" +
        r.statements + "\nstatements=\"\"\n[ -e chain.txt ] && statements=\"--key-statements chain.txt\"\n" +
        "\"$tool\" --folder " + quoted(staging) + " --update-version " + plan.versao + " --build-id " +
        std::to_string(plan.buildid) + " --compatible-bases " + plan.base_compat + " --issued-at " +
        utc_timestamp(now_seconds() - one_hour) + " --valid-until " + utc_timestamp(now_seconds() + 30 * one_day) +
        " --key $signer.pem $statements --allow-unprotected-key >/dev/null\n" +
        (r.accepted ? "\"$tool\" --verify " + quoted(staging) + " --public-key dev.pub >/dev/null\n"
                    : "! \"$tool\" --verify " + quoted(staging) + " --public-key dev.pub >/dev/null 2>&1\n");
    host_result made = run_host_script(script, update.scratch().path(), 180000);
    ASSERT_TRUE(made.finished && made.status == 0) << made.output;

    peer_script order;
    order.order = "COMMIT";
    peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent(), order);
    ASSERT_TRUE(outcome.finished) << outcome.peer_ending();
    if (r.accepted) {
      EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
      EXPECT_EQ(outcome.exit_code, 0u);
      const std::string difference = tree_difference(update.new_tree(), update.current_tree());
      EXPECT_TRUE(difference.empty()) << difference;
    } else {
      EXPECT_EQ(outcome.lines, "FALHOU ASSINATURA\n");
      EXPECT_EQ(outcome.exit_code, 212u);
      const std::string difference = tree_difference(update.old_tree(), update.current_tree());
      EXPECT_TRUE(difference.empty()) << difference;
    }
  }
}

}  // namespace
}  // namespace vortaline::testing
