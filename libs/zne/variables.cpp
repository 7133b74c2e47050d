/*
 * Implements three service families on a common Service base: the variables of a workspace, the
 * variable sets, and the variables inside a set. Op constants give each request its HTTP method,
 * its path with %s marks and the errors for bad identifiers. A method picks an Op, supplies the
 * identifiers and calls fetch when a record comes back, or send when only an error does. The
 * creates and the relationship changes check the identifier before the options, so its error comes
 * first. The classes add no data members of their own and are reached from outside through the
 * factory functions at the end.
 */
#include "libs/zne/variables.h"

#include "libs/zne/errors.h"
#include "libs/zne/org_records.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/stack_records.h"

namespace zne {
namespace {

// The operations below point at these shared error objects instead of holding errors of their own.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kWS = &ErrInvalidWorkspaceID;
const base::Error* const kVar = &ErrInvalidVariableID;
const base::Error* const kSet = &ErrInvalidVariableSetID;
const base::Error* const kProject = &ErrInvalidProjectID;

// The errors follow the order of the %s marks. In "workspaces/%s/vars/%s" with {kWS, kVar}, the
// workspace identifier comes first and the variable second; the lists that callers pass, such as
// {ws, id}, must keep that order too.
constexpr Op kVarCreate{"POST", "workspaces/%s/vars", {kWS}};
constexpr Op kVarOne{"GET", "workspaces/%s/vars/%s", {kWS, kVar}};
constexpr Op kVarDelete{"DELETE", "workspaces/%s/vars/%s", {kWS, kVar}};
constexpr Op kVarUpdate{"PATCH", "workspaces/%s/vars/%s", {kWS, kVar}};
constexpr Op kVarList{"GET", "workspaces/%s/vars", {kWS}};
constexpr Op kVarListAll{"GET", "workspaces/%s/all-vars", {kWS}};

// Apply and remove share a path for each kind of element and differ in the HTTP method. The
// elements travel in the body, so these DELETE requests carry one too.
constexpr Op kSetApplyProjects{"POST", "varsets/%s/relationships/projects", {kSet}};
constexpr Op kSetApplyStacks{"POST", "varsets/%s/relationships/stacks", {kSet}};
constexpr Op kSetApplyWorkspaces{"POST", "varsets/%s/relationships/workspaces", {kSet}};
constexpr Op kSetRemoveProjects{"DELETE", "varsets/%s/relationships/projects", {kSet}};
constexpr Op kSetRemoveStacks{"DELETE", "varsets/%s/relationships/stacks", {kSet}};
constexpr Op kSetRemoveWorkspaces{"DELETE", "varsets/%s/relationships/workspaces", {kSet}};
constexpr Op kSetCreate{"POST", "organizations/%s/varsets", {kOrg}};
constexpr Op kSetDelete{"DELETE", "varsets/%s", {kSet}};
constexpr Op kSetList{"GET", "organizations/%s/varsets", {kOrg}};
constexpr Op kSetListForProject{"GET", "projects/%s/varsets", {kProject}};
constexpr Op kSetListForWorkspace{"GET", "workspaces/%s/varsets", {kWS}};
constexpr Op kSetRead{"GET", "varsets/%s", {kSet}};
constexpr Op kSetUpdate{"PATCH", "varsets/%s", {kSet}};
// The whole list is sent; the reply includes the related resources. The
// id goes unchecked (escaped): the service answers for it.
constexpr Op kSetUpdateStacks{"PATCH", "varsets/%s?include=stacks"};
// The query is part of the path text, which leaves the last argument of fetch free for the body.
constexpr Op kSetUpdateWorkspaces{"PATCH", "varsets/%s?include=workspaces"};

constexpr Op kSetVarCreate{"POST", "varsets/%s/relationships/vars", {kSet}};
constexpr Op kSetVarList{"GET", "varsets/%s/relationships/vars", {kSet}};
constexpr Op kSetVarRead{"GET", "varsets/%s/relationships/vars/%s", {kSet, kVar}};
constexpr Op kSetVarDelete{"DELETE", "varsets/%s/relationships/vars/%s", {kSet, kVar}};
constexpr Op kSetVarUpdate{"PATCH", "varsets/%s/relationships/vars/%s", {kSet, kVar}};

// The bodies that UpdateWorkspaces and UpdateStacks send: "global" is
// always sent, false.
struct VariableSetUpdateWorkspacesBody {
  // UpdateWorkspaces leaves this empty; the document type "varsets" stands in the primary tag. The
  // tag of Global has no omitempty, which is what keeps its false value in the document.
  std::string Type;
  bool Global = false;
  PtrList<Workspace> Workspaces;
  ZN_FIELDS(VariableSetUpdateWorkspacesBody, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
            ZN_FIELD(Global, R"(jsonapi:"attr,global")"), ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces")"))
};
struct VariableSetUpdateStacksBody {
  std::string Type;
  bool Global = false;
  // The relation name matches the include in kSetUpdateStacks, so the reply shows the list that
  // was just written.
  PtrList<Stack> Stacks;
  ZN_FIELDS(VariableSetUpdateStacksBody, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
            ZN_FIELD(Global, R"(jsonapi:"attr,global")"), ZN_FIELD(Stacks, R"(jsonapi:"relation,stacks")"))
};

// Serves workspace variables and set variables alike, because their create options are one type. A
// key that is set but empty fails like a missing one, and the key is judged before the category:
// blank options give ErrRequiredKey. Value is not checked.
base::Error CheckVariableCreate(const VariableCreateOptions& o) {
  if (!o.Key || o.Key->empty()) return ErrRequiredKey;
  if (!o.Category) return ErrRequiredCategory;
  return {};
}

class VariablesService final : public Variables, Service {
 public:
  using Service::Service;

  // With ws "a/b" and no key, the caller gets ErrInvalidWorkspaceID, not ErrRequiredKey, and
  // nothing is sent.
  base::Result<Ptr<Variable>> Create(const Ctx& ctx, const Str& ws, const VariableCreateOptions& o) override {
    if (!validStringID(ws)) return ErrInvalidWorkspaceID;
    if (auto err = CheckVariableCreate(o)) return err;
    return fetch<Variable>(ctx, kVarCreate, {ws}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& ws, const Str& id) override { return send(ctx, kVarDelete, {ws, id}); }
  base::Result<Ptr<VariableList>> List(const Ctx& ctx, const Str& ws, const VariableListOptions* o) override {
    return fetch<VariableList>(ctx, kVarList, {ws}, Opt(o));
  }
  base::Result<Ptr<VariableList>> ListAll(const Ctx& ctx, const Str& ws, const VariableListOptions* o) override {
    return fetch<VariableList>(ctx, kVarListAll, {ws}, Opt(o));
  }
  base::Result<Ptr<Variable>> Read(const Ctx& ctx, const Str& ws, const Str& id) override {
    return fetch<Variable>(ctx, kVarOne, {ws, id});
  }
  // CheckVariableCreate is not applied here: an update may leave out the key and the category,
  // whose tags carry omitempty.
  base::Result<Ptr<Variable>> Update(const Ctx& ctx, const Str& ws, const Str& id,
                                     const VariableUpdateOptions& o) override {
    return fetch<Variable>(ctx, kVarUpdate, {ws, id}, base::ConstRef::To(o));
  }
};

class VariableSetsService final : public VariableSets, Service {
 public:
  using Service::Service;

  // The options are a reference, so relate gets a list that is not null and cannot answer
  // ErrRequiredOptions here.
  base::Error ApplyToProjects(const Ctx& ctx, const Str& id, const VariableSetApplyToProjectsOptions& o) override {
    return relate(ctx, kSetApplyProjects, id, &o.Projects, ErrRequiredProjectID);
  }
  // Null options become a null list, which relate reports as ErrRequiredOptions once the set's
  // identifier has passed.
  base::Error ApplyToStacks(const Ctx& ctx, const Str& id, const VariableSetApplyToStacksOptions* o) override {
    return relate(ctx, kSetApplyStacks, id, o ? &o->Stacks : nullptr, ErrRequiredStackID);
  }
  base::Error ApplyToWorkspaces(const Ctx& ctx, const Str& id,
                                const VariableSetApplyToWorkspacesOptions* o) override {
    return relate(ctx, kSetApplyWorkspaces, id, o ? &o->Workspaces : nullptr, ErrRequiredWorkspaceID);
  }
  // The checks run in the order organization, options, name, global flag. Global must be set, but
  // either value will do: a request with the name "common" and no Global ends in
  // ErrRequiredGlobalFlag.
  base::Result<Ptr<VariableSet>> Create(const Ctx& ctx, const Str& org, const VariableSetCreateOptions* o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (o == nullptr) return ErrRequiredOptions;
    if (!o->Name || o->Name->empty()) return ErrRequiredName;
    if (!o->Global) return ErrRequiredGlobalFlag;
    return fetch<VariableSet>(ctx, kSetCreate, {org}, base::ConstRef::To(*o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kSetDelete, {id}); }
  base::Result<Ptr<VariableSetList>> List(const Ctx& ctx, const Str& org, const VariableSetListOptions* o) override {
    return fetch<VariableSetList>(ctx, kSetList, {org}, Opt(o));
  }
  base::Result<Ptr<VariableSetList>> ListForProject(const Ctx& ctx, const Str& id,
                                                    const VariableSetListOptions* o) override {
    return fetch<VariableSetList>(ctx, kSetListForProject, {id}, Opt(o));
  }
  base::Result<Ptr<VariableSetList>> ListForWorkspace(const Ctx& ctx, const Str& id,
                                                      const VariableSetListOptions* o) override {
    return fetch<VariableSetList>(ctx, kSetListForWorkspace, {id}, Opt(o));
  }
  base::Result<Ptr<VariableSet>> Read(const Ctx& ctx, const Str& id, const VariableSetReadOptions* o) override {
    return fetch<VariableSet>(ctx, kSetRead, {id}, Opt(o));
  }
  base::Error RemoveFromProjects(const Ctx& ctx, const Str& id,
                                 const VariableSetRemoveFromProjectsOptions& o) override {
    return relate(ctx, kSetRemoveProjects, id, &o.Projects, ErrRequiredProjectID);
  }
  base::Error RemoveFromStacks(const Ctx& ctx, const Str& id, const VariableSetRemoveFromStacksOptions* o) override {
    return relate(ctx, kSetRemoveStacks, id, o ? &o->Stacks : nullptr, ErrRequiredStackID);
  }
  base::Error RemoveFromWorkspaces(const Ctx& ctx, const Str& id,
                                   const VariableSetRemoveFromWorkspacesOptions* o) override {
    return relate(ctx, kSetRemoveWorkspaces, id, o ? &o->Workspaces : nullptr, ErrRequiredWorkspaceID);
  }
  // Unlike Create, this demands no member and does not refuse null options; the pointer goes to
  // Opt as it is.
  base::Result<Ptr<VariableSet>> Update(const Ctx& ctx, const Str& id, const VariableSetUpdateOptions* o) override {
    return fetch<VariableSet>(ctx, kSetUpdate, {id}, Opt(o));
  }
  // An unset list is refused, while one that is set but empty goes out as the new whole list. The
  // identifier is not checked before this, so null options give ErrRequiredStacksList whatever the
  // id.
  base::Result<Ptr<VariableSet>> UpdateStacks(const Ctx& ctx, const Str& id,
                                              const VariableSetUpdateStacksOptions* o) override {
    if (o == nullptr || !o->Stacks) return ErrRequiredStacksList;
    // A separate body is built because the options have no Global member. The caller's o->Type is
    // not carried over.
    VariableSetUpdateStacksBody body;
    body.Stacks = *o->Stacks;
    return fetch<VariableSet>(ctx, kSetUpdateStacks, {id}, base::ConstRef::To(body));
  }
  base::Result<Ptr<VariableSet>> UpdateWorkspaces(const Ctx& ctx, const Str& id,
                                                  const VariableSetUpdateWorkspacesOptions* o) override {
    // Follows UpdateStacks step by step; change the two together.
    if (o == nullptr || !o->Workspaces) return ErrRequiredWorkspacesList;
    VariableSetUpdateWorkspacesBody body;
    body.Workspaces = *o->Workspaces;
    return fetch<VariableSet>(ctx, kSetUpdateWorkspaces, {id}, base::ConstRef::To(body));
  }

 private:
  // A relationship change: the set's identifier, then each element's, then
  // the sequence itself as the body.
  template <class T>
  base::Error relate(const Ctx& ctx, const Op& op, const Str& id, const PtrList<T>* list,
                     const base::Error& element_err) const {
    // This comes first, so a bad identifier wins over null options and over bad elements.
    if (!validStringID(id)) return ErrInvalidVariableSetID;
    if (list == nullptr) return ErrRequiredOptions;
    // The caller chooses the error, for example ErrRequiredStackID, which lets one template serve
    // projects, stacks and workspaces. A single bad element stops the whole call before sending,
    // so no part of the list is applied.
    if (auto err = CheckEachID(*list, element_err)) return err;
    return send(ctx, op, {id}, base::ConstRef::To(*list));
  }
};

class VariableSetVariablesService final : public VariableSetVariables, Service {
 public:
  using Service::Service;

  base::Result<Ptr<VariableSetVariable>> Create(const Ctx& ctx, const Str& id,
                                                const VariableSetVariableCreateOptions* o) override {
    // The same order as for workspace variables, with a null test in between because the options
    // are a pointer here. It must precede CheckVariableCreate, which takes a reference.
    if (!validStringID(id)) return ErrInvalidVariableSetID;
    if (o == nullptr) return ErrRequiredOptions;
    if (auto err = CheckVariableCreate(*o)) return err;
    return fetch<VariableSetVariable>(ctx, kSetVarCreate, {id}, base::ConstRef::To(*o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id, const Str& var) override {
    return send(ctx, kSetVarDelete, {id, var});
  }
  base::Result<Ptr<VariableSetVariableList>> List(const Ctx& ctx, const Str& id,
                                                  const VariableSetVariableListOptions* o) override {
    return fetch<VariableSetVariableList>(ctx, kSetVarList, {id}, Opt(o));
  }
  base::Result<Ptr<VariableSetVariable>> Read(const Ctx& ctx, const Str& id, const Str& var) override {
    return fetch<VariableSetVariable>(ctx, kSetVarRead, {id, var});
  }
  base::Result<Ptr<VariableSetVariable>> Update(const Ctx& ctx, const Str& id, const Str& var,
                                                const VariableSetVariableUpdateOptions* o) override {
    return fetch<VariableSetVariable>(ctx, kSetVarUpdate, {id, var}, Opt(o));
  }
};

}  // namespace

// The classes sit in an unnamed namespace, so other files can create them only through these
// functions. The caller owns the returned service.
std::unique_ptr<Variables> NewVariablesService(Requester* c) { return std::make_unique<VariablesService>(c); }
std::unique_ptr<VariableSets> NewVariableSetsService(Requester* c) { return std::make_unique<VariableSetsService>(c); }
std::unique_ptr<VariableSetVariables> NewVariableSetVariablesService(Requester* c) {
  return std::make_unique<VariableSetVariablesService>(c);
}

}  // namespace zne
