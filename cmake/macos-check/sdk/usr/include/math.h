/*
 * Maps the floating-point tests to compiler builtins and declares the math functions, most of them
 * through helper macros that write out the three precisions. The tests are macros, so one name
 * takes float, double and long double. The helpers are undefined again at the end and do not reach
 * the including code.
 */
#ifndef _TOVRA_MATH_H
#define _TOVRA_MATH_H

#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("0x7fc00000")
/* Written as a subtraction because 2147483648 does not fit an int. Zero and NaN share this value,
   so an ilogb result alone cannot tell them apart. */
#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN (-2147483647 - 1)
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
/* Errors are announced through floating-point exceptions, not through errno. */
#define math_errhandling MATH_ERREXCEPT

/* The builtin wants its five results in the order NaN, infinite, normal, subnormal, zero, which is
   not the numeric order above: zero comes last here though FP_ZERO is 3. */
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isnormal(x) __builtin_isnormal(x)
#define isfinite(x) __builtin_isfinite(x)
/* Keeps the sign: 1 for positive infinity, -1 for negative, 0 otherwise. */
#define isinf(x) __builtin_isinf_sign(x)
#define isnan(x) __builtin_isnan(x)
#define signbit(x) __builtin_signbit(x)
/* Unlike the plain operators, these comparisons raise no invalid exception for a quiet NaN; this
   one is then 0. */
#define isgreater(x, y) __builtin_isgreater((x), (y))
#define isgreaterequal(x, y) __builtin_isgreaterequal((x), (y))
#define isless(x, y) __builtin_isless((x), (y))
#define islessequal(x, y) __builtin_islessequal((x), (y))
#define islessgreater(x, y) __builtin_islessgreater((x), (y))
#define isunordered(x, y) __builtin_isunordered((x), (y))

#ifdef __cplusplus
extern "C" {
#endif

typedef float float_t;
typedef double double_t;

/* Each function in its double, float and long double forms. */
/* clang-format off */
#define _TOVRA_MATH_1(name) \
    double name(double); float name##f(float); long double name##l(long double);
#define _TOVRA_MATH_2(name)                                                     \
    double name(double, double); float name##f(float, float);                   \
    long double name##l(long double, long double);
/* For functions whose result type stays the same whatever the argument: ilogb, ilogbf and ilogbl
   all return int. */
#define _TOVRA_MATH_R(result, name) \
    result name(double); result name##f(float); result name##l(long double);

_TOVRA_MATH_1(acos) _TOVRA_MATH_1(asin) _TOVRA_MATH_1(atan) _TOVRA_MATH_2(atan2)
_TOVRA_MATH_1(cos) _TOVRA_MATH_1(sin) _TOVRA_MATH_1(tan)
_TOVRA_MATH_1(acosh) _TOVRA_MATH_1(asinh) _TOVRA_MATH_1(atanh)
_TOVRA_MATH_1(cosh) _TOVRA_MATH_1(sinh) _TOVRA_MATH_1(tanh)
_TOVRA_MATH_1(exp) _TOVRA_MATH_1(exp2) _TOVRA_MATH_1(expm1)
_TOVRA_MATH_1(log) _TOVRA_MATH_1(log10) _TOVRA_MATH_1(log2) _TOVRA_MATH_1(log1p)
_TOVRA_MATH_1(logb) _TOVRA_MATH_R(int, ilogb)
_TOVRA_MATH_1(fabs) _TOVRA_MATH_1(cbrt) _TOVRA_MATH_1(sqrt) _TOVRA_MATH_2(hypot)
_TOVRA_MATH_2(pow) _TOVRA_MATH_1(erf) _TOVRA_MATH_1(erfc) _TOVRA_MATH_1(lgamma)
_TOVRA_MATH_1(tgamma) _TOVRA_MATH_1(ceil) _TOVRA_MATH_1(floor) _TOVRA_MATH_1(nearbyint)
_TOVRA_MATH_1(rint) _TOVRA_MATH_R(long, lrint) _TOVRA_MATH_R(long long, llrint)
_TOVRA_MATH_1(round) _TOVRA_MATH_R(long, lround) _TOVRA_MATH_R(long long, llround)
_TOVRA_MATH_1(trunc) _TOVRA_MATH_2(fmod) _TOVRA_MATH_2(remainder) _TOVRA_MATH_2(copysign)
_TOVRA_MATH_2(nextafter) _TOVRA_MATH_2(fdim) _TOVRA_MATH_2(fmax) _TOVRA_MATH_2(fmin)
    /* clang-format on */

    double fma(double, double, double);
float fmaf(float, float, float);
long double fmal(long double, long double, long double);
/* Splits a value into a fraction in [0.5, 1) and a power of two: 8.0 gives 0.5 and stores 4, and
   ldexp(0.5, 4) gives 8.0 back. */
double frexp(double, int*);
float frexpf(float, int*);
long double frexpl(long double, int*);
double ldexp(double, int);
float ldexpf(float, int);
long double ldexpl(long double, int);
double modf(double, double*);
float modff(float, float*);
long double modfl(long double, long double*);
double remquo(double, double, int*);
float remquof(float, float, int*);
long double remquol(long double, long double, int*);
double scalbn(double, int);
float scalbnf(float, int);
long double scalbnl(long double, int);
double scalbln(double, long);
float scalblnf(float, long);
long double scalblnl(long double, long);
/* The direction is a long double even in the double and float forms. */
double nexttoward(double, long double);
float nexttowardf(float, long double);
long double nexttowardl(long double, long double);
double nan(const char*);
float nanf(const char*);
long double nanl(const char*);

#undef _TOVRA_MATH_1
#undef _TOVRA_MATH_2
#undef _TOVRA_MATH_R

#ifdef __cplusplus
}
#endif
#endif
