#include "geometry/greatcircle.h"

#include <cmath>

namespace vurn {

namespace {

// The value of pi the results are defined with. Using the library's pi moves
// some whole-degree results (AA00AA to RR99XX reads 360 instead of 358).
constexpr double P = 3.141592;
// Radians per degree, from that pi.
constexpr double R = P / 180.0;

// Added to the longitude difference (radians) so that equal longitudes never
// land exactly on the singular 0 / pi; doubles as the tie-break offset (in
// degrees) that decides which side of the meridian a longitude counts as.
constexpr double kLongitudeNudge = 0.0001;
// Added to the first latitude (degrees) when both points lie exactly on the
// equator, where the azimuth formula divides by zero.
constexpr double kEquatorNudge = 0.00001;
// An azimuth cosine below this counts as due south (exactly pi).
constexpr double kNearSouth = -0.9999999;

constexpr double kEarthRadiusKm = 6356.775;
constexpr double kMilesPerKm = 0.6213712;

double Sgn(double x)
{
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

// One step of the computation. Its arithmetic goes through the guarded
// operations below; if any of them fails, ok() turns false and the caller
// leaves every value the step would have set as it was. No signals and no
// floating-point environment are involved: each condition is tested.
class Step
{
public:
    bool ok() const { return m_ok; }

    // Any non-finite result counts as an overflow.
    double finite(double v)
    {
        if (!std::isfinite(v))
            m_ok = false;
        return v;
    }
    double div(double a, double b)
    {
        if (b == 0.0) {
            m_ok = false;
            return 0.0;
        }
        return finite(a / b);
    }
    double root(double x)
    {
        if (x < 0.0) {
            m_ok = false;
            return 0.0;
        }
        return finite(std::sqrt(x));
    }

private:
    bool m_ok = true;
};

} // namespace

PathResult ComputePath(const GeoPoint &from, const GeoPoint &to)
{
    // Every intermediate starts at 0, the value a failed step leaves.
    double A1 = 0, B1 = 0, A2 = 0, B2 = 0, L1 = 0, L2 = 0;
    double B1r = 0, B2r = 0, D = 0, C = 0, c = 0, X = 0;
    PathResult result;

    // 1-2. Longitudes counted positive to the west.
    A1 = -from.longitude;
    B1 = from.latitude;
    A2 = -to.longitude;
    B2 = to.latitude;

    // 3. Both on the equator exactly: lift the first point off it.
    if (B1 == 0.0 && B2 == 0.0)
        B1 = B1 + kEquatorNudge;

    // 4-5. East longitudes in radians, 0..2P for western points.
    {
        Step s;
        const double N1 = (Sgn(A1 - kLongitudeNudge) + 1) * 180;
        const double v = s.finite(-(A1 - N1) * R);
        if (s.ok())
            L1 = v;
    }
    {
        Step s;
        const double N2 = (Sgn(A2 - kLongitudeNudge) + 1) * 180;
        const double v = s.finite(-(A2 - N2) * R);
        if (s.ok())
            L2 = v;
    }

    // 6-7. Latitudes in radians.
    {
        Step s;
        const double v = s.finite(B1 * R);
        if (s.ok())
            B1r = v;
    }
    {
        Step s;
        const double v = s.finite(B2 * R);
        if (s.ok())
            B2r = v;
    }

    // 8. Longitude difference, nudged off the singular cases.
    {
        Step s;
        const double v = s.finite(L1 - L2 + kLongitudeNudge);
        if (s.ok())
            D = v;
    }
    // 9. A negative difference gains 2P, an exact 0 gains P.
    {
        Step s;
        const double v = s.finite(D + (1 - Sgn(D)) * P);
        if (s.ok())
            D = v;
    }

    // 10. Cosine of the central angle.
    {
        Step s;
        const double v =
            s.finite(std::sin(B1r) * std::sin(B2r) + std::cos(B1r) * std::cos(B2r) * std::cos(D));
        if (s.ok())
            C = v;
    }

    // 11. Central angle 0..P, an arccosine written with the inverse tangent.
    // Fails (c stays 0) when C is 0 or |C| > 1.
    {
        Step s;
        const double q = s.div(s.root(s.finite(1 - C * C)), C);
        const double v = s.finite(std::atan(q) + (1 - Sgn(C)) * (P / 2));
        if (s.ok())
            c = v;
    }

    // 12. Cosine of the azimuth. This step always keeps its IEEE quotient:
    // sin(c) is 0 exactly when c is 0, and X then becomes an infinity, or
    // NaN when the numerator is 0 too. The steps below treat such an X like
    // any other non-finite value: -infinity takes the due-south branch of
    // step 13 and reads 180, while +infinity and NaN make every later step
    // fail, so the azimuth keeps its starting 0.
    X = (std::sin(B2r) - C * std::sin(B1r)) / std::sin(c) / std::cos(B1r);

    // 13. Azimuth angle 0..P, not yet on its east or west side.
    if (X < kNearSouth) {
        Step s;
        const double v = s.finite((1 - Sgn(X)) * (P / 2));
        if (s.ok())
            X = v;
    } else {
        Step s;
        const double q = s.div(s.root(s.finite(1 - s.finite(X * X))), X);
        const double v = s.finite(std::atan(q) + (1 - Sgn(X)) * (P / 2));
        if (s.ok())
            X = v;
    }

    // 14. Targets to the west turn negative; an antipodal point gives 0.
    {
        Step s;
        const double v = s.finite(X * Sgn(D - P) * Sgn(P - c));
        if (s.ok())
            X = v;
    }
    // 15. A negative angle gains 2P, an exact 0 becomes P.
    {
        Step s;
        const double v = s.finite(X + (1 - Sgn(X)) * P);
        if (s.ok())
            X = v;
    }

    // 16. Whole degrees, rounded half up.
    {
        Step s;
        const double v = s.finite(std::floor(X / R + 0.5));
        if (s.ok())
            result.azimuth = v;
    }
    // 17. Whole statute miles, rounded half up.
    {
        Step s;
        const double v = s.finite(std::floor(kMilesPerKm * kEarthRadiusKm * c + 0.5));
        if (s.ok())
            result.distance = v;
    }
    return result;
}

} // namespace vurn
