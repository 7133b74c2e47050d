/*
 * Implements the project calls of the Projects interface as HTTP operations described by a table
 * of constants. A method picks its row, supplies the ID or organization for the path and hands
 * both to an inherited helper: fetch for one object, items for the elements of a list, send where
 * only an error comes back. The class adds no data members of its own, so calls share nothing here
 * beyond the constant table.
 */
#include "libs/zne/projects.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kID = &ErrInvalidProjectID;

// Each row pairs the single %s in its path with one error pointer, so a path that gains a second
// placeholder needs a second entry in the same order.
constexpr Op kAddTagBindings{"PATCH", "projects/%s/tag-bindings", {kID}};
constexpr Op kCreate{"POST", "organizations/%s/projects", {kOrg}};
constexpr Op kDelete{"DELETE", "projects/%s", {kID}};
// Same verb and path as kUpdate; only the request body tells the two operations apart.
constexpr Op kDeleteAllTagBindings{"PATCH", "projects/%s", {kID}};
constexpr Op kList{"GET", "organizations/%s/projects", {kOrg}};
constexpr Op kListEffectiveTagBindings{"GET", "projects/%s/effective-tag-bindings", {kID}};
constexpr Op kListTagBindings{"GET", "projects/%s/tag-bindings", {kID}};
constexpr Op kRead{"GET", "projects/%s", {kID}};
constexpr Op kUpdate{"PATCH", "projects/%s", {kID}};

// The body that removes every binding: the relation present and empty.
struct ProjectDeleteAllTagBindings {
  std::string Type;
  PtrList<TagBinding> TagBindings;
  ZN_FIELDS(ProjectDeleteAllTagBindings, ZN_FIELD(Type, R"(jsonapi:"primary,projects")"),
            ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings")"))
};

// Service is a private base, so code holding a Projects cannot reach the request helpers.
class ProjectsService final : public Projects, Service {
 public:
  using Service::Service;
  using Ctx = base::Context;
  using Str = std::string;

  base::Result<PtrList<TagBinding>> AddTagBindings(const Ctx& ctx, const Str& id,
                                                   const ProjectAddTagBindingsOptions& o) override {
    // The ID is tested first: a bad ID together with an empty list yields ErrInvalidProjectID, not
    // ErrRequiredTagBindings.
    if (!validStringID(id)) return ErrInvalidProjectID;
    if (o.TagBindings.empty()) return ErrRequiredTagBindings;
    // The body is the binding list itself, not the options struct around it.
    return items<TagBindingList>(ctx, kAddTagBindings, {id}, base::ConstRef::To(o.TagBindings));
  }
  base::Result<Ptr<Project>> Create(const Ctx& ctx, const Str& org, const ProjectCreateOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (o.Name.empty()) return ErrRequiredName;
    return fetch<Project>(ctx, kCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kDelete, {id}); }
  base::Error DeleteAllTagBindings(const Ctx& ctx, const Str& id) override {
    // Left default-constructed on purpose: the empty TagBindings list is what asks for the
    // removal, so filling it would change the request's meaning.
    ProjectDeleteAllTagBindings body;
    return send(ctx, kDeleteAllTagBindings, {id}, base::ConstRef::To(body));
  }
  base::Result<Ptr<ProjectList>> List(const Ctx& ctx, const Str& org, const ProjectListOptions* o) override {
    // Stays empty when o is null, yet its address is still passed, so fetch gets a valid pointer
    // either way.
    QueryValues extra;
    if (o != nullptr) extra = encodeTagFiltersAsParams(o->TagBindings);
    return fetch<ProjectList>(ctx, kList, {org}, Opt(o), &extra);
  }
  base::Result<PtrList<EffectiveTagBinding>> ListEffectiveTagBindings(const Ctx& ctx, const Str& id) override {
    return items<EffectiveTagBindingList>(ctx, kListEffectiveTagBindings, {id});
  }
  base::Result<PtrList<TagBinding>> ListTagBindings(const Ctx& ctx, const Str& id) override {
    return items<TagBindingList>(ctx, kListTagBindings, {id});
  }
  base::Result<Ptr<Project>> Read(const Ctx& ctx, const Str& id) override { return fetch<Project>(ctx, kRead, {id}); }
  base::Result<Ptr<Project>> ReadWithOptions(const Ctx& ctx, const Str& id, const ProjectReadOptions& o) override {
    return fetch<Project>(ctx, kRead, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<Project>> Update(const Ctx& ctx, const Str& id, const ProjectUpdateOptions& o) override {
    return fetch<Project>(ctx, kUpdate, {id}, base::ConstRef::To(o));
  }
};

}  // namespace

// The caller owns the returned service, while c is passed on as a raw pointer through the
// inherited constructor.
std::unique_ptr<Projects> NewProjectsService(Requester* c) { return std::make_unique<ProjectsService>(c); }

}  // namespace zne
