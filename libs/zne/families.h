// Every resource family of the API client, listed once. The interfaces of
// the families whose operations come later, the client's members, the
// service records and their wiring in NewClient are all expanded from these
// tables, so that they cannot drift apart.
//
// Each entry is X(Field, Interface) for a family with operations (its
// interface is declared in its own header and its service record defines
// `std::unique_ptr<Interface> NewInterfaceService(Requester*)`), or
// P(Field, Interface) for a family whose operations come later (an empty
// interface and service record are generated).
#pragma once

// The families held by Client, in the order of its members.
#define ZNE_CLIENT_FAMILIES(X, P)                             \
  X(Organizations, Organizations)                             \
  X(OrganizationAuditConfigurations, OrganizationAuditConfigurations) \
  X(OrganizationMemberships, OrganizationMemberships)         \
  X(OrganizationTags, OrganizationTags)                       \
  X(OrganizationTokens, OrganizationTokens)                   \
  X(Projects, Projects)                                       \
  X(OAuthClients, OAuthClients)                               \
  X(OAuthTokens, OAuthTokens)                                 \
  X(GHAInstallations, GHAInstallations)                       \
  X(Agents, Agents)                                           \
  X(AgentPools, AgentPools)                                   \
  X(AgentTokens, AgentTokens)                                 \
  X(AuditTrails, AuditTrails)                                 \
  X(ReservedTagKeys, ReservedTagKeys)                         \
  X(Workspaces, Workspaces)                                   \
  X(WorkspaceResources, WorkspaceResources)                   \
  X(Variables, Variables)                                     \
  X(VariableSets, VariableSets)                               \
  X(VariableSetVariables, VariableSetVariables)               \
  X(StateVersions, StateVersions)                             \
  X(StateVersionOutputs, StateVersionOutputs)                 \
  X(Stacks, Stacks)                                           \
  X(StackConfigurations, StackConfigurations)                 \
  X(StackConfigurationSummaries, StackConfigurationSummaries) \
  X(StackDeployments, StackDeployments)                       \
  X(StackDeploymentGroups, StackDeploymentGroups)             \
  X(StackDeploymentGroupSummaries, StackDeploymentGroupSummaries) \
  X(StackDeploymentRuns, StackDeploymentRuns)                 \
  X(StackDeploymentSteps, StackDeploymentSteps)               \
  X(StackDiagnostics, StackDiagnostics)                       \
  X(StackStates, StackStates)                                 \
  X(AWSOIDCConfigurations, AWSOIDCConfigurations)             \
  X(AzureOIDCConfigurations, AzureOIDCConfigurations)         \
  X(GCPOIDCConfigurations, GCPOIDCConfigurations)             \
  X(BrymmOIDCConfigurations, BrymmOIDCConfigurations)         \
  X(HYOKConfigurations, HYOKConfigurations)                   \
  X(HYOKCustomerKeyVersions, HYOKCustomerKeyVersions)         \
  X(HYOKEncryptedDataKeys, HYOKEncryptedDataKeys)             \
  X(Applies, Applies)                                         \
  X(Comments, Comments)                                       \
  X(ConfigurationVersions, ConfigurationVersions)             \
  X(CostEstimates, CostEstimates)                             \
  X(GPGKeys, GPGKeys)                                         \
  X(NotificationConfigurations, NotificationConfigurations)   \
  X(PlanExports, PlanExports)                                 \
  X(Plans, Plans)                                             \
  X(Policies, Policies)                                       \
  X(PolicyChecks, PolicyChecks)                               \
  X(PolicyEvaluations, PolicyEvaluations)                     \
  X(PolicySetOutcomes, PolicySetOutcomes)                     \
  X(PolicySetParameters, PolicySetParameters)                 \
  X(PolicySets, PolicySets)                                   \
  X(PolicySetVersions, PolicySetVersions)                     \
  X(QueryRuns, QueryRuns)                                     \
  X(RegistryModules, RegistryModules)                         \
  X(RegistryNoCodeModules, RegistryNoCodeModules)             \
  X(RegistryProviderPlatforms, RegistryProviderPlatforms)     \
  X(RegistryProviders, RegistryProviders)                     \
  X(RegistryProviderVersions, RegistryProviderVersions)       \
  X(RunEvents, RunEvents)                                     \
  X(Runs, Runs)                                               \
  X(RunTasks, RunTasks)                                       \
  X(RunTasksIntegration, RunTasksIntegration)                 \
  X(RunTriggers, RunTriggers)                                 \
  X(SSHKeys, SSHKeys)                                         \
  X(TaskResults, TaskResults)                                 \
  X(TaskStages, TaskStages)                                   \
  X(TeamAccess, TeamAccesses)                                 \
  X(TeamMembers, TeamMembers)                                 \
  X(TeamProjectAccess, TeamProjectAccesses)                   \
  X(Teams, Teams)                                             \
  X(TeamTokens, TeamTokens)                                   \
  X(TestRuns, TestRuns)                                       \
  X(TestVariables, TestVariables)                             \
  X(Users, Users)                                             \
  X(UserTokens, UserTokens)                                   \
  X(WorkspaceRunTasks, WorkspaceRunTasks)

// The families held by Meta, the client's record of service-wide facts.
#define ZNE_META_FAMILIES(X, P) X(IPRanges, IPRanges)

// The families held by Admin (its last member, Settings, holds the next
// table).
#define ZNE_ADMIN_FAMILIES(X, P)                  \
  X(Organizations, AdminOrganizations)            \
  X(Workspaces, AdminWorkspaces)                  \
  X(Runs, AdminRuns)                              \
  X(ZarnithVersions, AdminZarnithVersions)        \
  X(OPAVersions, AdminOPAVersions)                \
  X(VardixVersions, AdminVardixVersions)          \
  X(Users, AdminUsers)

// The families held by AdminSettings.
#define ZNE_ADMIN_SETTINGS_FAMILIES(X, P)         \
  X(General, GeneralSettings)                     \
  X(SAML, SAMLSettings)                           \
  X(CostEstimation, CostEstimationSettings)       \
  X(SMTP, SMTPSettings)                           \
  X(Twilio, TwilioSettings)                       \
  X(Customization, CustomizationSettings)         \
  X(OIDC, OIDCSettings)

// Expansion helpers.
#define ZNE_IGNORE_FAMILY(Field, Interface)
#define ZNE_ALL_FAMILIES(TABLE, M) TABLE(M, M)
// A client member holding the family's service record.
#define ZNE_FAMILY_MEMBER(Field, Interface) std::unique_ptr<::zne::Interface> Field;
