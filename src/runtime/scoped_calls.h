// A module's calls into its neighbours, gathered in one struct of function
// pointers that the module owns and fills with the real functions, are
// where a test puts its own doubles: ScopedCalls replaces the struct for
// the test's scope and puts the previous one back at its end. A double has
// the real function's type, so a changed signature fails to compile.
//
// The seam sits at the module's per-call level (a launch, a frame, a
// pass), never inside per-pixel or per-instruction code.
#pragma once

template <class Calls>
class ScopedCalls {
 public:
  ScopedCalls(Calls& slot, const Calls& replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  ~ScopedCalls() { slot_ = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  Calls& slot_;
  Calls saved_;
};
