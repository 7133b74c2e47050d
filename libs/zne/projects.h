// The Projects family: the projects of an organization and their tag
// bindings.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/org_records.h"

namespace zne {

// An abstract contract for working with an organization's projects and the tags bound to them; it
// holds no state. Projects are created and listed under an organization name, while the other
// operations address one project by its ID. Each call takes a context first and reports failure
// through the returned Result or Error.
class Projects {
 public:
  virtual ~Projects() = default;
  virtual base::Result<PtrList<TagBinding>> AddTagBindings(const base::Context& ctx, const std::string& projectID,
                                                           const ProjectAddTagBindingsOptions& opts) = 0;
  virtual base::Result<Ptr<Project>> Create(const base::Context& ctx, const std::string& organization,
                                            const ProjectCreateOptions& opts) = 0;
  virtual base::Error Delete(const base::Context& ctx, const std::string& projectID) = 0;
  virtual base::Error DeleteAllTagBindings(const base::Context& ctx, const std::string& projectID) = 0;
  // The options are a pointer here, so the signature admits null, whereas the other operations
  // take theirs by reference and need an object.
  virtual base::Result<Ptr<ProjectList>> List(const base::Context& ctx, const std::string& organization,
                                              const ProjectListOptions* opts) = 0;
  // Yields EffectiveTagBinding records, a different type from the TagBinding records of
  // ListTagBindings, so the two results cannot be interchanged.
  virtual base::Result<PtrList<EffectiveTagBinding>> ListEffectiveTagBindings(const base::Context& ctx,
                                                                              const std::string& projectID) = 0;
  virtual base::Result<PtrList<TagBinding>> ListTagBindings(const base::Context& ctx,
                                                            const std::string& projectID) = 0;
  virtual base::Result<Ptr<Project>> Read(const base::Context& ctx, const std::string& projectID) = 0;
  virtual base::Result<Ptr<Project>> ReadWithOptions(const base::Context& ctx, const std::string& projectID,
                                                     const ProjectReadOptions& opts) = 0;
  virtual base::Result<Ptr<Project>> Update(const base::Context& ctx, const std::string& projectID,
                                            const ProjectUpdateOptions& opts) = 0;
};

}  // namespace zne
