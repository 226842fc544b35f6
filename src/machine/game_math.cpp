// The game's sine and cosine. Doubles: the argument reduced exactly with the
// binary digits of 2/pi (integer arithmetic, the same for every argument
// size), then a polynomial on [-pi/4, pi/4] with the remainder's low part.
// Floats: a remainder in double (one fused multiply-subtract below 120, 96
// bits of 4/pi above) and a short polynomial.
#include "machine/game_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorax {

namespace {

__extension__ typedef unsigned __int128 U128;

// 2/pi in binary, 64 bits a word after the binary point: enough words for
// the largest double.
constexpr std::uint64_t kTwoOverPi[20] = {
    0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull, 0xdb6295993c439041ull, 0xfe5163abdebbc561ull,
    0xb7246e3a424dd2e0ull, 0x06492eea09d1921cull, 0xfe1deb1cb129a73eull, 0xe88235f52ebb4484ull,
    0xe99c7026b45f7e41ull, 0x3991d639835339f4ull, 0x9c845f8bbdf9283bull, 0x1ff897ffde05980full,
    0xef2f118b5a0a6d1full, 0x6d367ecf27cb09b7ull, 0x4f463f669e5fea2dull, 0x7527bac7ebe5f17bull,
    0x3d0739f78a5292eaull, 0x6bfb5fb11f8d5d08ull, 0x56033046fc7b6babull, 0xf0cfbc209af4361dull};

// pi/2 as the sum of two doubles, and pi/4 rounded down.
constexpr double kHalfPiHi = 0x1.921fb54442d18p0;
constexpr double kHalfPiLo = 0x1.1a62633145c07p-54;
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;

// Minimax polynomials for sin and cos on [-pi/4, pi/4].
constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;

// sin(x + y) for |x| <= pi/4, y a small correction of x.
double KernelSin(double x, double y) {
  double z = x * x;
  double v = z * x;
  double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
  return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

// cos(x + y) for |x| <= pi/4, y a small correction of x.
double KernelCos(double x, double y) {
  double z = x * x;
  double w = z * z;
  double r = z * (kC1 + z * (kC2 + z * kC3)) + w * w * (kC4 + z * (kC5 + z * kC6));
  double hz = 0.5 * z;
  w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// a * b = p + the returned error, exactly (Dekker's product).
double ProductError(double a, double b, double p) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  double ca = kSplit * a, cb = kSplit * b;
  double ah = ca - (ca - a), al = a - ah;
  double bh = cb - (cb - b), bl = b - bh;
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// 64 bits of the 320-bit number q (least significant word first) from bit
// `pos` up.
std::uint64_t Bits64(const std::uint64_t (&q)[5], int pos) {
  int word = pos / 64, shift = pos % 64;
  std::uint64_t low = word < 5 ? q[word] >> shift : 0;
  std::uint64_t high = shift != 0 && word + 1 < 5 ? q[word + 1] << (64 - shift) : 0;
  return low | high;
}

struct Reduced {
  int quadrant;   // x = quadrant * pi/2 + r, modulo 2 pi
  double hi, lo;  // r, |r| <= pi/4 (plus rounding)
};

// x (finite, above pi/4) as quadrant and remainder.
Reduced Reduce(double x) {
  int exponent;
  double fraction = std::frexp(x, &exponent);
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));  // x = m 2^e exactly
  int e = exponent - 53;
  // Words of 2/pi whose product with x is a multiple of 4 leave the
  // quadrant and the remainder as they are.
  int first = e >= 2 ? (e - 2) / 64 : 0;
  std::uint64_t q[5];
  U128 carry = 0;
  for (int k = 3; k >= 0; --k) {
    U128 p = static_cast<U128>(m) * kTwoOverPi[first + k] + carry;
    q[3 - k] = static_cast<std::uint64_t>(p);
    carry = p >> 64;
  }
  q[4] = static_cast<std::uint64_t>(carry);
  // x 2/pi = q 2^-point: two bits of quadrant above the point, 128 of
  // fraction below it (point is 191 or more).
  int point = 64 * (first + 4) - e;
  Reduced out{static_cast<int>(Bits64(q, point) & 3), 0, 0};
  U128 frac = (static_cast<U128>(Bits64(q, point - 64)) << 64) | Bits64(q, point - 128);
  bool negative = (frac >> 127) != 0;
  if (negative) {
    // Nearer the next quadrant: the remainder is negative.
    frac = ~frac + 1;
    out.quadrant = (out.quadrant + 1) & 3;
  }
  if (frac == 0) return out;
  int zeros = 0;
  while ((frac >> 127) == 0) {
    frac <<= 1;
    ++zeros;
  }
  double gHi = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(frac >> 75)), -53 - zeros);
  double gLo = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(frac >> 11)), -117 - zeros);
  // r = (gHi + gLo) pi/2 in double-double.
  double p = gHi * kHalfPiHi;
  double t = ProductError(gHi, kHalfPiHi, p) + (gHi * kHalfPiLo + gLo * kHalfPiHi);
  out.hi = p + t;
  out.lo = t - (out.hi - p);
  if (negative) {
    out.hi = -out.hi;
    out.lo = -out.lo;
  }
  return out;
}

// The float forms: a remainder in double and a short polynomial with fused
// multiply-adds (std::fma rounds once, the same everywhere), giving
// glibc's results on x86-64 bit for bit.
struct FloatPolynomial {
  double c0, c1, c2, c3, c4;  // cosine (negated in the second set)
  double s1, s2, s3;          // sine
};
constexpr FloatPolynomial kFloatPolynomials[2] = {
    {0x1p0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16,
     -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13},
    {-0x1p0, 0x1.ffffffd0c621cp-2, -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10, -0x1.99343027bf8c3p-16,
     -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13}};
constexpr double kQuadrantSign[4] = {1.0, -1.0, -1.0, 1.0};

// 4/pi, 192 bits, as 32-bit windows a byte apart.
constexpr std::uint32_t kFourOverPiWindows[24] = {
    0x000000a2, 0x0000a2f9, 0x00a2f983, 0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041};

// sin (odd quadrant: cos) of x, x2 = x * x, |x| <= pi/4.
float FloatPolynomialValue(double x, double x2, const FloatPolynomial& p, int quadrant) {
  if ((quadrant & 1) == 0) {
    double x3 = x * x2;
    double s1 = std::fma(x2, p.s3, p.s2);
    double x7 = x3 * x2;
    double s = std::fma(x3, p.s1, x);
    return static_cast<float>(std::fma(x7, s1, s));
  }
  double x4 = x2 * x2;
  double c2 = std::fma(x2, p.c4, p.c3);
  double c1 = std::fma(x2, p.c1, p.c0);
  double x6 = x4 * x2;
  double c = std::fma(x4, p.c2, c1);
  return static_cast<float>(std::fma(x6, c2, c));
}

float SinCosFloat(float y, bool cosine) {
  std::uint32_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  const std::uint32_t top = (bits >> 20) & 0x7ff;  // exponent and 3 bits, no sign
  double x = y;
  if (top < 0x3f4) {  // below 0.75
    if (top < 0x398) return cosine ? 1.0f : y;  // below 2^-12
    return FloatPolynomialValue(x, x * x, kFloatPolynomials[0], cosine ? 1 : 0);
  }
  int quadrant;
  int signQuadrant;  // the quadrant for the signs: a negative large x counts one more
  if (top < 0x42f) {  // below 120: one multiply-subtract of pi/2
    double r = x * 0x1.45f306dc9c883p+23;  // 2/pi 2^24
    quadrant = (static_cast<std::int32_t>(r) + 0x800000) >> 24;
    x = std::fma(-static_cast<double>(quadrant), kHalfPiHi, x);
    signQuadrant = quadrant;
  } else if (top < 0x7f8) {
    // 2^62 (x 4/pi mod 8), exactly, from 96 bits of 4/pi.
    const std::uint32_t* window = &kFourOverPiWindows[(bits >> 26) & 15];
    std::uint32_t m = ((bits & 0xffffff) | 0x800000) << ((bits >> 23) & 7);
    std::uint64_t high = static_cast<std::uint32_t>(m * window[0]);
    std::uint64_t middle = static_cast<std::uint64_t>(m) * window[4];
    std::uint64_t low = static_cast<std::uint64_t>(m) * window[8];
    std::uint64_t fixed = ((low >> 32) | (high << 32)) + middle;
    std::uint64_t n = (fixed + (1ull << 61)) >> 62;
    fixed -= n << 62;
    x = static_cast<double>(static_cast<std::int64_t>(fixed)) * 0x1.921fb54442d18p-62;  // 2 pi 2^-64
    quadrant = static_cast<int>(n);
    signQuadrant = quadrant + static_cast<int>(bits >> 31);
  } else {
    return y - y;
  }
  const double sign = kQuadrantSign[signQuadrant & 3];
  const FloatPolynomial& p = kFloatPolynomials[(signQuadrant & 2) != 0 ? 1 : 0];
  return FloatPolynomialValue(x * sign, x * x, p, cosine ? quadrant ^ 1 : quadrant);
}

}  // namespace

double Sin(double x) {
  if (!std::isfinite(x)) return x - x;
  double ax = std::fabs(x);
  if (ax <= kQuarterPi) return KernelSin(x, 0.0);
  Reduced r = Reduce(ax);
  double s;
  switch (r.quadrant) {
    case 0:
      s = KernelSin(r.hi, r.lo);
      break;
    case 1:
      s = KernelCos(r.hi, r.lo);
      break;
    case 2:
      s = -KernelSin(r.hi, r.lo);
      break;
    default:
      s = -KernelCos(r.hi, r.lo);
      break;
  }
  return x < 0 ? -s : s;
}

double Cos(double x) {
  if (!std::isfinite(x)) return x - x;
  double ax = std::fabs(x);
  if (ax <= kQuarterPi) return KernelCos(ax, 0.0);
  Reduced r = Reduce(ax);
  switch (r.quadrant) {
    case 0:
      return KernelCos(r.hi, r.lo);
    case 1:
      return -KernelSin(r.hi, r.lo);
    case 2:
      return -KernelCos(r.hi, r.lo);
    default:
      return KernelSin(r.hi, r.lo);
  }
}

float Sin(float x) { return SinCosFloat(x, false); }
float Cos(float x) { return SinCosFloat(x, true); }

double Hypot(double x, double y) { return std::sqrt(x * x + y * y); }

}  // namespace zorax
