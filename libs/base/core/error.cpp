/*
 * Builds the nodes behind Error values and searches through them. New and Wrap make a node with
 * one message and at most one cause, Join makes one that holds a list, and Is follows both kinds
 * of link. Nodes are shared and const, so copying an Error copies no text.
 */
#include "libs/base/core/error.h"

namespace base {
namespace {

class SimpleError : public ErrorNode {
 public:
  SimpleError(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string Message() const override { return message_; }
  Error Cause() const override { return cause_; }

 private:
  std::string message_;
  Error cause_;
};

class JoinedError : public ErrorNode {
 public:
  explicit JoinedError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::string out;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i) out += '\n';
      out += errs_[i].Message();
    }
    return out;
  }
  std::vector<Error> Joined() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

}  // namespace

Error ErrorNode::Cause() const { return {}; }
std::vector<Error> ErrorNode::Joined() const { return {}; }

Error Error::New(std::string message) {
  return Error(std::make_shared<SimpleError>(std::move(message), Error()));
}

Error Error::Wrap(std::string message, Error cause) {
  return Error(std::make_shared<SimpleError>(std::move(message), std::move(cause)));
}

std::string Error::Message() const { return node_ ? node_->Message() : "<nil>"; }
Error Error::Cause() const { return node_ ? node_->Cause() : Error(); }
std::vector<Error> Error::Joined() const { return node_ ? node_->Joined() : std::vector<Error>{}; }

Error Join(std::vector<Error> errs) {
  std::vector<Error> kept;
  for (auto& e : errs) {
    if (e) kept.push_back(std::move(e));
  }
  // A single error left is still put in a JoinedError, so the result is not == to that error,
  // though Is finds it.
  if (kept.empty()) return {};
  return Error(std::make_shared<JoinedError>(std::move(kept)));
}

bool Is(const Error& err, const Error& target) {
  // No error matches only no error. After this line both nodes exist, so they can be dereferenced.
  if (!err || !target) return !err && !target;
  if (err.node()->Matches(*target.node())) return true;
  if (auto c = err.Cause(); c && Is(c, target)) return true;
  for (const auto& e : err.Joined()) {
    if (Is(e, target)) return true;
  }
  return false;
}

}  // namespace base
