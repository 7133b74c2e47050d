// The one way a command runs its steps: a chain in which each step does its
// own work and, when that succeeds, hands the same store to the next. The
// first failure ends the chain and travels back unchanged as its result; a
// step may also end the chain early without a failure (the user declined to
// go on, say) by returning ErrStopChain.
//
//   class Step : public cmdcommon::Chained<Store, Step> { ... };
//   std::shared_ptr<Step> first = cmdcommon::Link<Step>({a, b, c});
//   base::Error err = first->Run(store);
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/sync/stopping.h"

namespace cmdcommon {

// Returned by a step's work to end the chain there with success.
extern const base::Error ErrStopChain;

// A step over the store `Store`. `Self` is the command's own step type, so
// that a step's successor is one of its kind (with whatever else that type
// declares).
template <class Store, class Self>
class Chained {
 public:
  using Ptr = std::shared_ptr<Self>;

  explicit Chained(std::string name = {}) : name_(std::move(name)) {}
  virtual ~Chained() = default;

  Ptr GetNext() const { return next_; }
  void SetNext(Ptr next) { next_ = std::move(next); }
  const std::string& Name() const { return name_; }

  // The step's work, then, when it succeeds, the rest of the chain.
  base::Error Run(Store& store) {
    // An interrupted run goes no further than the step it was in.
    base::stopping::ParkIfPending();
    base::Error err = Work(store);
    if (err) return err == ErrStopChain ? base::Error{} : err;
    return next_ ? next_->Run(store) : base::Error{};
  }

 protected:
  // The step's own part; an error ends the chain.
  virtual base::Error Work(Store& store) = 0;

 private:
  std::string name_;
  Ptr next_;
};

// Links the steps in the order given, each to the one after it, leaving out
// empty entries; the first step, or none.
template <class Step>
std::shared_ptr<Step> Link(const std::vector<std::shared_ptr<Step>>& steps) {
  std::shared_ptr<Step> first, last;
  for (const auto& s : steps) {
    if (!s) continue;
    if (last) {
      last->SetNext(s);
    } else {
      first = s;
    }
    last = s;
  }
  return first;
}

}  // namespace cmdcommon
