// The one generic core that every operation of every resource family goes
// through: identifier checks, path building with escaping, request
// building and sending. A family declares its operations as Op entries and
// each method is one call into this core; only a family's special rules
// are code of their own.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/sync/context.h"
#include "libs/zne/query.h"
#include "libs/zne/request.h"
#include "libs/zne/internal.h"

namespace zne {

class Requester;
struct DataRetentionPolicy;
struct DataRetentionPolicyChoice;

// One operation: its method, its path format, in which each "%s" takes one
// identifier argument in order, and for each identifier the fixed error of
// its check (none: the identifier is escaped without a check).
struct Op {
  std::string_view method;
  std::string_view path;
  std::array<const base::Error*, 3> checks{};
};

// The identifier arguments of one call, in the order of the path's "%s".
using Ids = std::initializer_list<std::string_view>;

// An options record that may be absent: none sends no query or body.
template <class T>
base::ConstRef Opt(const T* v) {
  return v == nullptr ? base::ConstRef{} : base::ConstRef::To(*v);
}

// The op's path with every identifier checked, in order, and escaped as
// one path segment; the first failing check's error, before anything else.
base::Result<std::string> OpPath(const Op& op, Ids ids);

// The base of every service record: the owning client and the calls of
// the core.
class Service {
 public:
  explicit Service(Requester* client) : client_(client) {}

 protected:
  // The request of `op`: query (GET) or body (others) from `v`, plus
  // `extra` query parameters.
  base::Result<ClientRequest> request(const Op& op, Ids ids, base::ConstRef v = {},
                                      const QueryValues* extra = nullptr) const;
  // Sends `op` and decodes the answer into a new T.
  template <class T>
  base::Result<std::shared_ptr<T>> fetch(const base::Context& ctx, const Op& op, Ids ids, base::ConstRef v = {},
                                         const QueryValues* extra = nullptr) const {
    auto [req, err] = request(op, ids, v, extra);
    if (err) return err;
    auto out = std::make_shared<T>();
    if (auto derr = req.Do(ctx, out.get())) return derr;
    return out;
  }
  // Sends `op` without decoding an answer.
  base::Error send(const base::Context& ctx, const Op& op, Ids ids, base::ConstRef v = {},
                   const QueryValues* extra = nullptr) const;
  // Sends `op`, decodes the answer as the list record L and returns its
  // items only (also, with the error, after a failure: then empty).
  template <class L>
  base::Result<decltype(L::Items)> items(const base::Context& ctx, const Op& op, Ids ids,
                                         base::ConstRef v = {}) const {
    auto [list, err] = fetch<L>(ctx, op, ids, v);
    if (err) return err;
    return std::move(list->Items);
  }

  // The two data-retention reads that organizations and workspaces share.
  // The legacy read turns the decoder's type mismatch (the service holds a
  // newer form) into ErrDeprecatedDataRetentionPolicy.
  base::Result<std::shared_ptr<DataRetentionPolicy>> ReadLegacyPolicy(const base::Context& ctx, const Op& op,
                                                                      std::string_view id) const;
  // Reads the policy in the form that `current` (the owner's choice) holds;
  // an absent or empty choice is returned as it is, without a request.
  base::Result<std::shared_ptr<DataRetentionPolicyChoice>> ReadPolicyChoice(
      const base::Context& ctx, const Op& op, std::string_view id,
      const std::shared_ptr<DataRetentionPolicyChoice>& current) const;

  Requester* client_;
};

// Each element's identifier must pass validStringID, else `err`.
template <class T>
base::Error CheckEachID(const std::vector<std::shared_ptr<T>>& list, const base::Error& err) {
  for (const auto& e : list) {
    if (!e || !validStringID(e->ID)) return err;
  }
  return {};
}

// The tag-binding filters of a list request: "filter[tagged][i][key]" and
// "filter[tagged][i][value]" for each binding, in order.
struct TagBinding;
QueryValues encodeTagFiltersAsParams(const std::vector<std::shared_ptr<TagBinding>>& bindings);

}  // namespace zne
