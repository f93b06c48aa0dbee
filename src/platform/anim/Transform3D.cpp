#include "platform/anim/Transform3D.h"

#include <gtk/gtk.h>

#include <cmath>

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

void Transform3D::apply(double x, double y, double& outX, double& outY) const {
    const double px = x * m[0] + y * m[4] + m[12];
    const double py = x * m[1] + y * m[5] + m[13];
    const double pw = x * m[3] + y * m[7] + m[15];
    outX = pw != 0 ? px / pw : px;
    outY = pw != 0 ? py / pw : py;
}

GskTransform* Transform3D::appendTo(GskTransform* next) const {
    if (isIdentity()) return next;
    const graphene_matrix_t g = toGraphene(*this);
    return gsk_transform_matrix(next, &g);
}

}  // namespace anim
