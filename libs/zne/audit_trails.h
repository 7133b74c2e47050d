// Three small families: the audit trail, the service's address ranges (held
// by the client's Meta record) and an organization's reserved tag keys.
#pragma once

#include <memory>
#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/families.h"
#include "libs/zne/stack_records.h"

namespace zne {

class AuditTrails {
 public:
  virtual ~AuditTrails() = default;
  // Plain JSON on a path of its own that names no organization.
  virtual base::Result<Ptr<AuditTrailList>> List(const base::Context& ctx, const AuditTrailListOptions* opts) = 0;
};

class IPRanges {
 public:
  virtual ~IPRanges() = default;
  // `modifiedSince` (the caller's formatted time, or empty) makes the read
  // conditional: an unchanged answer gives an empty record and no error.
  virtual base::Result<Ptr<IPRange>> Read(const base::Context& ctx, const std::string& modifiedSince) = 0;
};

// Service-wide facts, not resources of an organization.
struct Meta {
  ZNE_ALL_FAMILIES(ZNE_META_FAMILIES, ZNE_FAMILY_MEMBER)
};

class ReservedTagKeys {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~ReservedTagKeys() = default;
  virtual base::Result<Ptr<ReservedTagKey>> Create(const Ctx& ctx, const Str& organization,
                                                   const ReservedTagKeyCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& reservedTagKeyID) = 0;
  virtual base::Result<Ptr<ReservedTagKeyList>> List(const Ctx& ctx, const Str& organization,
                                                     const ReservedTagKeyListOptions* opts) = 0;
  virtual base::Result<Ptr<ReservedTagKey>> Update(const Ctx& ctx, const Str& reservedTagKeyID,
                                                   const ReservedTagKeyUpdateOptions& opts) = 0;
};

}  // namespace zne
