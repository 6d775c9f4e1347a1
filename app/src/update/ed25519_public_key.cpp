/*
 * Reads an Ed25519 public key from hex and accepts it only if its 32 bytes encode a point of the
 * curve. publicKeyFromHex builds the bytes; isCurvePoint then works out x squared from y and tests
 * whether it has a root, without computing x. The field functions beneath return fully reduced
 * numbers, so a plain == on the limbs is a valid test of equality.
 */
#include <array>
#include <cstdint>

#include "update/ed25519_verify.h"

namespace hx {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Arithmetic modulo p = 2^255 - 19, just enough to decode a point once when a key is loaded: a built-in key
// that is no point would refuse every update as "not signed", which hides a broken build behind a message
// about the download. Numbers are eight 32-bit limbs, least significant first, always reduced below p.
using Field = std::array<std::uint32_t, 8>;

constexpr Field kP = {0xffffffed, 0xffffffff, 0xffffffff, 0xffffffff,
                      0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff};
constexpr Field kPMinus2 = {0xffffffeb, 0xffffffff, 0xffffffff, 0xffffffff,
                            0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff};
constexpr Field kHalfPMinus1 = {0xfffffff6, 0xffffffff, 0xffffffff, 0xffffffff,
                                0xffffffff, 0xffffffff, 0xffffffff, 0x3fffffff};
// The curve's d = -121665/121666.
constexpr Field kD = {0x135978a3, 0x75eb4dca, 0x4141d8ab, 0x00700a4d,
                      0x7779e898, 0x8cc74079, 0x2b6ffe73, 0x52036cee};
constexpr Field kOne = {1, 0, 0, 0, 0, 0, 0, 0};

bool atLeast(const Field& a, const Field& b) {
  for (int i = 7; i >= 0; --i) {
    if (a[i] != b[i])
      return a[i] > b[i];
  }
  return true;
}

// Needs a >= p, or the last borrow would be lost. A limb that falls below zero wraps in 64 bits
// and sets bit 63, which is the borrow for the next limb.
void subtractP(Field& a) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t difference = std::uint64_t{a[i]} - kP[i] - borrow;
    a[i] = static_cast<std::uint32_t>(difference);
    borrow = difference >> 63;
  }
}

// From a value below 2^256 plus `overflow` times 2^256, where 2^256 is 38 modulo p.
Field reduced(Field value, std::uint64_t overflow) {
  // An overflow of 1 adds 38 at the bottom. If that carries out of the top limb, extra is 1 again
  // and the outer loop folds it in as another 38.
  for (std::uint64_t extra = overflow * 38; extra != 0; extra *= 38) {
    for (std::size_t i = 0; i < 8 && extra != 0; ++i) {
      const std::uint64_t sum = std::uint64_t{value[i]} + extra;
      value[i] = static_cast<std::uint32_t>(sum);
      extra = sum >> 32;
    }
  }
  // Two rounds at most: the largest value, 2^256 - 1, is 2p + 37 and ends as 37.
  while (atLeast(value, kP))
    subtractP(value);
  return value;
}

Field add(const Field& a, const Field& b) {
  Field sum{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t limb = std::uint64_t{a[i]} + b[i] + carry;
    sum[i] = static_cast<std::uint32_t>(limb);
    carry = limb >> 32;
  }
  return reduced(sum, carry);
}

// p - a, which cannot go below zero while a is reduced. For a = 0 it gives p itself, which
// reduced() turns into 0.
Field negate(const Field& a) {
  Field difference{};
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t limb = std::uint64_t{kP[i]} - a[i] - borrow;
    difference[i] = static_cast<std::uint32_t>(limb);
    borrow = limb >> 63;
  }
  return reduced(difference, 0);
}

Field multiply(const Field& a, const Field& b) {
  std::array<std::uint32_t, 16> product{};
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      // Fits exactly: (2^32 - 1)^2 plus two more values of 2^32 - 1 is 2^64 - 1.
      const std::uint64_t limb = std::uint64_t{a[i]} * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint32_t>(limb);
      carry = limb >> 32;
    }
    product[i + 8] = static_cast<std::uint32_t>(carry);
  }
  Field low{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t limb = std::uint64_t{product[i]} + std::uint64_t{product[i + 8]} * 38 + carry;
    low[i] = static_cast<std::uint32_t>(limb);
    carry = limb >> 32;
  }
  return reduced(low, carry);
}

Field power(const Field& base, const Field& exponent) {
  Field result = kOne;
  for (int bit = 255; bit >= 0; --bit) {
    // Square and multiply from the top bit down: exponent 5, binary 101, takes the result through
    // base, base^2 and base^5.
    result = multiply(result, result);
    if ((exponent[bit / 32] >> (bit % 32)) & 1)
      result = multiply(result, base);
  }
  return result;
}

// RFC 8032, 5.1.3: y below p, and x^2 = (y^2 - 1) / (d y^2 + 1) has a root, which is 0 only with sign 0.
bool isCurvePoint(const Ed25519PublicKey& key) {
  Field y{};
  for (std::size_t i = 0; i < key.size(); ++i)
    y[i / 4] |= std::uint32_t{key[i]} << (8 * (i % 4));
  // The top bit of the last byte is the sign of x, not part of y, so it must come off before y is
  // compared with p.
  const bool negativeX = (y[7] >> 31) != 0;
  y[7] &= 0x7fffffff;
  if (atLeast(y, kP))
    return false;
  const Field ySquared = multiply(y, y);
  const Field numerator = add(ySquared, negate(kOne));
  const Field denominator = add(multiply(kD, ySquared), kOne);
  // Divides by multiplying with the inverse, which by Fermat is denominator^(p-2). The denominator
  // cannot be 0, as -1/d is not a square modulo p.
  const Field xSquared = multiply(numerator, power(denominator, kPMinus2));
  if (xSquared == Field{})
    return !negativeX;
  // Euler's criterion: a non-zero number is a square exactly when its power (p-1)/2 is 1; for the
  // others it is p-1.
  return power(xSquared, kHalfPMinus1) == kOne;
}

}  // namespace

std::optional<Ed25519PublicKey> publicKeyFromHex(std::string_view hex) {
  Ed25519PublicKey key{};
  if (hex.size() != key.size() * 2)
    return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hexDigit(hex[2 * i]);
    const int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (!isCurvePoint(key))
    return std::nullopt;
  return key;
}

}  // namespace hx
