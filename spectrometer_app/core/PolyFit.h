#pragma once
// Linear systems by Gauss elimination and least-squares polynomials, for the calibration tools.

#include <array>
#include <cstdint>
#include <span>

namespace nox
{

/// The largest system the elimination solves, and so the most terms of a fit.
inline constexpr int32_t MaxGaussOrder = 20;

/// The message shown when a fit cannot be made.
inline constexpr const char *CanNotProcessFitting = "Can Not Process Fitting";

/// The elimination works in the top-left n x n part of a fixed matrix; row and column j here
/// are row and column j + 1 of the textbook form.
using TGaussMatrix = std::array<std::array<double, MaxGaussOrder>, MaxGaussOrder>;
using TGaussVector = std::array<double, MaxGaussOrder>;

/// Solves A x = b for n unknowns (1..20) by elimination with partial pivoting; A and b are
/// changed. Answers the determinant of A, or 0 when a pivot's magnitude is below eps (or is
/// not a number) or n is outside 1..20; x is then incomplete.
double GaussSolve(int32_t n, TGaussMatrix &A, TGaussVector &b, double eps, TGaussVector &x);

/// P[0] = 1 and P[k] = P[k-1] * x for every further entry of P.
void PowerSeries(std::span<double> P, double x);

/// Least-squares polynomial of m terms (1..20) through the points (X[k], Y[k]); C[j] receives
/// the coefficient of x^j for j < m. Answers false, with C untouched, when the fit cannot be
/// made: fewer distinct x values than terms, an x that is not a number, a singular system, X and
/// Y of unequal length, or m outside 1..20 or beyond C.
[[nodiscard]] bool PolynomialFit(std::span<const double> X, std::span<const double> Y, int32_t m,
                                 std::span<double> C);

/// sum of C[j] * x^j, with x^0 = 1.
double PolynomialValue(std::span<const double> C, double x);

} // namespace nox
