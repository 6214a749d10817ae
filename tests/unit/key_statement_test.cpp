// Key statements: the chain of successor keys an applier follows from its built-in key, over
// stand-in keys whose "signature" of a digest is a digest of the key and the digest.
#include "updater/key_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "common/sha256.h"
#include "updater/signature.h"

namespace vortaline::updater {
namespace {

// A well-formed 3,072-bit public key block with a modulus made from `seed`.
std::vector<std::uint8_t> stand_in_blob(int seed) {
  std::vector<std::uint8_t> blob = {'R', 'S', 'A', '1', 0x00, 0x0c, 0, 0, 3, 0, 0, 0, 0x80, 0x01, 0, 0,
                                    0,   0,   0,   0,   0,    0,    0, 0, 0x01, 0x00, 0x01};
  for (int k = 0; k < 384; ++k) blob.push_back(static_cast<std::uint8_t>(seed * 31 + k * 7));
  // The 27 bytes above come before the modulus, so blob[27] is its first byte and the whole block
  // is 27 + 384 = 411 bytes. Setting the top bit keeps the modulus at its full 3,072 bits, and the
  // next line makes it odd: seed 1 ends in 0x98, which becomes 0x99.
  blob[27] |= 0x80;
  blob.back() |= 1;
  return blob;
}

// The stand-in signature of `digest` by `blob`: 384 bytes that only the key and digest give.
std::vector<std::uint8_t> stand_in_signature(const std::vector<std::uint8_t>& blob, const sha256_digest& digest) {
  std::vector<std::uint8_t> in = blob;
  in.insert(in.end(), digest.begin(), digest.end());
  const sha256_digest d = sha256(std::span<const std::uint8_t>(in));
  std::vector<std::uint8_t> out;
  // A SHA-256 digest has 32 bytes, so twelve copies fill the 384 bytes of a signature as long as
  // the modulus.
  for (int k = 0; k < 12; ++k) out.insert(out.end(), d.begin(), d.end());
  return out;
}

bool stand_in_check(void* checks, std::span<const std::uint8_t> blob, const sha256_digest& digest,
                    std::span<const std::uint8_t> signature) {
  // `checks` must point to an int, because the cast back from void* cannot verify it.
  ++*static_cast<int*>(checks);
  const std::vector<std::uint8_t> want = stand_in_signature({blob.begin(), blob.end()}, digest);
  return std::vector<std::uint8_t>(signature.begin(), signature.end()) == want;
}

struct key {
  std::vector<std::uint8_t> blob;
  std::string id;
  std::string hex;
};
key make_key(int seed) {
  key k{stand_in_blob(seed), {}, {}};
  k.id = key_id_of_blob(k.blob);
  k.hex = hex_lower(k.blob);
  return k;
}

// "elo" signed by `by` (named `signer_id`) for `next`.
std::string link(const key& by, const std::string& signer_id, const key& next) {
  // The statement carries `signer_id` while the signature comes from `by.blob`, and nothing here
  // makes the two agree. That lets a row forge a link: link(k3, k0.id, k1) names k0 but is signed
  // by k3.
  const std::string statement = key_statement_text(signer_id, next.id, next.hex);
  return "elo " + signer_id + " " + next.id + " " + next.hex + " " + hex_lower(stand_in_signature(by.blob, sha256(statement))) +
         "\n";
}

TEST(KeyStatement, TheKeyIdOfABlockIsTheOneConfigureDerivedForTheBuiltInKey) {
  EXPECT_EQ(key_id_of_blob(built_in_public_key()), signing_key_id());
  EXPECT_TRUE(key_id_of_blob(std::vector<std::uint8_t>(411, 0)).empty());
}

TEST(KeyStatement, AChainIsFollowedForwardLinkByLinkAndAnyBrokenLinkRefusesIt) {
  const key k0 = make_key(0), k1 = make_key(1), k2 = make_key(2), k3 = make_key(3);
  const std::string head = "VORTALINE-CHAVES 1\n";
  std::string long_chain = head;
  std::vector<key> keys = {k0};
  // keys[0] is k0 and link k leads from keys[k - 1] to keys[k], so nine rounds need ten keys.
  // Seeds 11 to 19 keep the new ones apart from k1, k2 and k3.
  for (int k = 1; k <= 9; ++k) {
    keys.push_back(make_key(10 + k));
    long_chain += link(keys[k - 1], keys[k - 1].id, keys[k]);
  }
  std::string eight = head;
  for (int k = 1; k <= 8; ++k) eight += link(keys[k - 1], keys[k - 1].id, keys[k]);
  std::string wrong_id = link(k0, k0.id, k1);
  // The line now names k2's id beside k1's block. Its signature still covers the text with k1's
  // id, so it no longer matches either, and the row expecting wrong_id also fixes that the id is
  // judged before the signature.
  wrong_id.replace(wrong_id.find(k1.id), k1.id.size(), k2.id);

  struct row {
    const char* what;
    std::string statements;
    key_chain_result expected;
    std::string last_id;
  };
  // Eight links pass and nine are malformed although every one of the nine is properly signed, so
  // the length of the chain alone refuses it. The start key counts as already used, which makes k0
  // to k1 to k0 a repeated key. In the sixth-field row, insert(4, ...) acts on the link before it
  // is joined to the header and lands just after "elo ".
  const row rows[] = {
      {"no statements", "", key_chain_result::ok, k0.id},
      {"one link", head + link(k0, k0.id, k1), key_chain_result::ok, k1.id},
      {"two links", head + link(k0, k0.id, k1) + link(k1, k1.id, k2), key_chain_result::ok, k2.id},
      {"eight links", eight, key_chain_result::ok, keys[8].id},
      {"nine links", long_chain, key_chain_result::malformed, ""},
      {"forged: signed by another key", head + link(k3, k0.id, k1), key_chain_result::bad_signature, ""},
      {"a link not from the key reached", head + link(k1, k1.id, k2), key_chain_result::wrong_signer, ""},
      {"links out of order", head + link(k1, k1.id, k2) + link(k0, k0.id, k1), key_chain_result::wrong_signer, ""},
      {"backwards", head + link(k0, k0.id, k1) + link(k1, k1.id, k0), key_chain_result::repeated_key, ""},
      {"round", head + link(k0, k0.id, k1) + link(k1, k1.id, k2) + link(k2, k2.id, k1), key_chain_result::repeated_key,
       ""},
      {"an id that is not its block's", head + wrong_id, key_chain_result::wrong_id, ""},
      {"no header", link(k0, k0.id, k1), key_chain_result::malformed, ""},
      {"a header alone", head, key_chain_result::malformed, ""},
      {"CR LF", "VORTALINE-CHAVES 1\r\n" + link(k0, k0.id, k1), key_chain_result::malformed, ""},
      {"no final LF", (head + link(k0, k0.id, k1)).substr(0, head.size() + link(k0, k0.id, k1).size() - 1),
       key_chain_result::malformed, ""},
      {"a sixth field", head + link(k0, k0.id, k1).insert(4, "x "), key_chain_result::malformed, ""},
      {"over 16 KiB", head + std::string(16384, 'a') + "\n", key_chain_result::malformed, ""},
  };
  const trusted_key start{k0.blob, k0.id};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    int checks = 0;
    trusted_key last;
    EXPECT_EQ(follow_key_chain(r.statements, start, stand_in_check, &checks, last), r.expected);
    if (r.expected == key_chain_result::ok) {
      EXPECT_EQ(last.id, r.last_id);
      // The id is worked out again from the returned block, so a result that pairs the right id
      // with another key's block fails.
      EXPECT_EQ(key_id_of_blob(last.blob), r.last_id);
    }
  }
}

}  // namespace
}  // namespace vortaline::updater
