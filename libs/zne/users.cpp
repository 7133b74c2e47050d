/*
 * Implements the interfaces for the current account, user tokens and SSH keys as thin layers over
 * Service. A method picks the constant Op for its call and passes it with the path arguments and
 * options to fetch, or to send when only an error is returned. Creating an SSH key is the one call
 * whose arguments are checked in this source first.
 */
#include "libs/zne/users.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kUser = &ErrInvalidUserID;
const base::Error* const kToken = &ErrInvalidTokenID;
const base::Error* const kKey = &ErrInvalidSSHKeyID;

// These paths have no placeholder and so list no identifier error: no user ID is passed for the
// current account.
constexpr Op kReadCurrent{"GET", "account/details"};
constexpr Op kUpdateCurrent{"PATCH", "account/update"};

constexpr Op kTokenCreate{"POST", "users/%s/authentication-tokens", {kUser}};
constexpr Op kTokenList{"GET", "users/%s/authentication-tokens", {kUser}};
// A token is addressed by its own ID without the user, whereas creating and listing need the
// user's ID. The team token service uses the same path for its lookups by ID, decoding into a
// different record.
constexpr Op kTokenRead{"GET", "authentication-tokens/%s", {kToken}};
constexpr Op kTokenDelete{"DELETE", "authentication-tokens/%s", {kToken}};

constexpr Op kKeyList{"GET", "organizations/%s/ssh-keys", {kOrg}};
constexpr Op kKeyCreate{"POST", "organizations/%s/ssh-keys", {kOrg}};
constexpr Op kKeyRead{"GET", "ssh-keys/%s", {kKey}};
constexpr Op kKeyUpdate{"PATCH", "ssh-keys/%s", {kKey}};
constexpr Op kKeyDelete{"DELETE", "ssh-keys/%s", {kKey}};

// Treats text that is unset and text that is set but empty as the same: not given. The presence
// test must come first, as it guards the dereference.
bool Given(const OptText& v) { return v && !v->empty(); }

class UsersService final : public Users, Service {
 public:
  using Service::Service;
  base::Result<Ptr<User>> ReadCurrent(const Ctx& ctx) override { return fetch<User>(ctx, kReadCurrent, {}); }
  base::Result<Ptr<User>> UpdateCurrent(const Ctx& ctx, const UserUpdateOptions& o) override {
    return fetch<User>(ctx, kUpdateCurrent, {}, base::ConstRef::To(o));
  }
};

class UserTokensService final : public UserTokens, Service {
 public:
  using Service::Service;
  base::Result<Ptr<UserToken>> Create(const Ctx& ctx, const Str& user, const UserTokenCreateOptions& o) override {
    return fetch<UserToken>(ctx, kTokenCreate, {user}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kTokenDelete, {id}); }
  base::Result<Ptr<UserTokenList>> List(const Ctx& ctx, const Str& user) override {
    return fetch<UserTokenList>(ctx, kTokenList, {user});
  }
  base::Result<Ptr<UserToken>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<UserToken>(ctx, kTokenRead, {id});
  }
};

class SSHKeysService final : public SSHKeys, Service {
 public:
  using Service::Service;
  base::Result<Ptr<SSHKey>> Create(const Ctx& ctx, const Str& org, const SSHKeyCreateOptions& o) override {
    // The checks run in the order organization, name, value, and the first failure is returned
    // without a request. A valid organization with Name "" and no Value therefore gives
    // ErrRequiredName.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (!Given(o.Name)) return ErrRequiredName;
    if (!Given(o.Value)) return ErrRequiredValue;
    return fetch<SSHKey>(ctx, kKeyCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kKeyDelete, {id}); }
  base::Result<Ptr<SSHKeyList>> List(const Ctx& ctx, const Str& org, const SSHKeyListOptions* o) override {
    return fetch<SSHKeyList>(ctx, kKeyList, {org}, Opt(o));
  }
  base::Result<Ptr<SSHKey>> Read(const Ctx& ctx, const Str& id) override { return fetch<SSHKey>(ctx, kKeyRead, {id}); }
  // Unlike Create, this requires neither a name nor a value; the options are passed on as given.
  base::Result<Ptr<SSHKey>> Update(const Ctx& ctx, const Str& id, const SSHKeyUpdateOptions& o) override {
    return fetch<SSHKey>(ctx, kKeyUpdate, {id}, base::ConstRef::To(o));
  }
};

}  // namespace

// The caller owns the service and sees only its interface, while the Requester is handed on as a
// raw pointer.
std::unique_ptr<Users> NewUsersService(Requester* c) { return std::make_unique<UsersService>(c); }
std::unique_ptr<UserTokens> NewUserTokensService(Requester* c) { return std::make_unique<UserTokensService>(c); }
std::unique_ptr<SSHKeys> NewSSHKeysService(Requester* c) { return std::make_unique<SSHKeysService>(c); }

}  // namespace zne
