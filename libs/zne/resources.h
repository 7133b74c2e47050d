// Resource families whose operations come later: their interfaces, the
// records that hold the site-administration services, and the related
// resource records that other records carry as relations.
#pragma once

#include <memory>
#include <string>

#include "libs/base/json/fields.h"

namespace zne {

// One interface per family; its operations are added with the family.
#define ZNE_DECLARE_FAMILY(Name) \
  class Name {                   \
   public:                       \
    virtual ~Name() = default;   \
  };

ZNE_DECLARE_FAMILY(AdminOrganizations)
ZNE_DECLARE_FAMILY(AdminWorkspaces)
ZNE_DECLARE_FAMILY(AdminRuns)
ZNE_DECLARE_FAMILY(AdminZarnithVersions)
ZNE_DECLARE_FAMILY(AdminOPAVersions)
ZNE_DECLARE_FAMILY(AdminVardixVersions)
ZNE_DECLARE_FAMILY(AdminUsers)
ZNE_DECLARE_FAMILY(GeneralSettings)
ZNE_DECLARE_FAMILY(SAMLSettings)
ZNE_DECLARE_FAMILY(CostEstimationSettings)
ZNE_DECLARE_FAMILY(SMTPSettings)
ZNE_DECLARE_FAMILY(TwilioSettings)
ZNE_DECLARE_FAMILY(CustomizationSettings)
ZNE_DECLARE_FAMILY(OIDCSettings)
ZNE_DECLARE_FAMILY(Applies)
ZNE_DECLARE_FAMILY(Comments)
ZNE_DECLARE_FAMILY(ConfigurationVersions)
ZNE_DECLARE_FAMILY(CostEstimates)
ZNE_DECLARE_FAMILY(GPGKeys)
ZNE_DECLARE_FAMILY(NotificationConfigurations)
ZNE_DECLARE_FAMILY(PlanExports)
ZNE_DECLARE_FAMILY(Plans)
ZNE_DECLARE_FAMILY(Policies)
ZNE_DECLARE_FAMILY(PolicyChecks)
ZNE_DECLARE_FAMILY(PolicyEvaluations)
ZNE_DECLARE_FAMILY(PolicySetOutcomes)
ZNE_DECLARE_FAMILY(PolicySetParameters)
ZNE_DECLARE_FAMILY(PolicySets)
ZNE_DECLARE_FAMILY(PolicySetVersions)
ZNE_DECLARE_FAMILY(QueryRuns)
ZNE_DECLARE_FAMILY(RegistryModules)
ZNE_DECLARE_FAMILY(RegistryNoCodeModules)
ZNE_DECLARE_FAMILY(RegistryProviderPlatforms)
ZNE_DECLARE_FAMILY(RegistryProviders)
ZNE_DECLARE_FAMILY(RegistryProviderVersions)
ZNE_DECLARE_FAMILY(RunEvents)
ZNE_DECLARE_FAMILY(Runs)
ZNE_DECLARE_FAMILY(RunTasks)
ZNE_DECLARE_FAMILY(RunTasksIntegration)
ZNE_DECLARE_FAMILY(RunTriggers)
ZNE_DECLARE_FAMILY(SSHKeys)
ZNE_DECLARE_FAMILY(TaskResults)
ZNE_DECLARE_FAMILY(TaskStages)
ZNE_DECLARE_FAMILY(TeamAccesses)
ZNE_DECLARE_FAMILY(TeamMembers)
ZNE_DECLARE_FAMILY(TeamProjectAccesses)
ZNE_DECLARE_FAMILY(Teams)
ZNE_DECLARE_FAMILY(TeamTokens)
ZNE_DECLARE_FAMILY(TestRuns)
ZNE_DECLARE_FAMILY(TestVariables)
ZNE_DECLARE_FAMILY(Users)
ZNE_DECLARE_FAMILY(UserTokens)
ZNE_DECLARE_FAMILY(WorkspaceRunTasks)
#undef ZNE_DECLARE_FAMILY

struct AdminSettings {
  std::unique_ptr<GeneralSettings> General;
  std::unique_ptr<SAMLSettings> SAML;
  std::unique_ptr<CostEstimationSettings> CostEstimation;
  std::unique_ptr<SMTPSettings> SMTP;
  std::unique_ptr<TwilioSettings> Twilio;
  std::unique_ptr<CustomizationSettings> Customization;
  std::unique_ptr<OIDCSettings> OIDC;
};

struct Admin {
  std::unique_ptr<AdminOrganizations> Organizations;
  std::unique_ptr<AdminWorkspaces> Workspaces;
  std::unique_ptr<AdminRuns> Runs;
  std::unique_ptr<AdminZarnithVersions> ZarnithVersions;
  std::unique_ptr<AdminOPAVersions> OPAVersions;
  std::unique_ptr<AdminVardixVersions> VardixVersions;
  std::unique_ptr<AdminUsers> Users;
  std::unique_ptr<AdminSettings> Settings;
};

// Related resource records: only their type and identifier are relied on.
struct Run {
  std::string ID;
  ZN_FIELDS(Run, ZN_FIELD(ID, "jsonapi:\"primary,runs\""))
};
struct ConfigurationVersion {
  std::string ID;
  ZN_FIELDS(ConfigurationVersion, ZN_FIELD(ID, "jsonapi:\"primary,configuration-versions\""))
};
struct SSHKey {
  std::string ID;
  ZN_FIELDS(SSHKey, ZN_FIELD(ID, "jsonapi:\"primary,ssh-keys\""))
};
struct User {
  std::string ID;
  ZN_FIELDS(User, ZN_FIELD(ID, "jsonapi:\"primary,users\""))
};
struct Team {
  std::string ID;
  ZN_FIELDS(Team, ZN_FIELD(ID, "jsonapi:\"primary,teams\""))
};

}  // namespace zne
