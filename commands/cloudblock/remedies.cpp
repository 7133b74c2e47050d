// The advice shown below the reader's failures.
#include "commands/cloudblock/cloudblock.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"

namespace cloudblock {

// Builds the variable's name from the default host by turning dots into underscores, so
// app.ulvzarnith.io gives ZN_TOKEN_app_ulvzarnith_io. Other characters and letter case stay as
// they are. Token prints the name it gets from here, so its advice follows a change to the rule.
std::string TokenEnvVarName() {
  std::string host = constants::kDefaultHostname;
  for (char& c : host) {
    if (c == '.') c = '_';
  }
  return "ZN_TOKEN_" + host;
}

namespace remedies {
namespace {

// Closing advice shared by Host and EnvWorkspace. For stacks it has a line break inside, so it
// takes two lines of the result where modules take one, and a test that counts breaks depends on
// that.
std::string HostLine5(Profile p) {
  if (p == Profile::kModules) return "Provide a valid config file with --config-file to extract Ulv Zarnith data.";
  return "Provide a valid config file with --config-file to extract Ulv Zarnith data. \nPlease Note: While using this "
         "flag for doing modularization on a Ulv Zarnith configuration, ensure the root configuration has an empty "
         "cloud block.";
}

std::string HostLine2() {
  return std::string("Try defining the cloud block in the root. Refer to ") + kCloudBlockDocsLink;
}

// The result is meant for display: without a file utility the tilde is left unexpanded, so the
// path could not be opened as it stands. With one, the path is worked out from the home directory.
std::string CredentialsPath(sys::FileUtil* fu) {
  if (fu == nullptr) return "~/" + std::string(sys::kCredentialsFileRelPath);
  return sys::CredentialsFilePathForUser(*fu);
}

}  // namespace

// Fixed text that the tests expect for stacks when no supported backend block is found. Names in
// angle brackets are printed as they stand for the user to fill in. Adjacent literals are joined
// without a blank, so keep the blanks at their ends when rewrapping. They also align the config
// example: stack_project_name plus one blank, organization_name plus two and stack_name plus nine
// each fill 19 characters before the equals sign.
std::string MissingBackend() {
  return "zn-migrate couldn't find a supported Zarnith backend in the current directory\nand no configuration file "
         "was provided via --config-file.\n\nWhere we looked\n  • A Zarnith \"cloud\" backend inside the zarnith { … "
         "} block in zarnith.zn\n  • Or a config file passed with --config-file\n\nHow to fix it (choose "
         "ONE)\n\nOption A — Add a Zarnith Cloud backend\n  In ./zarnith.zn, add a zarnith { cloud { … } } "
         "block.\n\n  Example:\n    zarnith {\n      cloud {\n        organization = \"<ORG_NAME>\"\n        "
         "workspaces {\n          name = \"<WORKSPACE_NAME>\"\n        }\n      }\n    }\n\nOption B — Pass in a "
         "configuration file\n  Create a file (e.g., zn-migrate.ozm) with the following structure and pass it "
         "to\n  the command using --config-file zn-migrate.ozm\n\n  # zn-migrate.ozm\n  organization_name  = "
         "\"<ORG_NAME>\"         # your Ulv Zarnith org\n  stack_project_name = \"<PROJECT_NAME>\"     # desired "
         "Stack project\n  stack_name         = \"<STACK_NAME>\"       # desired Stack name\n\n  workspace_config = "
         "{\n    \"<WORKSPACE_NAME>\" = {\n      deployment_name = \"<DEPLOYMENT_NAME>\" # desired deployment name\n  "
         "    zn_vars_file    = [\"vcs.auto.znvars\"] # or your ZNVARS filename(s)\n    }\n  }\n\nExamples\n  • "
         "Using a config file:\n      zn-migrate stacks prepare --config-file=\"<absolute path to "
         "zn-migrate.ozm>\"\n\n  • After adding a cloud backend in zarnith.zn:\n      zn-migrate stacks prepare";
}

// The modules counterpart of MissingBackend, with a workspaces list in place of stack names. The
// tests expect it even when the real cause is a file that does not parse, so the text lists what
// is needed and names no cause.
std::string MissingContext() {
  return "Why this happened\n  • zn-migrate needs either:\n      1) a \"zarnith { cloud { ... } }\" cloud block in the "
         "root module, or\n      2) a config file passed with --config-file that tells zn-migrate which\n         "
         "organization and workspaces to use.\n\nHow to fix it\n\nOption 1 — Declare the Ulv Zarnith cloud block in "
         "the root module:\n  # root/main.zn (example)\n  zarnith {\n    cloud {\n      organization = "
         "\"my-org\"\n      workspaces {\n        name = \"my-workspace\"\n      }\n    }\n  }\n\nOption 2 — Provide "
         "a config file and pass --config-file:\n  # zn-migrate.ozm (example)\n  organization_name = \"my-org\"      "
         "    # Your Zarnith Cloud/Enterprise org\n  workspaces        = [\"my-workspace\"]  # One or more "
         "VCS-driven workspaces\n\n  Then run:\n    zn-migrate modules create --config-file=\"<absolute path to "
         "zn-migrate.ozm>\"\n\nNeed help?\n  • Run: zn-migrate modules create --help\n  • If you already used "
         "--config-file, ensure the file exists and includes:\n      - organization_name (string)\n      - "
         "workspaces (list of strings)";
}

// Expected for modules when the files hold a backend block of another kind. It takes no argument
// and so cannot name that backend; stacks get MissingBackend for the same files.
std::string UnsupportedBackend() {
  return "What we found\n  • A backend block was detected, but it is not \"zarnith { cloud { ... } }\".\n\nHow to fix "
         "it\n  • Switch to the Ulv Zarnith backend in the root module, for example:\n\n    zarnith {\n      cloud "
         "{\n        organization = \"my-org\"\n        workspaces { name = \"my-workspace\" }\n      }\n    }\n\n  "
         "• Or provide a config file and pass --config-file (see example below):\n\n    organization_name = "
         "\"my-org\"\n    workspaces        = [\"my-workspace\"]";
}

// Joins a common head, an option C for the profile and common notes. The head and option C each
// end in a blank line, so the next part starts its own paragraph without a separator here. None of
// the parts goes through Sprintf, so a percent sign would be plain text, unlike in Workspaces.
std::string Organization(Profile p) {
  const std::string head =
      "A Zarnith \"cloud\" backend was found in the current directory, but the required\norganization value is "
      "missing. zn-migrate couldn't determine your Ulv Zarnith organization.\n\nWhat was checked\n  • zarnith { "
      "cloud { … } } blocks in *.zn (e.g., zarnith.zn)\n  • ZN_CLOUD_ORGANIZATION environment variable\n  • "
      "--config-file (organization_name)\n\nWhat's missing\n  • organization (e.g., organization = "
      "\"my-org\")\n\nHow to fix it (choose ONE)\n\nOption A — Add organization to the cloud block\n  # "
      "./zarnith.zn\n  zarnith {\n    cloud {\n      organization = \"<ORG_NAME>\"\n      workspaces {\n        name "
      "= \"<WORKSPACE_NAME>\"\n      }\n    }\n  }\n\nOption B — Keep an empty cloud block and use an env var\n  # "
      "./zarnith.zn\n  zarnith { cloud {} }\n\n  # shell\n  export ZN_CLOUD_ORGANIZATION=\"<ORG_NAME>\"\n\n";
  // The config file differs by profile: modules take a flat workspaces list, while stacks need
  // project and stack names and a map from workspace to deployment. The command to run differs as
  // well.
  const std::string optionC =
      p == Profile::kModules
          ? "Option C — Provide a zn-migrate config file\n  # ./zn-migrate.ozm\n  organization_name  = "
            "\"<ORG_NAME>\"\n  workspaces = [\"sample-workspace-1\", \"sample-workspace-2\"]\n\n  Then run:\n    "
            "zn-migrate modules create --config-file=\"<absolute path to zn-migrate.ozm>\"\n\n"
          : "Option C — Provide a zn-migrate config file\n  # ./zn-migrate.ozm\n  organization_name  = "
            "\"<ORG_NAME>\"\n  stack_project_name = \"<PROJECT_NAME>\"\n  stack_name         = \"<STACK_NAME>\"\n  "
            "workspace_config = {\n    \"<WORKSPACE_NAME>\" = {\n      deployment_name = \"<DEPLOYMENT_NAME>\"\n      "
            "zn_vars_file    = [\"vcs.auto.znvars\"]\n    }\n  }\n\n  Then run:\n    zn-migrate stacks prepare "
            "--config-file=\"<absolute path to zn-migrate.ozm>\"\n\n";
  const std::string tail =
      "Notes\n  • A cloud backend is required for this command.\n  • If both a cloud block and --config-file are "
      "present, --config-file values take precedence\n    for zn-migrate's Stack targets (project/name). The cloud "
      "block (or ZN_* env vars) must\n    still provide a valid organization so Zarnith can resolve the backend.\n  "
      "• Only the current directory is searched for cloud blocks.\n";
  return head + optionC + tail;
}

// Builds the advice line by line, with the break at the start of each added piece, so the result
// does not end in an empty line. For a null host attribute in modules the tests expect the text
// for an empty host, which leaves two blanks before the word "hostname".
std::string Host(Profile p, const std::string& host, bool envOnly) {
  const std::string def = constants::kDefaultHostname;
  std::string s = base::Sprintf(
      "We have detected that you are using %s hostname. We currently only support %s. you can try among the "
      "following options:",
      host, def);
  s += "\n" + HostLine2();
  s += "\nUnset the ZN_CLOUD_HOSTNAME environment variable, that will default the hostname to " + def;
  s += "\nInstead of hardcoding the hostname in  the cloud block you can alternatively set the ZN_CLOUD_HOSTNAME "
       "environment variable to " +
       def;
  // With envOnly set, stacks get seven lines in all: five options and opening lines, the note
  // inside this piece and the support sentence.
  s += "\n" + HostLine5(p);
  if (envOnly) s += std::string("\nIf you are still facing issues, ") + constants::kContactSupportRemedy;
  return s;
}

// Has the three-part layout of Organization, but org is known here and is written into the
// examples, once in the head and once in option C, so that they fit the user's own setup.
std::string Workspaces(Profile p, const std::string& org) {
  // This part and both versions of option C are format strings with one %s for org, so a literal
  // percent sign added to them would have to be doubled. The notes are plain text.
  const std::string head = base::Sprintf(
      "What was checked\n  • zarnith { cloud { … } } blocks in *.zn (e.g., zarnith.zn)\n  • ZN_WORKSPACE "
      "environment variable\n  • --config-file for workspace_config definitions\n\nWhat's missing\n  • The "
      "workspaces selector inside the cloud block, or\n  • A ZN_WORKSPACE environment variable, or\n  • "
      "workspace_config in a provided zn-migrate config file\n\nHow to fix it (choose ONE)\n\nOption A — Add "
      "workspaces to your Zarnith cloud block\n  # ./zarnith.zn\n  zarnith {\n    cloud {\n      organization = "
      "\"%s\"\n      workspaces {\n        name = \"<WORKSPACE_NAME>\"     # exact workspace name\n      }\n    }\n  "
      "}\n\nOption B — Use the ZN_WORKSPACE environment variable\n  export ZN_WORKSPACE=\"<WORKSPACE_NAME>\"\n  # "
      "This tells Zarnith which workspace to target when none is defined in code.\n\n",
      org);
  const std::string optionC =
      p == Profile::kModules
          ? base::Sprintf("Option C — Use a zn-migrate configuration file\n  # ./zn-migrate.ozm\n  "
                          "organization_name  = \"%s\"\n  workspaces = [\"sample-workspace-1\", "
                          "\"sample-workspace-2\"]\n\n  Then run:\n    zn-migrate modules create "
                          "--config-file=\"<absolute path to zn-migrate.ozm>\"\n\n",
                          org)
          : base::Sprintf("Option C — Use a zn-migrate configuration file\n  # ./zn-migrate.ozm\n  "
                          "organization_name  = \"%s\"\n  stack_project_name = \"<PROJECT_NAME>\"\n  stack_name    "
                          "     = \"<STACK_NAME>\"\n\n  workspace_config = {\n    \"<WORKSPACE_NAME>\" = {\n      "
                          "deployment_name = \"<DEPLOYMENT_NAME>\"\n      zn_vars_file    = "
                          "[\"vcs.auto.znvars\"]\n    }\n  }\n\n  Then run:\n    zn-migrate stacks prepare "
                          "--config-file=\"<absolute path to zn-migrate.ozm>\"\n\n",
                          org);
  const std::string tail =
      "Notes\n  • If both a cloud backend and a config file are present, the config file values\n    take "
      "precedence for zn-migrate's stack targets.\n  • For Ulv Zarnith modularization, the root configuration must "
      "contain at least\n    an empty `cloud {}`block so Zarnith recognizes the backend.\n  • Only the current "
      "directory is searched for cloud blocks.";
  return head + optionC + tail;
}

// For an organization taken from the environment while ZN_WORKSPACE is unset. Just the first
// sentence is formatted; the fixed lines are joined afterwards, so the link in HostLine2 is not
// read as a format.
std::string EnvWorkspace(Profile p, const std::string& org) {
  return base::Sprintf(
             "We couldn't determine the workspace(s) for your Ulv Zarnith org %s. You can try among the following "
             "options:",
             org) +
         "\n" + HostLine2() + "\nSet the ZN_WORKSPACE environment variable if you have a specific workspace in mind." +
         "\n" + HostLine5(p);
}

// Takes no profile, so both profiles show the same words. The tests expect it when both attributes
// are present, even if the name cannot be evaluated: var.x beside a tag list gets this text.
std::string BothNameAndTags(const std::string& org) {
  return base::Sprintf(
      "Unable to determine workspace(s) for Ulv Zarnith org %s, both name and tags attributes are set. Set only one "
      "and try again.",
      org);
}

// Leaves out the two values: for name w and variable v the user sees the organization, but neither
// w nor v.
std::string NameMismatch(const std::string& org) {
  return base::Sprintf(
      "Unable to determine workspace(s) for Ulv Zarnith org %s, name attribute and ZN_WORKSPACE env var differ. Set "
      "both to the same value and retry.",
      org);
}

// Both versions give the same four pieces of advice and differ in layout: modules put one blank
// before each line, stacks two tabs and a number. The blank at the very start belongs to both
// texts.
std::string Token(Profile p) {
  const std::string var = TokenEnvVarName();
  if (p == Profile::kModules) {
    return " Zarnith migrate could not find a token to communicate with Ulv Zarnith. You can try among the following "
           "options:\n Try running 'zarnith login' to generate a new token.\n Try setting the token attribute in the "
           "cloud block to a valid token.\n Try setting the " +
           var +
           " environment variable to a valid token.\n If none of the above options work, you can try reaching out to "
           "Quorvane support for assistance.";
  }
  return " Zarnith migrate could not find a token to communicate with Ulv Zarnith. You can try among the following "
         "options:\n\t\t1. Try running 'zarnith login' to generate a new token.\n\t\t2. Try setting the token "
         "attribute in the cloud block to a valid token.\n\t\t3. Try setting the " +
         var +
         " environment variable to a valid token.\n\t\t4. If none of the above options work, you can try reaching "
         "out to Quorvane support for assistance.";
}

// With a file utility the wording comes from sys::CredentialsReadRemedy. The text below is reached
// with null alone, so CredentialsPath gives the form with the tilde there.
std::string Credentials(sys::FileUtil* fu) {
  if (fu != nullptr) return sys::CredentialsReadRemedy(*fu);
  return "Zarnith Migrate cannot read " + CredentialsPath(fu) +
         ". Verify that credentials.znrc.json is a valid JSON file.\nAlternatively, run 'zarnith login' to generate a "
         "new token.";
}

std::string ConfigFileCredentials(Profile p, sys::FileUtil* fu) {
  const char* command = p == Profile::kModules ? "modules create" : "stacks prepare";
  // Modules print the typographic apostrophe and stacks the ASCII one. The tests check both
  // endings, so making them alike breaks one of the checks.
  const char* apostrophe = p == Profile::kModules ? "it\u2019s" : "it's";
  return base::Sprintf(
      "1. You have run zarnith login before running zn-migrate %s command.\n2. Check that Zarnith migrate can access "
      "the credentials file at: %s, and that %s valid JSON.",
      command, CredentialsPath(fu), apostrophe);
}

}  // namespace remedies
}  // namespace cloudblock
