// Case on arbitrary bytes: upper-casing keeps a name's kind (UTF-8 or not) and is done once and
// for all, a name is one name with its upper-cased form, and the folded order is the byte order
// of the upper-cased forms, whichever way round the two names come; the ASCII paths of
// upper-casing, ordering and matching give what the Unicode table alone gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "case fault: %s\n", what);
    std::abort();
  }
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte says where the input splits into two names.
  const std::size_t split = size == 0 ? 0 : data[0] % size;
  const std::string_view a = input.substr(0, split);
  const std::string_view b = input.substr(split);
  for (const std::string_view name : {a, b}) {
    const std::string upper = uppercased(name);
    require(upper == tableuppercased(name), "the ASCII path upper-cased otherwise than the table");
    require(isutf8(upper) == isutf8(name), "upper-casing changed whether the name is UTF-8");
    require(uppercased(upper) == upper, "upper-casing twice changed the name again");
    require(foldedequal(name, upper), "a name differs from its upper-cased form");
    require(uppercasedchars(name) == uppercasedchars(upper), "the characters differ");
    require(isutf8(name) || upper.size() == name.size(), "a non-UTF-8 name changed its length");
    const std::size_t start = lastcharsstart(name, 3);
    require(start <= name.size(), "the last characters start past the end");
    require(!isutf8(name) || isutf8(name.substr(start)), "the last characters split a character");
  }
  const int order = sign(foldedcompare(a, b));
  require(order == sign(tablefoldedcompare(a, b)),
          "the ASCII path ordered otherwise than the table");
  // NUL-ended copies: a NUL in the input ends the texts there.
  const std::string az(a);
  const std::string bz(b);
  require(sign(foldedcompare(az.c_str(), bz.c_str())) ==
              sign(tablefoldedcompare(az.c_str(), bz.c_str())),
          "the NUL-ended ASCII path ordered otherwise than the table");
  // Matching takes up to length times length steps: name-sized inputs are enough for it.
  constexpr std::size_t kNameLimit = 1024;
  require(a.size() > kNameLimit || b.size() > kNameLimit ||
              wildcardmatch(a, b) == tablewildcardmatch(a, b),
          "the ASCII path matched otherwise than the table");
  require(order == -sign(foldedcompare(b, a)), "the folded order is not antisymmetric");
  require(order == sign(uppercased(a).compare(uppercased(b))),
          "the folded order is not the order of the upper-cased forms");
  return 0;
}
