// The user families: the account the client's token belongs to, a user's
// authentication tokens, and an organization's SSH keys.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/run_records.h"

namespace zne {

// Declares the abstract interfaces for the current account, for user tokens and for SSH keys.
// Users takes no user ID, whereas UserTokens needs one to create or list tokens and a token ID to
// read or delete one. SSH keys follow the same split between organization and key ID. Failures
// come back in the Result or Error.
class Users {
 public:
  using Ctx = base::Context;
  virtual ~Users() = default;
  virtual base::Result<Ptr<User>> ReadCurrent(const Ctx& ctx) = 0;
  virtual base::Result<Ptr<User>> UpdateCurrent(const Ctx& ctx, const UserUpdateOptions& opts) = 0;
};

class UserTokens {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // Virtual so that the unique_ptr returned by the factory can destroy the concrete service
  // through this interface.
  virtual ~UserTokens() = default;
  virtual base::Result<Ptr<UserToken>> Create(const Ctx& ctx, const Str& userID,
                                              const UserTokenCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& tokenID) = 0;
  virtual base::Result<Ptr<UserTokenList>> List(const Ctx& ctx, const Str& userID) = 0;
  virtual base::Result<Ptr<UserToken>> Read(const Ctx& ctx, const Str& tokenID) = 0;
};

class SSHKeys {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~SSHKeys() = default;
  // Both a name and a value must be set and not empty; otherwise the call fails before a request
  // is made.
  virtual base::Result<Ptr<SSHKey>> Create(const Ctx& ctx, const Str& organization,
                                           const SSHKeyCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& sshKeyID) = 0;
  virtual base::Result<Ptr<SSHKeyList>> List(const Ctx& ctx, const Str& organization,
                                             const SSHKeyListOptions* opts) = 0;
  virtual base::Result<Ptr<SSHKey>> Read(const Ctx& ctx, const Str& sshKeyID) = 0;
  virtual base::Result<Ptr<SSHKey>> Update(const Ctx& ctx, const Str& sshKeyID, const SSHKeyUpdateOptions& opts) = 0;
};

}  // namespace zne
