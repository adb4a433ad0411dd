#pragma once
// The wait before the next connection attempt to the broker: 1 s, then doubling up to 60 s, so
// that a broker that is away or refuses us is asked again soon but never flooded.
namespace orb {

class Backoff {
 public:
  static constexpr double kFirstSeconds = 1;
  static constexpr double kLongestSeconds = 60;

  explicit Backoff(double first = kFirstSeconds, double longest = kLongestSeconds) : first_(first), longest_(longest) {}

  // The wait before the next attempt; each call doubles the following one, up to the longest.
  double Next() {
    const double delay = next_ > 0 ? next_ : first_;
    next_ = delay * 2 > longest_ ? longest_ : delay * 2;
    return delay;
  }
  // A connection that worked: the next failure waits the first delay again.
  void Reset() { next_ = 0; }

 private:
  double first_;
  double longest_;
  double next_ = 0;
};

}  // namespace orb
