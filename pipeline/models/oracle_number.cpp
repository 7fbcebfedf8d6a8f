/*
 * Turns the text of a JSON number into a double by the reference's inexact route. split_number
 * reduces the text to a sign, a 64-bit integer and a decimal exponent, and from_parts scales that
 * integer by a power of ten. read_number_once joins the two, and read_score runs them twice with
 * the shortest printed form in between. Calls share nothing but the constant table. A correctly
 * rounded parser in place of these steps would change low bits that decide between tied paths.
 */
#include "pipeline/models/oracle_number.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace models {
namespace {

// Every power of ten as a literal, each correctly rounded on its own
// (products of repeated multiplication drift from 1e23 on).
constexpr std::array<double, 309> kPowers = {
    1e000, 1e001, 1e002, 1e003, 1e004, 1e005, 1e006, 1e007,
    1e008, 1e009, 1e010, 1e011, 1e012, 1e013, 1e014, 1e015,
    1e016, 1e017, 1e018, 1e019, 1e020, 1e021, 1e022, 1e023,
    1e024, 1e025, 1e026, 1e027, 1e028, 1e029, 1e030, 1e031,
    1e032, 1e033, 1e034, 1e035, 1e036, 1e037, 1e038, 1e039,
    1e040, 1e041, 1e042, 1e043, 1e044, 1e045, 1e046, 1e047,
    1e048, 1e049, 1e050, 1e051, 1e052, 1e053, 1e054, 1e055,
    1e056, 1e057, 1e058, 1e059, 1e060, 1e061, 1e062, 1e063,
    1e064, 1e065, 1e066, 1e067, 1e068, 1e069, 1e070, 1e071,
    1e072, 1e073, 1e074, 1e075, 1e076, 1e077, 1e078, 1e079,
    1e080, 1e081, 1e082, 1e083, 1e084, 1e085, 1e086, 1e087,
    1e088, 1e089, 1e090, 1e091, 1e092, 1e093, 1e094, 1e095,
    1e096, 1e097, 1e098, 1e099, 1e100, 1e101, 1e102, 1e103,
    1e104, 1e105, 1e106, 1e107, 1e108, 1e109, 1e110, 1e111,
    1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119,
    1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127,
    1e128, 1e129, 1e130, 1e131, 1e132, 1e133, 1e134, 1e135,
    1e136, 1e137, 1e138, 1e139, 1e140, 1e141, 1e142, 1e143,
    1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150, 1e151,
    1e152, 1e153, 1e154, 1e155, 1e156, 1e157, 1e158, 1e159,
    1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167,
    1e168, 1e169, 1e170, 1e171, 1e172, 1e173, 1e174, 1e175,
    1e176, 1e177, 1e178, 1e179, 1e180, 1e181, 1e182, 1e183,
    1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190, 1e191,
    1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199,
    1e200, 1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207,
    1e208, 1e209, 1e210, 1e211, 1e212, 1e213, 1e214, 1e215,
    1e216, 1e217, 1e218, 1e219, 1e220, 1e221, 1e222, 1e223,
    1e224, 1e225, 1e226, 1e227, 1e228, 1e229, 1e230, 1e231,
    1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239,
    1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246, 1e247,
    1e248, 1e249, 1e250, 1e251, 1e252, 1e253, 1e254, 1e255,
    1e256, 1e257, 1e258, 1e259, 1e260, 1e261, 1e262, 1e263,
    1e264, 1e265, 1e266, 1e267, 1e268, 1e269, 1e270, 1e271,
    1e272, 1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279,
    1e280, 1e281, 1e282, 1e283, 1e284, 1e285, 1e286, 1e287,
    1e288, 1e289, 1e290, 1e291, 1e292, 1e293, 1e294, 1e295,
    1e296, 1e297, 1e298, 1e299, 1e300, 1e301, 1e302, 1e303,
    1e304, 1e305, 1e306, 1e307, 1e308,
};

struct Parts {
  bool positive = true;
  std::uint64_t significand = 0;
  int exponent = 0;
};

// Appends a decimal digit, or returns false and leaves the significand as it was when the result
// would pass 64 bits. Testing before multiplying avoids wraparound: after 1844674407370955161, a 5
// gives exactly the largest value and is taken, while a 6 is refused.
bool push_digit(std::uint64_t& significand, unsigned digit) {
  if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
  significand = significand * 10 + digit;
  return true;
}

int saturating_exponent(long long value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Digits past what 64 bits hold are dropped, counted in the exponent for the
// integer part; the exponent saturates.
Parts split_number(std::string_view s) {
  Parts parts;
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    parts.positive = false;
    ++i;
  }
  bool saturated = false;
  long long exponent = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // The first refused digit ends collection for good, since a smaller digit after it might fit
    // but would land in the wrong place. 18446744073709551616 becomes 1844674407370955161 with
    // exponent 1.
    if (saturated || !push_digit(parts.significand, static_cast<unsigned>(s[i] - '0'))) {
      saturated = true;
      ++exponent;
    }
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // A kept fraction digit lowers the exponent by one, so 0.25 gives 25 and -2. A dropped one
      // changes neither field.
      if (!saturated) {
        if (push_digit(parts.significand, static_cast<unsigned>(s[i] - '0'))) {
          --exponent;
        } else {
          saturated = true;
        }
      }
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negate = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negate = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Capped at each digit, so that a long exponent cannot overflow value.
      value = std::min<long long>(value * 10 + (s[i] - '0'), std::numeric_limits<int>::max());
    }
    exponent += negate ? -value : value;
  }
  parts.exponent = saturating_exponent(exponent);
  return parts;
}

// For exponents within the table there are at most two roundings: when an integer above 2^53
// becomes a double, and at the one multiplication or division. 15 with exponent -4 is 15 / 1e4,
// not 15 * 1e-4, whose inexact factor could give other bits.
double from_parts(const Parts& parts) {
  double f = static_cast<double>(parts.significand);
  int exponent = parts.exponent;
  const double infinity = std::numeric_limits<double>::infinity();
  for (;;) {
    // Negating as unsigned keeps the lowest int, which has no positive counterpart, well defined.
    const unsigned magnitude = exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
    if (magnitude < kPowers.size()) {
      if (exponent >= 0) {
        f *= kPowers[magnitude];
        if (std::isinf(f)) return parts.positive ? infinity : -infinity;
      } else {
        f /= kPowers[magnitude];
      }
      break;
    }
    // Comes before the overflow exit so that 0e999 is zero, not infinity. It also ends the loop
    // early for hugely negative exponents, once f has underflowed.
    if (f == 0.0) break;
    if (exponent >= 0) return parts.positive ? infinity : -infinity;
    // Exponents below -308 are worked off in steps: for 1e-310, f becomes 1 / 1e308 and the
    // exponent -2, and the next round divides by 1e2.
    f /= 1e308;
    exponent += 308;
  }
  return parts.positive ? f : -f;
}

}  // namespace

double read_number_once(std::string_view lexeme) { return from_parts(split_number(lexeme)); }

double read_score(std::string_view lexeme) {
  const double first = read_number_once(lexeme);
  // to_chars would write an infinity as letters, which split_number would read as zero for want of
  // digits.
  if (!std::isfinite(first)) return first;
  char text[64];
  // The shortest form of a double takes at most 24 characters, so the buffer is large enough. No
  // terminator is written, hence the length taken from ptr.
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, first);
  return read_number_once(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

}  // namespace models
