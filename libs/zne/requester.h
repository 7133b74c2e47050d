// What the resource families need of the API client: building requests for
// the service, the uploads that go around its token and rate limit, the
// plain transport a log fetch uses, and the one family another delegates
// to. The client implements it; a family's service record holds it, so no
// family depends on the client itself.
#pragma once

#include <memory>
#include <string>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/sync/context.h"
#include "libs/cleanhttp/http.h"
#include "libs/retryablehttp/retryablehttp.h"
#include "libs/zne/families.h"
#include "libs/zne/query.h"
#include "libs/zne/request.h"

namespace zne {

class WorkspaceRunTasks;

class Requester {
 public:
  virtual ~Requester() = default;

  // A request for `method` on `path` (relative to the API base, or to the
  // host when it starts with "/", or absolute) with GET options or a body
  // record; a PUT takes a raw body instead.
  virtual base::Result<ClientRequest> NewRequest(const std::string& method, const std::string& path,
                                                 base::ConstRef v = {}) = 0;
  virtual base::Result<ClientRequest> NewRequest(const std::string& method, const std::string& path,
                                                 retryablehttp::Body raw) = 0;
  virtual base::Result<ClientRequest> NewRequestWithAdditionalQueryParams(const std::string& method,
                                                                          const std::string& path, base::ConstRef v,
                                                                          const QueryValues* extra) = 0;

  // A PUT of `body` to an address that the service handed out: no token,
  // no rate limit.
  virtual base::Error doForeignPUTRequest(const base::Context& ctx, const std::string& url,
                                          retryablehttp::Body body) = 0;

  // The client library's product token, the default User-Agent.
  virtual const std::string& DefaultUserAgent() const = 0;
  // The configured headers and the plain HTTP client under the retrying
  // one: what a log fetch goes through, with neither token nor retries.
  virtual const cleanhttp::Header& ConfiguredHeaders() const = 0;
  virtual const std::shared_ptr<cleanhttp::Client>& PlainHTTPClient() const = 0;

  // The client's own workspace run-task family: attaching a run task to a
  // workspace is that family's create, whatever service record it holds.
  virtual WorkspaceRunTasks& WorkspaceRunTasksFamily() = 0;
};

// The interfaces of the families with operations, each declared in its own
// header.
#define ZNE_FORWARD_FAMILY(Field, Interface) class Interface;
ZNE_CLIENT_FAMILIES(ZNE_FORWARD_FAMILY, ZNE_IGNORE_FAMILY)
ZNE_META_FAMILIES(ZNE_FORWARD_FAMILY, ZNE_IGNORE_FAMILY)
ZNE_ADMIN_FAMILIES(ZNE_FORWARD_FAMILY, ZNE_IGNORE_FAMILY)
ZNE_ADMIN_SETTINGS_FAMILIES(ZNE_FORWARD_FAMILY, ZNE_IGNORE_FAMILY)
#undef ZNE_FORWARD_FAMILY

// The service record factory of each family with operations, defined
// beside its operations.
#define ZNE_DECLARE_SERVICE_FACTORY(Field, Interface) std::unique_ptr<Interface> New##Interface##Service(Requester* c);
ZNE_CLIENT_FAMILIES(ZNE_DECLARE_SERVICE_FACTORY, ZNE_IGNORE_FAMILY)
ZNE_META_FAMILIES(ZNE_DECLARE_SERVICE_FACTORY, ZNE_IGNORE_FAMILY)
ZNE_ADMIN_FAMILIES(ZNE_DECLARE_SERVICE_FACTORY, ZNE_IGNORE_FAMILY)
ZNE_ADMIN_SETTINGS_FAMILIES(ZNE_DECLARE_SERVICE_FACTORY, ZNE_IGNORE_FAMILY)
#undef ZNE_DECLARE_SERVICE_FACTORY

}  // namespace zne
