/*
 * A call becomes a request in two steps: OpPath fills the operation's path with checked, escaped
 * identifiers, and the client then builds the request from method, path and options. Sending is a
 * separate step, so a failed check means no network traffic. The two data-retention reads build on
 * fetch and add rules about which form of policy to expect, and the tag encoder prepares extra
 * query parameters for list calls.
 */
#include "libs/zne/service.h"

#include "libs/base/core/stop.h"
#include "libs/cleanhttp/url.h"
#include "libs/zne/errors.h"
#include "libs/zne/internal.h"
#include "libs/zne/org_records.h"
#include "libs/zne/requester.h"

namespace zne {

// The path is copied character by character, and "%s" is swapped for the next identifier:
// "runs/%s/comments" with "a b" needs the space escaped, while a "/" inside an identifier must not
// start a new segment.
base::Result<std::string> OpPath(const Op& op, Ids ids) {
  std::string out;
  out.reserve(op.path.size() + 16);
  auto id = ids.begin();
  size_t n = 0;
  for (size_t i = 0; i < op.path.size(); ++i) {
    if (op.path[i] == '%' && i + 1 < op.path.size() && op.path[i + 1] == 's') {
      // A wrong count is a mistake in the calling code, not bad input, so it stops instead of
      // returning an error. The lines below dereference id and rely on that.
      if (id == ids.end()) base::Stop("zne: fewer identifiers than the path " + std::string(op.path) + " takes");
      // An entry without a check, or a place beyond the checks array, leaves this null and the
      // identifier is escaped unchecked.
      const base::Error* check = n < op.checks.size() ? op.checks[n] : nullptr;
      if (check != nullptr && !validStringID(std::string(*id))) return *check;
      // A bare "." or ".." would climb out of the path when the address is
      // resolved; escaped, it stays one segment that the service judges.
      if (*id == ".") {
        out += "%2E";
      } else if (*id == "..") {
        out += "%2E%2E";
      } else {
        out += cleanhttp::PathEscape(*id);
      }
      ++id;
      ++n;
      ++i;
      continue;
    }
    out += op.path[i];
  }
  if (id != ids.end()) base::Stop("zne: more identifiers than the path " + std::string(op.path) + " takes");
  return out;
}

base::Result<ClientRequest> Service::request(const Op& op, Ids ids, base::ConstRef v,
                                             const QueryValues* extra) const {
  auto [path, err] = OpPath(op, ids);
  if (err) return err;
  return client_->NewRequestWithAdditionalQueryParams(std::string(op.method), path, v, extra);
}

base::Error Service::send(const base::Context& ctx, const Op& op, Ids ids, base::ConstRef v,
                          const QueryValues* extra) const {
  auto [req, err] = request(op, ids, v, extra);
  if (err) return err;
  return req.Do(ctx);
}

base::Result<std::shared_ptr<DataRetentionPolicy>> Service::ReadLegacyPolicy(const base::Context& ctx, const Op& op,
                                                                             std::string_view id) const {
  auto r = fetch<DataRetentionPolicy>(ctx, op, {id});
  // The mismatch is recognised by the error's message text, so changing the decoder's wording
  // affects this branch. Other errors pass through unchanged.
  if (r.err && IsDataRetentionTypeMismatch(r.err.Message())) return ErrDeprecatedDataRetentionPolicy;
  return r;
}

base::Result<std::shared_ptr<DataRetentionPolicyChoice>> Service::ReadPolicyChoice(
    const base::Context& ctx, const Op& op, std::string_view id,
    const std::shared_ptr<DataRetentionPolicyChoice>& current) const {
  if (!current || !current->IsPopulated()) return current;
  auto choice = std::make_shared<DataRetentionPolicyChoice>();
  // The slot's own pointer type decides which record is decoded, so the answer always lands in the
  // alternative it was fetched as.
  auto into = [&](auto& slot) -> base::Error {
    auto r = fetch<typename std::decay_t<decltype(slot)>::element_type>(ctx, op, {id});
    slot = std::move(r.value);
    return r.err;
  };
  base::Error err;
  if (current->DataRetentionPolicyDeleteOlder) {
    err = into(choice->DataRetentionPolicyDeleteOlder);
  } else if (current->DataRetentionPolicyDontDelete) {
    err = into(choice->DataRetentionPolicyDontDelete);
  } else {
    // The choice is populated but holds neither newer form, so the legacy form is read.
    err = into(choice->DataRetentionPolicy);
  }
  if (err) return err;
  return choice;
}

QueryValues encodeTagFiltersAsParams(const std::vector<std::shared_ptr<TagBinding>>& bindings) {
  QueryValues out;
  for (size_t i = 0; i < bindings.size(); ++i) {
    // The shared index ties a key to its value: a second binding env=prod gives
    // "filter[tagged][1][key]" = env and "filter[tagged][1][value]" = prod. Bindings must not be
    // null.
    std::string at = "filter[tagged][" + std::to_string(i) + "]";
    out[at + "[key]"] = {bindings[i]->Key};
    out[at + "[value]"] = {bindings[i]->Value};
  }
  return out;
}

}  // namespace zne
