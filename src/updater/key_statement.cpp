/*
 * Turns a text of key statements into the last key of a chain of signatures, and derives the id
 * that names a key block. follow_key_chain drives the rest: parse_key_statements splits the text
 * into views, then the links are checked in order, and a link's block becomes the current key once
 * its id and signature match. The statement text and the id are rebuilt here byte by byte, so a
 * change to either encoding makes existing signatures or ids stop matching.
 */
#include "updater/key_statement.h"

#include <algorithm>

#include "common/hex.h"
#include "updater/format_values.h"
#include "updater/signature.h"

namespace vortaline::updater {
namespace {

bool is_lower_hex_text(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// DER: a tag, its length in the shortest form, the contents.
void put_der(std::vector<std::uint8_t>& out, std::uint8_t tag, const std::vector<std::uint8_t>& contents) {
  out.push_back(tag);
  const std::size_t n = contents.size();
  // DER allows one length encoding per value. Contents of 385 bytes (0x181), such as a 384-byte
  // modulus with its zero byte, get 82 01 81.
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  out.insert(out.end(), contents.begin(), contents.end());
}

// A positive INTEGER from big-endian bytes without leading zeros.
void put_der_integer(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> value) {
  std::vector<std::uint8_t> contents;
  // A set top bit would make the INTEGER negative, so a zero byte goes first. The value must not
  // be empty, since its first byte is read.
  if (value[0] & 0x80) contents.push_back(0);
  contents.insert(contents.end(), value.begin(), value.end());
  put_der(out, 0x02, contents);
}

}  // namespace

key_statements_result parse_key_statements(std::string_view bytes, std::vector<key_link>& links) {
  links.clear();
  if (bytes.empty() || bytes.size() > key_statements_max_bytes) return key_statements_result::size;
  if (first_non_plain_byte(bytes) != bytes.size() || bytes.back() != '\n') return key_statements_result::text;
  line_reader lines(bytes);
  std::string_view line;
  lines.next(line);
  if (line != key_statements_header) return key_statements_result::header;
  while (lines.next(line)) {
    // Tested before the line is examined: a ninth link line gives too_many even when it is
    // malformed.
    if (links.size() == key_chain_max_links) return key_statements_result::too_many;
    // Exactly four spaces guarantee five fields, so each search below starts inside the line or at
    // its end.
    if (std::count(line.begin(), line.end(), ' ') != 4) return key_statements_result::link;
    std::string_view fields[5];
    std::size_t from = 0;
    for (std::string_view& field : fields) {
      const std::size_t space = line.find(' ', from);
      field = line.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from);
      // After the last field `space` is npos and this wraps to 0; the loop is over, so nothing
      // uses it.
      from = space + 1;
    }
    if (fields[0] != "elo" || !is_key_id_form(fields[1]) || !is_key_id_form(fields[2]) ||
        !is_lower_hex_text(fields[3], key_block_hex_digits) || !is_lower_hex_text(fields[4], key_signature_hex_digits)) {
      return key_statements_result::link;
    }
    links.push_back({fields[1], fields[2], fields[3], fields[4]});
  }
  if (links.empty()) return key_statements_result::too_many;
  return key_statements_result::ok;
}

std::string key_statement_text(std::string_view signer_id, std::string_view next_id, std::string_view next_block_hex) {
  std::string text(key_statement_header);
  text += "\nde ";
  text += signer_id;
  text += "\npara ";
  text += next_id;
  text += "\nchave ";
  text += next_block_hex;
  text += "\n";
  return text;
}

std::string key_id_of_blob(std::span<const std::uint8_t> blob) {
  if (check_public_key_blob(blob) == 0) return {};
  // The exponent length is little-endian: bytes 03 00 give 3. What follows the exponent is the
  // modulus.
  const std::size_t exponent_length = blob[8] | (blob[9] << 8);
  const auto exponent = blob.subspan(public_key_blob_header_size, exponent_length);
  const auto modulus = blob.subspan(public_key_blob_header_size + exponent_length);
  std::vector<std::uint8_t> integers, rsa_key, bit_string, algorithm, body, spki;
  // Built from the inside out, because a DER length can be written only when the contents are
  // complete.
  put_der_integer(integers, modulus);
  put_der_integer(integers, exponent);
  put_der(rsa_key, 0x30, integers);
  bit_string.push_back(0);  // no unused bits
  bit_string.insert(bit_string.end(), rsa_key.begin(), rsa_key.end());
  // AlgorithmIdentifier: rsaEncryption (1.2.840.113549.1.1.1) with NULL parameters.
  algorithm = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
  body = algorithm;
  put_der(body, 0x03, bit_string);
  put_der(spki, 0x30, body);
  const sha256_digest digest = sha256(std::span<const std::uint8_t>(spki));
  // A byte gives two hex digits, so 16 digits take the first 8 bytes of the digest.
  return std::string(key_id_prefix) + hex_lower(std::span<const std::uint8_t>(digest.data(), key_id_digits / 2));
}

key_chain_result follow_key_chain(std::string_view statements, const trusted_key& start, signature_check check,
                                  void* context, trusted_key& last) {
  // Set before any check, so a failure leaves the caller with the starting key, not one from
  // halfway along the chain.
  last = start;
  if (statements.empty()) return key_chain_result::ok;
  std::vector<key_link> links;
  if (parse_key_statements(statements, links) != key_statements_result::ok) return key_chain_result::malformed;
  // The starting id counts as seen, which refuses a link leading back to it.
  std::vector<std::string> seen = {start.id};
  trusted_key current = start;
  for (const key_link& link : links) {
    if (link.signer_id != current.id) return key_chain_result::wrong_signer;
    for (const std::string& id : seen) {
      if (link.next_id == id) return key_chain_result::repeated_key;
    }
    std::vector<std::uint8_t> next_blob, signature;
    if (!bytes_from_hex(link.next_block_hex, next_blob) || check_public_key_blob(next_blob) == 0) {
      return key_chain_result::bad_key;
    }
    if (key_id_of_blob(next_blob) != link.next_id) return key_chain_result::wrong_id;
    // The result goes untested because the parser has already held this field to 768 lowercase hex
    // digits.
    bytes_from_hex(link.signature_hex, signature);
    const sha256_digest digest = sha256(key_statement_text(link.signer_id, link.next_id, link.next_block_hex));
    // Verified under the key reached so far; `current` moves to the next block only after this
    // passes.
    if (!check(context, current.blob, digest, signature)) return key_chain_result::bad_signature;
    seen.emplace_back(link.next_id);
    current = {std::move(next_blob), std::string(link.next_id)};
  }
  last = std::move(current);
  return key_chain_result::ok;
}

}  // namespace vortaline::updater
