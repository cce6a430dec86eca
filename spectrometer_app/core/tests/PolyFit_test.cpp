/*
 * Tests the Gauss elimination solver, the power-series helper, least-squares polynomial fitting
 * and polynomial evaluation against small hand-worked cases. Each GaussSolve case builds a System
 * through systemOf, solves it, and checks both the returned signed determinant and the solution; a
 * return of 0.0 means the solve was refused. PolynomialFit cases sample a known polynomial with
 * PolynomialValue and fit it back, or pass inputs that cannot be fitted and check that the
 * coefficient buffer is unchanged. Coefficients run from x^0 upward in both the fit and the
 * evaluation.
 */
#include "PolyFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace nox
{
namespace
{

// Quiet NaN that poisons a matrix entry or an x sample; every comparison with it is false, so the
// cases expect it to be refused rather than carried into a result.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Holds one case's matrix, right-hand side and solution buffer; the {} initialisers zero every
// entry the literals do not set.
struct System {
    TGaussMatrix A{};
    TGaussVector b{};
    TGaussVector x{};
};

// Copies the literal rows into the top-left corner of A and the right-hand side into b. Sizes are
// not checked, so the literals must fit the fixed TGaussMatrix and TGaussVector dimensions.
System systemOf(std::initializer_list<std::initializer_list<double>> rows,
                std::initializer_list<double> rhs)
{
    System s;
    int r = 0;
    for (const auto &row : rows) {
        int c = 0;
        for (double v : row) s.A[r][c++] = v;
        ++r;
    }
    int i = 0;
    for (double v : rhs) s.b[i++] = v;
    return s;
}

// The determinants follow partial pivoting. In the 2x2 swap case the rows {0,1} and {1,0} swap
// once, the diagonal product is 1, and the swap makes it -1. The 3x3 permutation needs two swaps,
// so the sign comes back to +1. In the no-swap case the determinant is 2*3 - 1*1 = 5, with x = (9
// - 5)/5 = 0.8.
TEST(GaussSolve, SolvesAndAnswersTheSignedDeterminant)
{
    struct Case {
        const char *name;
        System s;
        int n;
        std::vector<double> x;
        double determinant;
    } cases[] = {
        {"one unknown", systemOf({{4}}, {2}), 1, {0.5}, 4.0},
        {"one swap negates the determinant", systemOf({{0, 1}, {1, 0}}, {2, 3}), 2, {3, 2}, -1.0},
        {"no swap", systemOf({{2, 1}, {1, 3}}, {3, 5}), 2, {0.8, 1.4}, 5.0},
        {"two swaps keep the sign",
         systemOf({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {7, 8, 9}),
         3,
         {8, 9, 7},
         1.0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 1e-15 is the pivot tolerance. EXPECT_DOUBLE_EQ allows only a few ulps, so these integer
        // systems must give their determinants to within rounding.
        EXPECT_DOUBLE_EQ(GaussSolve(c.n, c.s.A, c.s.b, 1e-15, c.s.x), c.determinant);
        for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(c.s.x[i], c.x[i], 1e-12);
    }
}

TEST(GaussSolve, EqualMagnitudesKeepTheUpperRow)
{
    // |-2| equals |2|: no swap, so the determinant keeps its sign.
    System s = systemOf({{2, 1}, {-2, 1}}, {3, 1});
    // The rows stay in place, so elimination adds row 0 to row 1. That gives a second pivot of 1 +
    // 1 = 2 and a right side of 4, so the determinant is 2*2 = 4, x1 = 4/2 = 2 and x0 = (3 - 2)/2
    // = 0.5.
    EXPECT_DOUBLE_EQ(GaussSolve(2, s.A, s.b, 1e-15, s.x), 4.0);
    EXPECT_DOUBLE_EQ(s.x[0], 0.5);
    EXPECT_DOUBLE_EQ(s.x[1], 2.0);
}

// Every case expects exactly 0.0. A pivot of 1e-16 is below eps. The two rank-one matrices leave a
// zero second pivot. A NaN entry is refused, and so are orders 0 and 21, which lie outside 1..20.
TEST(GaussSolve, RefusesSmallPivotsPoisonAndBadOrders)
{
    struct Case {
        const char *name;
        System s;
        int n;
    } cases[] = {
        {"pivot below eps", systemOf({{1e-16}}, {1}), 1},
        {"singular", systemOf({{1, 2}, {2, 4}}, {1, 2}), 2},
        {"last pivot zero", systemOf({{1, 1}, {1, 1}}, {1, 1}), 2},
        {"not a number", systemOf({{NaN, 1}, {1, 1}}, {1, 1}), 2},
        {"no unknowns", systemOf({{1}}, {1}), 0},
        {"more than twenty", systemOf({{1}}, {1}), 21},
    };
    for (auto &c : cases) EXPECT_EQ(GaussSolve(c.n, c.s.A, c.s.b, 1e-15, c.s.x), 0.0) << c.name;
}

TEST(PowerSeries, FillsSuccessivePowers)
{
    // Every slot is preset to -1, so a slot the call does not write would show. P[k] must be x^k,
    // and 0^0 counts as 1.
    std::vector<double> P(5, -1.0);
    PowerSeries(P, 3.0);
    EXPECT_EQ(P, (std::vector<double>{1, 3, 9, 27, 81}));
    std::vector<double> one(1, -1.0);
    PowerSeries(one, 0.0);
    EXPECT_EQ(one[0], 1.0);
}

// Each case samples a polynomial exactly, fits the same number of terms and compares the
// coefficients one by one. The tolerance is relative for coefficients larger than 1 in size. In
// the cubic, for example, 300 may be off by 3e-4, while 3e-9 may be off by 1e-6 in absolute terms.
TEST(PolynomialFit, RecoversPolynomialsExactly)
{
    struct Case {
        const char *name;
        std::vector<double> coeffs; // of x^0 first
        std::vector<double> X;
        double tolerance;
    } cases[] = {
        {"line", {1, 2}, {0, 1, 2}, 1e-12},
        {"cubic over pixels", {300.0, 0.5, -2e-5, 3e-9}, {0, 100, 300, 700, 900, 1391}, 1e-6},
        {"quadratic at negative x", {-4, 0.25, 1.5}, {-3, -2, -1, 0.5, 7}, 1e-10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> Y;
        for (double x : c.X) Y.push_back(PolynomialValue(c.coeffs, x));
        std::vector<double> C(c.coeffs.size(), 0.0);
        ASSERT_TRUE(PolynomialFit(c.X, Y, static_cast<int32_t>(C.size()), C));
        for (std::size_t j = 0; j < C.size(); ++j)
            EXPECT_NEAR(C[j], c.coeffs[j], c.tolerance * std::max(1.0, std::fabs(c.coeffs[j])));
    }
}

// Three points and three terms make the system square, so the fit must pass through every point.
// The points lie on y = 1 + 2x, so the x^2 term is zero. C starts at 99 to show that every slot is
// overwritten.
TEST(PolynomialFit, ThePartsLineWithAThirdTermGivesZeroCurvature)
{
    const std::vector<double> X{0, 1, 2}, Y{1, 3, 5};
    std::vector<double> C(3, 99.0);
    ASSERT_TRUE(PolynomialFit(X, Y, 3, C));
    EXPECT_NEAR(C[0], 1.0, 1e-12);
    EXPECT_NEAR(C[1], 2.0, 1e-12);
    EXPECT_NEAR(C[2], 0.0, 1e-12);
}

TEST(PolynomialFit, FitsNoisyPointsInTheLeastSquaresSense)
{
    // y = 2x + 1 with residuals +1, -2, +1: they cancel in both normal equations.
    const std::vector<double> X{0, 1, 2}, Y{2, 1, 6};
    std::vector<double> C(2);
    ASSERT_TRUE(PolynomialFit(X, Y, 2, C));
    EXPECT_NEAR(C[0], 1.0, 1e-12);
    EXPECT_NEAR(C[1], 2.0, 1e-12);
}

// Every case must return false and leave all of C at 42. The cases cover too few points, fewer
// distinct x than terms, NaN, unequal lengths, zero terms or more than 20, and more terms than C
// can hold.
TEST(PolynomialFit, RefusesFitsItCannotMakeAndLeavesTheCoefficients)
{
    struct Case {
        const char *name;
        std::vector<double> X, Y;
        int32_t m;
        std::size_t room;
    } cases[] = {
        {"one point, two terms", {0}, {5}, 2, 2},
        {"no points", {}, {}, 1, 1},
        {"every point at zero", {0, 0, 0}, {1, 2, 3}, 2, 2},
        // Rounding leaves a pivot far above the tolerance here; the count refuses it.
        {"two distinct x, three terms",
         {404.656, 435.833, 404.656, 435.833},
         {1, 2, 1.5, 2.5},
         3,
         3},
        {"three distinct x, four terms", {1000, 1700, 2400, 1000}, {1, 2, 3, 4}, 4, 4},
        {"x not a number", {0, NaN, 2}, {1, 2, 3}, 2, 2},
        {"unequal lengths", {0, 1, 2}, {1, 2}, 2, 2},
        {"no terms", {0, 1}, {1, 2}, 0, 2},
        {"more than twenty terms", {0, 1}, {1, 2}, 21, 21},
        {"more terms than room", {0, 1, 2}, {1, 2, 3}, 3, 2},
    };
    for (const auto &c : cases) {
        // room sets the size of C apart from m, so the last case can ask for three terms in a
        // two-slot buffer.
        std::vector<double> C(c.room, 42.0);
        EXPECT_FALSE(PolynomialFit(c.X, c.Y, c.m, C)) << c.name;
        EXPECT_EQ(C, std::vector<double>(c.room, 42.0)) << c.name;
    }
}

TEST(PolynomialFit, TwentyTermsAreTheLimitAndWork)
{
    std::vector<double> X, Y;
    for (int i = 0; i < 25; ++i) {
        X.push_back(-1.0 + i / 12.0);
        Y.push_back(0.5 - X.back());
    }
    std::vector<double> C(20);
    ASSERT_TRUE(PolynomialFit(X, Y, 20, C));
    for (double x : X) EXPECT_NEAR(PolynomialValue(C, x), 0.5 - x, 1e-6);
}

TEST(PolynomialValue, EvaluatesLowestPowerFirst)
{
    // 1 + 2*2 + 3*4 = 17; an empty coefficient list must give 0 for any x.
    EXPECT_EQ(PolynomialValue(std::vector<double>{1, 2, 3}, 2.0), 17.0);
    EXPECT_EQ(PolynomialValue(std::vector<double>{7}, 0.0), 7.0);
    EXPECT_EQ(PolynomialValue(std::vector<double>{}, 5.0), 0.0);
}

} // namespace
} // namespace nox
