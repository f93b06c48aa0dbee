#include "platform/anim/Transform3D.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace anim {

namespace {
Transform3D fromGraphene(const graphene_matrix_t& g) {
    Transform3D t;
    graphene_matrix_to_float(&g, t.m.data());
    return t;
}
graphene_matrix_t toGraphene(const Transform3D& t) {
    graphene_matrix_t g;
    graphene_matrix_init_from_float(&g, t.m.data());
    return g;
}
}  // namespace

Transform3D Transform3D::makeTranslation(double x, double y, double z) {
    Transform3D t;
    t.m[12] = static_cast<float>(x);
    t.m[13] = static_cast<float>(y);
    t.m[14] = static_cast<float>(z);
    return t;
}

Transform3D Transform3D::makeScale(double x, double y, double z) {
    Transform3D t;
    t.m[0] = static_cast<float>(x);
    t.m[5] = static_cast<float>(y);
    t.m[10] = static_cast<float>(z);
    return t;
}

Transform3D Transform3D::makeRotation(double radians, double x, double y, double z) {
    if (x == 0 && y == 0 && z != 0) {
        // A turn in the plane stays exactly flat: graphene's float rotation leaves the z scale
        // a hair off 1 on some processors, and the turn would then count as one in depth.
        const double a = z > 0 ? radians : -radians;
        Transform3D t;
        t.m[0] = static_cast<float>(std::cos(a));
        t.m[1] = static_cast<float>(std::sin(a));
        t.m[4] = static_cast<float>(-std::sin(a));
        t.m[5] = static_cast<float>(std::cos(a));
        return t;
    }
    graphene_matrix_t g;
    graphene_vec3_t axis;
    graphene_vec3_init(&axis, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    graphene_matrix_init_rotate(&g, static_cast<float>(radians * 180.0 / M_PI), &axis);
    return fromGraphene(g);
}

Transform3D Transform3D::makePerspective(double distance) {
    Transform3D t;
    if (distance > 0) t.m[11] = static_cast<float>(-1.0 / distance);
    return t;
}

Transform3D Transform3D::concat(const Transform3D& other) const {
    // Row vectors: p * this * other.
    const graphene_matrix_t a = toGraphene(*this), b = toGraphene(other);
    graphene_matrix_t r;
    graphene_matrix_multiply(&a, &b, &r);
    return fromGraphene(r);
}

namespace {

// A transform without perspective in parts: translation, scale, shear (xy, xz, yz) and the
// rotation as a unit quaternion (x, y, z, w).
struct Parts {
    std::array<double, 3> translation{}, scale{}, shear{};
    std::array<double, 4> rotation{};
};

double dot3(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Rows are the images of the axes (row vectors), so the parts come off in that order.
std::optional<Parts> decompose(const Transform3D& t) {
    const auto& m = t.m;
    if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return std::nullopt;
    std::array<std::array<double, 3>, 3> r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[i * 4 + j];
    Parts p;
    for (int j = 0; j < 3; ++j) p.translation[j] = m[12 + j];
    auto scaleRow = [](std::array<double, 3>& v, double k) {
        for (double& x : v) x *= k;
    };
    auto subtract = [](std::array<double, 3>& a, const std::array<double, 3>& b, double k) {
        for (int j = 0; j < 3; ++j) a[j] -= b[j] * k;
    };
    p.scale[0] = std::sqrt(dot3(r[0], r[0]));
    if (p.scale[0] == 0) return std::nullopt;
    scaleRow(r[0], 1 / p.scale[0]);
    p.shear[0] = dot3(r[0], r[1]);
    subtract(r[1], r[0], p.shear[0]);
    p.scale[1] = std::sqrt(dot3(r[1], r[1]));
    if (p.scale[1] == 0) return std::nullopt;
    scaleRow(r[1], 1 / p.scale[1]);
    p.shear[0] /= p.scale[1];
    p.shear[1] = dot3(r[0], r[2]);
    subtract(r[2], r[0], p.shear[1]);
    p.shear[2] = dot3(r[1], r[2]);
    subtract(r[2], r[1], p.shear[2]);
    p.scale[2] = std::sqrt(dot3(r[2], r[2]));
    if (p.scale[2] == 0) return std::nullopt;
    scaleRow(r[2], 1 / p.scale[2]);
    p.shear[1] /= p.scale[2];
    p.shear[2] /= p.scale[2];
    // A mirrored frame: every scale turns negative and the rest is a rotation.
    const std::array<double, 3> cross{r[1][1] * r[2][2] - r[1][2] * r[2][1], r[1][2] * r[2][0] - r[1][0] * r[2][2],
                                      r[1][0] * r[2][1] - r[1][1] * r[2][0]};
    if (dot3(r[0], cross) < 0)
        for (int i = 0; i < 3; ++i) {
            p.scale[i] = -p.scale[i];
            scaleRow(r[i], -1);
        }
    auto& q = p.rotation;
    q[0] = 0.5 * std::sqrt(std::max(1 + r[0][0] - r[1][1] - r[2][2], 0.0));
    q[1] = 0.5 * std::sqrt(std::max(1 - r[0][0] + r[1][1] - r[2][2], 0.0));
    q[2] = 0.5 * std::sqrt(std::max(1 - r[0][0] - r[1][1] + r[2][2], 0.0));
    q[3] = 0.5 * std::sqrt(std::max(1 + r[0][0] + r[1][1] + r[2][2], 0.0));
    if (r[2][1] > r[1][2]) q[0] = -q[0];
    if (r[0][2] > r[2][0]) q[1] = -q[1];
    if (r[1][0] > r[0][1]) q[2] = -q[2];
    return p;
}

Transform3D recompose(const Parts& p) {
    const double x = p.rotation[0], y = p.rotation[1], z = p.rotation[2], w = p.rotation[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    double a[3][3];
    for (int j = 0; j < 3; ++j) {
        a[0][j] = r[0][j];
        a[1][j] = r[1][j] + p.shear[0] * r[0][j];
        a[2][j] = r[2][j] + p.shear[2] * r[1][j] + p.shear[1] * r[0][j];
    }
    Transform3D t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.m[i * 4 + j] = static_cast<float>(a[i][j] * p.scale[i]);
    for (int j = 0; j < 3; ++j) t.m[12 + j] = static_cast<float>(p.translation[j]);
    return t;
}

}  // namespace

Transform3D Transform3D::interpolate(const Transform3D& from, const Transform3D& to, double t) {
    const auto a = decompose(from), b = decompose(to);
    if (!a || !b) {
        Transform3D r;
        for (std::size_t i = 0; i < 16; ++i) r.m[i] = static_cast<float>(from.m[i] + (to.m[i] - from.m[i]) * t);
        return r;
    }
    Parts r;
    for (int i = 0; i < 3; ++i) {
        r.translation[i] = a->translation[i] + (b->translation[i] - a->translation[i]) * t;
        r.scale[i] = a->scale[i] + (b->scale[i] - a->scale[i]) * t;
        r.shear[i] = a->shear[i] + (b->shear[i] - a->shear[i]) * t;
    }
    // Spherical, along the shorter arc.
    auto qb = b->rotation;
    double d = 0;
    for (int i = 0; i < 4; ++i) d += a->rotation[i] * qb[i];
    if (d < 0) {
        d = -d;
        for (double& v : qb) v = -v;
    }
    double ka = 1 - t, kb = t;
    if (d < 0.9995) {
        const double angle = std::acos(std::min(d, 1.0));
        ka = std::sin((1 - t) * angle) / std::sin(angle);
        kb = std::sin(t * angle) / std::sin(angle);
    }
    double norm = 0;
    for (int i = 0; i < 4; ++i) {
        r.rotation[i] = a->rotation[i] * ka + qb[i] * kb;
        norm += r.rotation[i] * r.rotation[i];
    }
    norm = std::sqrt(norm);
    for (double& v : r.rotation) v /= norm;
    return recompose(r);
}

void Transform3D::apply(double x, double y, double& outX, double& outY) const {
    const double px = x * m[0] + y * m[4] + m[12];
    const double py = x * m[1] + y * m[5] + m[13];
    const double pw = x * m[3] + y * m[7] + m[15];
    outX = pw != 0 ? px / pw : px;
    outY = pw != 0 ? py / pw : py;
}

GskTransform* appendAffine2D(GskTransform* next, double a, double b, double c, double d, double tx, double ty) {
    // x' = a x + c y + tx, y' = b x + d y + ty, taken apart as a translation, a rotation, a
    // scale and a shear along x (applied to points in the reverse order). GSK knows each of
    // them as flat, where a matrix given whole counts as unknown: its cairo renderer draws
    // those as placeholders, and its GL renderer takes a slower road for them.
    const double sx = std::hypot(a, b);
    const double det = a * d - b * c;
    if (!(sx > 1e-12) || !(std::abs(det) > 1e-12) || !std::isfinite(det)) {
        // Nothing of the plane is left to show; GSK still gets the map as it is.
        graphene_matrix_t g;
        graphene_matrix_init_from_2d(&g, a, b, c, d, tx, ty);
        return gsk_transform_matrix(next, &g);
    }
    GskTransform* t = next;
    if (tx != 0.0 || ty != 0.0) {
        const graphene_point_t p = GRAPHENE_POINT_INIT(static_cast<float>(tx), static_cast<float>(ty));
        t = gsk_transform_translate(t, &p);
    }
    const double angle = std::atan2(b, a);
    if (angle != 0.0) t = gsk_transform_rotate(t, static_cast<float>(angle * 180.0 / M_PI));
    const double sy = det / sx;
    if (sx != 1.0 || sy != 1.0) t = gsk_transform_scale(t, static_cast<float>(sx), static_cast<float>(sy));
    const double shear = (a * c + b * d) / (sx * sx);  // tan of the shear angle along x
    if (shear != 0.0) t = gsk_transform_skew(t, static_cast<float>(std::atan(shear) * 180.0 / M_PI), 0.0f);
    return t;
}

GskTransform* Transform3D::appendTo(GskTransform* next) const {
    if (isIdentity()) return next;
    if (isAffine2D()) return appendAffine2D(next, m[0], m[1], m[4], m[5], m[12], m[13]);
    const graphene_matrix_t g = toGraphene(*this);
    return gsk_transform_matrix(next, &g);
}

}  // namespace anim
