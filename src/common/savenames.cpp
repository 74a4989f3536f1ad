/*
 * Makes the names of save files and recognises them again without keeping a list. Both directions
 * meet in checkletters: savefilename appends its result to the random letters, and savefilekind
 * computes it anew from a found entry and compares. A change to the hash, the alphabet or the
 * lengths therefore leaves files under earlier names unrecognised.
 */
#include "common/savenames.h"

#include <cstdint>
#include <random>

namespace {

constexpr std::string_view kSavingInfix = ".saving-";
constexpr std::size_t kRandomLetters = 6;
constexpr std::size_t kCheckLetters = 6;
constexpr std::string_view kLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// FNV-1a: no secret, only a part of the name that no one types by chance.
std::uint64_t mix(std::uint64_t hash, std::string_view bytes) {
  for (const char byte : bytes) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3U;
  }
  return hash;
}

std::string checkletters(std::string_view random, const std::string& target, savefile kind) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  hash = mix(hash, kind == savefile::temporary ? "temporary" : "journal");
  // The size plus one takes in the closing NUL, which marks off the target from the random letters
  // after it.
  hash = mix(hash, std::string_view(target.c_str(), target.size() + 1));
  hash = mix(hash, random);
  std::string letters;
  for (std::size_t i = 0; i < kCheckLetters; ++i) {
    // Takes base-62 digits, lowest first: a hash of 125 would give "bcaaaa".
    letters += kLetters[hash % kLetters.size()];
    hash /= kLetters.size();
  }
  return letters;
}

}  // namespace

std::string savefilename(const std::string& target, savefile kind) {
  // One generator per thread needs no lock. The folder is not looked at, so a name could already
  // be taken.
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string letters;
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    letters += kLetters[pick(random)];
  }
  return target + std::string(kSavingInfix) + letters + checkletters(letters, target, kind);
}

std::optional<savefile> savefilekind(std::string_view entry, const std::string& target) {
  const std::size_t prefix = target.size() + kSavingInfix.size();
  // For "a.ini" only entries of 5 + 8 + 12 = 25 bytes go on, which also keeps the substr calls
  // below in range.
  if (entry.size() != prefix + kRandomLetters + kCheckLetters || !entry.starts_with(target) ||
      !entry.substr(target.size()).starts_with(kSavingInfix)) {
    return std::nullopt;
  }
  const std::string_view random = entry.substr(prefix, kRandomLetters);
  const std::string_view check = entry.substr(prefix + kRandomLetters);
  for (const savefile kind : {savefile::temporary, savefile::journal}) {
    if (check == checkletters(random, target, kind)) {
      return kind;
    }
  }
  return std::nullopt;
}
