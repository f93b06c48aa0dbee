#pragma once
// The pacing of an animation: a cubic Bézier from (0,0) to (1,1) with two control
// points, mapping elapsed time (0..1) to progress (0..1).
namespace anim {

class TimingFunction {
public:
    static TimingFunction linear() { return {0.0, 0.0, 1.0, 1.0}; }
    static TimingFunction easeIn() { return {0.42, 0.0, 1.0, 1.0}; }
    static TimingFunction easeOut() { return {0.0, 0.0, 0.58, 1.0}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0.0, 0.58, 1.0}; }

    TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

    // Progress at time t; t is clamped to 0..1.
    double evaluate(double t) const;

private:
    double x1_, y1_, x2_, y2_;
};

}  // namespace anim
