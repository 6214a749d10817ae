#pragma once
// The publisher's side of a planned key change: the key statements file (chaves.txt) that the
// current key signs to name the next, kept by the publisher and put beside every manifest signed
// by a successor key.
#include <string>
#include <vector>

#include "publicar/signing_key.h"
#include "updater/key_statement.h"

namespace vortaline::publicar {

// Appends to the statements at `path` (a new file when there is none) a link signed by
// `current` naming `next`. The chain must end at `current` (an empty one: `current` is the key
// built into the installed programs). False with a message; the file is then unchanged.
bool add_key_link(const std::string& path, EVP_PKEY* current, EVP_PKEY* next, std::string& error);

// Follows `statements` from `start` with OpenSSL, as the applier will.
updater::key_chain_result follow_statements(const std::string& statements, EVP_PKEY* start,
                                            updater::trusted_key& last);

// What a refused chain means, for a message.
std::string key_chain_problem(updater::key_chain_result result);

}  // namespace vortaline::publicar
