#pragma once
// A 4 x 4 transform of layer space (points are row vectors, as the phone's layers have them):
// translations, scales, rotations about an axis and perspective, combined with concat.
// Drawn through GSK, which renders perspective and 3D rotation.
#include <array>

typedef struct _GskTransform GskTransform;

namespace anim {

struct Transform3D {
    // Row-major: m[row * 4 + column]; the translation is in the last row.
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Transform3D identity() { return {}; }
    static Transform3D makeTranslation(double x, double y, double z = 0.0);
    static Transform3D makeScale(double x, double y, double z = 1.0);
    // Radians about the axis (x, y, z); a positive angle about the y axis turns the right
    // edge away from the viewer.
    static Transform3D makeRotation(double radians, double x, double y, double z);
    // Things further away look smaller, as seen from `distance` points in front of the plane.
    static Transform3D makePerspective(double distance);

    // This first, then other.
    Transform3D concat(const Transform3D& other) const;
    // The transform a fraction t of the way from `from` to `to`, mixed by their parts: scale,
    // shear and translation straight, the rotation along the shorter arc. A turn keeps its size
    // on the way. Transforms with a perspective term are mixed entry by entry.
    static Transform3D interpolate(const Transform3D& from, const Transform3D& to, double t);
    bool isIdentity() const { return *this == Transform3D{}; }
    // True when the transform keeps the plane flat: no z, no perspective (an affine 2D map).
    bool isAffine2D() const {
        return m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[10] == 1 && m[11] == 0 &&
               m[14] == 0 && m[15] == 1;
    }
    // Where a point of the plane z = 0 lands on screen (after the perspective division).
    void apply(double x, double y, double& outX, double& outY) const;

    // A new GSK transform: `next` followed by this one (consumes next, like GSK's own calls).
    // A flat transform reaches GSK as flat parts.
    GskTransform* appendTo(GskTransform* next) const;

    bool operator==(const Transform3D&) const = default;
};

// The flat map x' = a x + c y + tx, y' = b x + d y + ty after `next`, given to GSK as parts it
// knows to be flat (consumes next).
GskTransform* appendAffine2D(GskTransform* next, double a, double b, double c, double d, double tx, double ty);

}  // namespace anim
