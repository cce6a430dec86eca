/*
 * Fits least-squares polynomials by building the normal equations and solving them with Gauss
 * elimination. PolynomialFit checks its input and sums power products of each x into a matrix. It
 * then hands that matrix to GaussSolve, which pivots, eliminates below each pivot and
 * back-substitutes. GaussSolve's determinant doubles as its success signal, with zero meaning no
 * solution. PolynomialValue evaluates the resulting coefficients in ascending powers.
 */
#include "PolyFit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace nox
{

namespace
{

// Index of the row at or below k with the largest magnitude in column k; ties keep the upper.
int32_t pivotRow(const TGaussMatrix &A, int32_t n, int32_t k)
{
    int32_t p = k;
    double largest = std::fabs(A[k][k]);
    for (int32_t i = k + 1; i < n; ++i) {
        if (std::fabs(A[i][k]) > largest) {
            largest = std::fabs(A[i][k]);
            p = i;
        }
    }
    return p;
}

// NaN never passes, so a poisoned system is refused like a singular one.
bool pivotUsable(double pivot, double eps)
{
    return std::fabs(pivot) >= eps;
}

void eliminateBelow(TGaussMatrix &A, TGaussVector &b, int32_t n, int32_t k)
{
    for (int32_t i = k + 1; i < n; ++i) {
        const double f = A[i][k] / A[k][k];
        for (int32_t j = k + 1; j < n; ++j) A[i][j] -= f * A[k][j];
        b[i] -= f * b[k];
    }
}

// Needs values without NaN, which has no place in an order.
std::size_t distinctCount(std::span<const double> values)
{
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    return static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

} // namespace

double GaussSolve(int32_t n, TGaussMatrix &A, TGaussVector &b, double eps, TGaussVector &x)
{
    if (n < 1 || n > MaxGaussOrder) return 0.0;
    int32_t swaps = 0;
    for (int32_t k = 0; k < n - 1; ++k) {
        const int32_t p = pivotRow(A, n, k);
        if (p != k) {
            // Columns left of k are already zero below the diagonal, so only columns k..n-1 are
            // swapped.
            std::swap_ranges(A[k].begin() + k, A[k].begin() + n, A[p].begin() + k);
            std::swap(b[k], b[p]);
            ++swaps;
        }
        // Checked after the swap, so a pivot below eps means every entry below it in the column is
        // below eps too.
        if (!pivotUsable(A[k][k], eps)) return 0.0;
        eliminateBelow(A, b, n, k);
    }
    // The last pivot gets no elimination step of its own, so it is checked here.
    if (!pivotUsable(A[n - 1][n - 1], eps)) return 0.0;

    double determinant = 1.0;
    for (int32_t k = n - 1; k >= 0; --k) {
        double sum = b[k];
        for (int32_t j = k + 1; j < n; ++j) sum -= A[k][j] * x[j];
        x[k] = sum / A[k][k];
        // The product of the triangular diagonal is the determinant up to sign.
        determinant *= A[k][k];
    }
    // Each row swap flips the sign: one swap with diagonal entries 2 and 3 answers -6.
    return swaps % 2 == 1 ? -determinant : determinant;
}

void PowerSeries(std::span<double> P, double x)
{
    if (P.empty()) return;
    P[0] = 1.0;
    // For x = 2 and four entries this gives 1, 2, 4, 8.
    for (std::size_t k = 1; k < P.size(); ++k) P[k] = P[k - 1] * x;
}

bool PolynomialFit(std::span<const double> X, std::span<const double> Y, int32_t m,
                   std::span<double> C)
{
    if (m < 1 || m > MaxGaussOrder || static_cast<std::size_t>(m) > C.size()) return false;
    if (X.size() != Y.size()) return false;
    // The normal equations of too few distinct points are singular; rounding can hide that.
    if (std::any_of(X.begin(), X.end(), [](double x) { return std::isnan(x); })) return false;
    if (distinctCount(X) < static_cast<std::size_t>(m)) return false;

    TGaussMatrix M{};
    TGaussVector B{};
    std::array<double, MaxGaussOrder> powers{};
    // The first m powers, x^0 up to x^(m-1), one per term.
    const auto terms = std::span(powers).first(static_cast<std::size_t>(m));
    for (std::size_t k = 0; k < X.size(); ++k) {
        PowerSeries(terms, X[k]);
        for (int32_t r = 0; r < m; ++r) {
            // M collects the sums of x^(r+c) and B the sums of x^r * y; for m = 2, M[0][0] ends up
            // as the number of points.
            for (int32_t c = 0; c < m; ++c) M[r][c] += terms[r] * terms[c];
            B[r] += terms[r] * Y[k];
        }
    }
    TGaussVector solution{};
    // A zero determinant marks a failed solve, so C is written only on success.
    if (GaussSolve(m, M, B, 1e-15, solution) == 0.0) return false;
    std::copy_n(solution.begin(), m, C.begin());
    return true;
}

double PolynomialValue(std::span<const double> C, double x)
{
    double value = 0.0;
    double power = 1.0;
    for (const double c : C) {
        value += c * power;
        power *= x;
    }
    return value;
}

} // namespace nox
