/*
 * Tests ZncService against an emulated service: choosing or creating an organization, choosing a
 * VCS provider, naming a stack and its project, and reading workspace state. One emulator and one
 * client serve a whole suite, while each test gets its own ZncService wired to a recording UI, a
 * string log and an exit hook that only notes the status. Tests queue answers with Script, call
 * the service, then compare name, remedy and error and count the requests logged since a Mark.
 * Emulator data outlives a test, so those expecting 12 organizations must run before the one that
 * creates new-org.
 */
#include "helper/znc_service_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "cli_errors/cli_errors.h"
#include "libs/base/core/format.h"
#include "libs/base/core/testing/string_writer.h"
#include "libs/base/core/text.h"
#include "libs/zne/errors.h"
#include "libs/zne/organizations.h"
#include "tests/fakes/testing/emulator_process.h"
#include "util/ui/testing/recording_ui.h"

namespace helper {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The remedy expected when a question could not be read at all, as opposed to an answer that was
// read and refused.
constexpr const char* kSupport = "Contact Quorvane support for assistance.";

// Twelve organizations: the first page of ten runs from acme to juliet;
// kilo and zeta are only on the service. Stack names that merely contain
// "prod" sit beside the real ones, and delta has more stacks than one
// search page holds, the exact name on the second page.
std::string Fixture() {
  std::string orgs;
  for (const char* name : {"acme", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
                           "juliet", "kilo", "zeta"}) {
    const std::string n = name;
    // acme alone has stacks enabled and charlie alone lacks the permission to enable them. This
    // gives StacksEnabled its three outcomes: enabled, can be enabled by the user, and needs an
    // admin.
    const bool stacks = n == "acme";
    const bool can_enable = n != "charlie";
    orgs += base::Sprintf(
        R"({"name": "%s", "email": "ops@%s.test", "stacks_enabled": %v, "permissions": {"can-enable-stacks": %v}},)",
        n, n, stacks, can_enable);
  }
  // Each entry ends in a comma, and JSON allows none after the last element of an array.
  orgs.pop_back();
  std::string stacks =
      R"({"id": "st-acme-prod", "name": "prod", "organization": "acme", "project": "prj-infra"},
         {"id": "st-bravo-production", "name": "production", "organization": "bravo", "project": "prj-b"},
         {"id": "st-z", "name": "prod", "organization": "delta", "project": "prj-d"})";
  // Adds prod-000 to prod-100, so with st-z delta has 102 stacks whose names contain "prod". The
  // ids st-a000 to st-a100 sort before st-z as text, although st-z is written first.
  for (int i = 0; i < 101; ++i) {
    stacks += base::Sprintf(R"(, {"id": "st-a%03d", "name": "prod-%03d", "organization": "delta", "project": "prj-d"})",
                            i, i);
  }
  // The two %s take orgs and stacks in that order. Some entries are incomplete on purpose for the
  // tests below: oc-gl has a null name, oc-bare has no OAuth tokens and ws-fresh has no state.
  return base::Sprintf(R"({
    "tokens": {"user": "tok-user"},
    "organizations": [%s],
    "projects": [{"id": "prj-infra", "name": "infra", "organization": "acme"},
                 {"id": "prj-default", "name": "Default Project", "organization": "acme"}],
    "stacks": [%s],
    "workspaces": [{"id": "ws-app", "name": "app", "organization": "acme",
                    "state": {"version": 4, "serial": 3, "outputs": {"vpc": {"type": "string", "value": "v-1"}}}},
                   {"id": "ws-fresh", "name": "fresh", "organization": "acme"}],
    "oauth_clients": [
      {"id": "oc-gh", "name": "GitHub", "service_provider": "github", "display_name": "GitHub",
       "organization": "acme", "oauth_tokens": ["ot-gh"]},
      {"id": "oc-gl", "name": null, "service_provider": "gitlab_enterprise_edition",
       "display_name": "GitLab Enterprise", "organization": "acme", "oauth_tokens": ["ot-gl"]},
      {"id": "oc-bare", "name": "Bare", "service_provider": "bitbucket", "display_name": "Bitbucket",
       "organization": "bravo", "oauth_tokens": []}]
  })",
                       orgs, stacks);
}

// What the user types: an answer, or Ctrl+C, or an unreadable line.
using Answer = base::Result<std::string>;
// The text is kept as given, blanks included, so that tests can see where the service trims it.
// The empty second member means that reading succeeded.
Answer Typed(std::string s) { return {std::move(s), {}}; }
// Made on use: a constant copied at start-up could copy the errors before
// their own library has made them.
Answer CtrlC() { return ui::ErrInterrupted; }
Answer Unreadable() { return ui::ErrEOF; }

// gtest builds a new fixture object for each test, so the emulator and client are static to
// survive between tests, and everything that records output is a plain member that starts empty.
class ServiceHelperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emu_ = new fakes::EmulatorProcess(Fixture());
    ASSERT_NE(emu_, nullptr) << "the emulator did not start";
    auto [client, err] = emu_->NewClient("tok-user");
    ASSERT_FALSE(err) << err.Message();
    // Ownership moves to the raw static pointer; TearDownTestSuite deletes it.
    client_ = client.release();
  }
  // The client goes before the emulator it talks to. The pointers are set back to null because a
  // later suite derived from this class uses the same two variables.
  static void TearDownTestSuite() {
    delete client_;
    delete emu_;
    client_ = nullptr;
    emu_ = nullptr;
  }

  void SetUp() override {
    // A failed suite start leaves client_ null. A fatal failure here keeps the test body from
    // running, so Client() does not dereference null.
    ASSERT_NE(client_, nullptr);
    // Colour is a setting outside the fixture, so each test starts by turning it off; otherwise
    // escape sequences could end up in the compared texts.
    ui::SetColorEnabled(false);
    // The hook returns instead of ending the process, so the code after an exit call still runs
    // and its returned error can be checked too.
    env_.Exit = [this](int status) { exits_.push_back(status); };
    env_.Stdout = &stdout_;
    log_ = std::make_shared<base::testing::StringWriter>();
    qvlog::LoggerOptions o;
    o.Output = log_;
    // Without a time the log text is the same on each run, and the trace level lets the warnings
    // through that the Ctrl+C test looks for.
    o.DisableTime = true;
    o.Level = qvlog::Level::kTrace;
    terminal_ = std::make_shared<ui::testing::RecordingUi>();
    h_.Ctx = base::Background();
    h_.Logger = qvlog::New(o);
    h_.Ui = terminal_;
    // h_ points at env_, which in turn points at stdout_. All three are members of the same
    // fixture object, so the pointers stay valid for the whole test body.
    h_.Env = &env_;
  }

  // Replaces the queue instead of adding to it, so an answer left unread by one case cannot answer
  // a question of the next.
  void Script(std::vector<Answer> answers) { terminal_->answers.assign(answers.begin(), answers.end()); }
  // The number of requests logged so far. Take it just before the call under test and hand it to
  // Since, which returns the later ones: with a mark of 5 and 7 requests logged, the last two.
  size_t Mark() const { return emu_->Requests().size(); }
  std::vector<fakes::LoggedRequest> Since(size_t mark) const {
    // Both iterators below must come from the same vector, so the log is fetched once and held
    // here. The mark must not exceed its size, which holds for a value from Mark() as long as the
    // log only grows.
    auto all = emu_->Requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }
  // Valid only after SetUp has checked the pointer.
  static zne::Client& Client() { return *client_; }

  // ShortPageTest inherits these statics and fills them with its own emulator. That works because
  // gtest tears one suite down before it sets up the next.
  static fakes::EmulatorProcess* emu_;
  static zne::Client* client_;
  ZncService h_;
  ui::PromptEnv env_;
  std::ostringstream stdout_;
  std::vector<int> exits_;
  std::shared_ptr<base::testing::StringWriter> log_;
  std::shared_ptr<ui::testing::RecordingUi> terminal_;
};
fakes::EmulatorProcess* ServiceHelperTest::emu_ = nullptr;
zne::Client* ServiceHelperTest::client_ = nullptr;

// Gives an empty text for no error, where Message() would give "<nil>". An empty error column in
// the tables below therefore stands for success.
std::string ErrText(const base::Error& e) { return e ? e.Message() : ""; }

// The value of `key` (as encoded) in a raw query; "<absent>" when missing.
std::string QueryValue(const std::string& query, const std::string& key) {
  for (auto part : base::Split(query, '&')) {
    // Including "=" in the comparison keeps a key from matching a longer one that starts the same
    // way. Nothing is decoded: "page%5Bsize%5D=10" yields "10" only for the encoded key. A part
    // shorter than the key is clipped by substr and does not match.
    if (part.substr(0, key.size() + 1) == key + "=") return std::string(part.substr(key.size() + 1));
  }
  return "<absent>";
}

// ---- organizations

TEST_F(ServiceHelperTest, FirstPageOfOrganizationsCountsThemAll) {
  const size_t mark = Mark();
  auto [list, remedy, err] = h_.ListFirstTenOrgs(Client());
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(list && list->Pagination);
  // The total comes from the pagination data, not from the items: 12 organizations exist, yet the
  // page holds ten.
  EXPECT_EQ(list->Pagination->TotalCount, 12);
  ASSERT_EQ(list->Items.size(), 10u);
  EXPECT_EQ(list->Items.front()->Name, "acme");
  auto reqs = Since(mark);
  // One request shows that the method stops after the first page even though the total says there
  // are more.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/api/v2/organizations");
  EXPECT_EQ(QueryValue(reqs[0].query, "page%5Bsize%5D"), "10");
  EXPECT_EQ(QueryValue(reqs[0].query, "page%5Bnumber%5D"), "1");
}

// A name found on the fetched page is accepted without a call; another name costs one read, which
// either confirms it or fails. The call counts in the table tell the two paths apart.
TEST_F(ServiceHelperTest, SelectingAnOrganization) {
  auto [list, r0, e0] = h_.ListFirstTenOrgs(Client());
  ASSERT_FALSE(e0);
  struct Case {
    std::string typed;
    std::string want;   // the organization chosen; empty for a failure
    size_t calls;       // service calls made by the selection
    std::string error;  // part of the error text
  };
  const std::vector<Case> cases = {
      {" acme ", "acme", 0, ""},  // on the page: no call, returned trimmed
      {"juliet", "juliet", 0, ""},
      {"zeta", "zeta", 1, ""},  // not on the page: read from the service
      {" zeta\t", "zeta", 1, ""},
      {"nosuch", "", 1,
       "error checking ulv zarnith organization: nosuch, err: resource not found. zarnith migrate will not generate "
       "migration configuration."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Script({Typed(c.typed)});
    const size_t mark = Mark();
    auto [name, remedy, err] = h_.SelectFromExistingOrg(Client(), *list);
    EXPECT_EQ(name, c.want);
    // The whole text is compared, so an empty expected text also asserts that there was no error.
    EXPECT_EQ(ErrText(err), c.error);
    EXPECT_EQ(Since(mark).size(), c.calls);
    if (err) {
      EXPECT_EQ(remedy,
                "Ensure that you have the required permissions to read the organization in Ulv Zarnith and that the "
                "organization exists.");
    }
  }
  EXPECT_THAT(terminal_->Text(), HasSubstr("\u2713 Found 12 Ulv Zarnith organizations\n  Enter the name of your "
                                          "organization if it is not listed.\n"));
  EXPECT_THAT(stdout_.str(), HasSubstr("Available Orgs"));
  EXPECT_THAT(stdout_.str(), HasSubstr("juliet"));
  // kilo is the eleventh organization, so its absence shows that the table prints the fetched page
  // and nothing beyond it.
  EXPECT_THAT(stdout_.str(), Not(HasSubstr("kilo")));
}

TEST_F(ServiceHelperTest, HintForUnlistedOrganizationsOnlyAboveTen) {
  // Tries both sides of the limit: a total of 10 fits on the page and gives no hint, 11 does not
  // fit and gives one. The list is built by hand with a single item, because the hint depends on
  // the total and not on the number of items.
  for (int total : {2, 10, 11}) {
    SCOPED_TRACE(total);
    zne::OrganizationList list;
    list.Pagination = std::make_shared<zne::Pagination>();
    list.Pagination->TotalCount = total;
    auto org = std::make_shared<zne::Organization>();
    org->Name = "acme";
    list.Items.push_back(org);
    // Drops the output of the previous total, so that the search below sees this one's lines only.
    terminal_->lines.clear();
    Script({Typed("acme")});
    auto [name, remedy, err] = h_.SelectFromExistingOrg(Client(), list);
    EXPECT_EQ(name, "acme");
    EXPECT_EQ(terminal_->Text().find("if it is not listed") != std::string::npos, total > 10);
  }
}

TEST_F(ServiceHelperTest, CreatingAnOrganization) {
  struct Case {
    std::string name, email;
    std::string want;   // the created organization; empty for a failure
    std::string error;  // the whole error text, or a part of it for service failures
    std::string remedy;
    size_t calls;
  };
  // Zero calls mean that the input was refused before the service was asked; one call means that
  // it passed the local checks. The last row passes them and is refused by the service itself,
  // since acme already exists.
  const std::vector<Case> cases = {
      {"my org", "", "", "invalid organization name provided. zarnith migrate will not generate migration configuration.",
       "Provide a valid organization name to proceed.", 0},
      {"", "", "", "invalid organization name provided. zarnith migrate will not generate migration configuration.",
       "Provide a valid organization name to proceed.", 0},
      {"ok-org", "a@b.test, c@d.test", "",
       "invalid email address provided. no migration config will be generated.",
       "Provide a valid email address to proceed.", 0},
      {"ok-org", "nobody", "", "invalid email address provided. no migration config will be generated.",
       "Provide a valid email address to proceed.", 0},
      // What passed the checks is what is sent: the trimmed texts.
      {" new-org ", " Owner <owner@new.test> ", "new-org", "", "", 1},
      {"acme", "ops@acme.test", "", "error creating ulv zarnith organization, err ",
       "Ensure that you have the required permissions to create an Ulv Zarnith organization.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.email);
    // Both answers are queued even for names that fail their check. An unused address is dropped
    // by the next Script.
    Script({Typed(c.name), Typed(c.email)});
    terminal_->lines.clear();
    const size_t mark = Mark();
    auto [name, remedy, err] = h_.CreateNewOrg(Client());
    EXPECT_EQ(name, c.want);
    if (c.want.empty()) {
      EXPECT_THAT(ErrText(err), HasSubstr(c.error));
      // The text equals its own lower-case form, so the message must hold no capitals, including
      // any part taken from the service or the input.
      EXPECT_EQ(ErrText(err), base::ToLower(ErrText(err)));
    } else {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_THAT(terminal_->Text(), HasSubstr("\u2713 Ulv Zarnith organization new-org created successfully."));
    }
    EXPECT_EQ(remedy, c.remedy);
    auto reqs = Since(mark);
    ASSERT_EQ(reqs.size(), c.calls);
    // The notice comes first in each case, including those where the name is then refused.
    EXPECT_THAT(terminal_->Texts().front(),
                HasSubstr("No Ulv Zarnith organization found. Zarnith Migrate will create a new organization."));
  }
  // Reads the organization back to check what was stored: the address lost its outer blanks but
  // kept its display-name form. new-org stays in the emulator for the tests that follow.
  auto [org, err] = Client().Organizations->Read(base::Background(), "new-org");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(org->Email, "Owner <owner@new.test>");
}

// ---- VCS providers

TEST_F(ServiceHelperTest, VcsFilterKeepsMatchingDisplayNames) {
  struct Case {
    std::string filter;
    std::vector<std::string> ids;
  };
  // The filter has to be in lower case: "gitlab" finds oc-gl, whose display name is "GitLab
  // Enterprise", while "GitLab" finds nothing. An empty filter keeps both clients of acme; oc-bare
  // belongs to bravo and does not appear.
  for (const auto& c : std::vector<Case>{{"gitlab", {"oc-gl"}}, {"github", {"oc-gh"}}, {"", {"oc-gh", "oc-gl"}},
                                         {"GitLab", {}}}) {
    SCOPED_TRACE(c.filter);
    auto [list, remedy, err] = h_.ListFirstTenVcsProviders(Client(), "acme", c.filter);
    ASSERT_FALSE(err) << err.Message();
    std::vector<std::string> ids;
    for (const auto& i : list->Items) ids.push_back(i->ID);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(list->Pagination->TotalCount, 2);  // still every client of the organization
  }
  auto [none, remedy, err] = h_.ListFirstTenVcsProviders(Client(), "nosuch", "");
  EXPECT_THAT(ErrText(err), HasSubstr("error listing vcs providers, err: resource not found. zarnith migrate"));
  EXPECT_EQ(remedy, "Ensure that you have the required permissions to list VCS providers.");
}

// The list is filtered down to oc-gl, so the other identifiers are off the list and have to be
// looked up on the service. This covers a found client, a missing one and one that exists but has
// no token.
TEST_F(ServiceHelperTest, SelectingAVcsProvider) {
  auto [list, r0, e0] = h_.ListFirstTenVcsProviders(Client(), "acme", "gitlab");
  ASSERT_FALSE(e0);
  struct Case {
    std::string typed;
    std::string id, name;  // the chosen client; empty for a failure
    std::string error, remedy;
  };
  const std::vector<Case> cases = {
      // Without a name the client takes its provider's display name.
      {" oc-gl ", "oc-gl", "GitLab Enterprise", "", ""},
      // Off the list but on the service: taken whatever its provider.
      {"oc-gh", "oc-gh", "GitHub", "", ""},
      {"oc-nosuch", "", "",
       "error checking vcs provider: oc-nosuch, err: resource not found. zarnith migrate will not generate migration "
       "configuration.",
       "Ensure that you have the required permissions to read the VCS provider and that the VCS provider exists."},
      // A client without an OAuth token cannot drive workspaces.
      {"oc-bare", "", "",
       "vcs provider bare (oc-bare) has no oauth token. zarnith migrate will not generate migration configuration.",
       "Connect the VCS provider in your Ulv Zarnith organization settings, or choose another VCS provider."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Script({Typed(c.typed)});
    terminal_->lines.clear();
    auto [client, remedy, err] = h_.SelectFromVcsList(Client(), *list);
    EXPECT_EQ(ErrText(err), c.error);
    EXPECT_EQ(remedy, c.remedy);
    if (c.id.empty()) {
      // A failure hands back a null client, so callers must check the error before they use it.
      EXPECT_EQ(client, nullptr);
    } else {
      ASSERT_NE(client, nullptr);
      EXPECT_EQ(client->ID, c.id);
      // Name is optional. For oc-gl the service sent null, so the text compared here is the one
      // filled in during the selection.
      EXPECT_EQ(client->Name.value_or(""), c.name);
    }
    EXPECT_EQ(terminal_->Texts().front(), "\u2713 Found 1 VCS providers");
  }
  // The nameless client shows its display name in the first column.
  EXPECT_THAT(stdout_.str(), HasSubstr("GitLab Enterprise"));
  EXPECT_THAT(stdout_.str(), HasSubstr("oc-gl"));
  // oc-gh is chosen in one case but not printed, because the table shows the filtered list and not
  // what the user typed.
  EXPECT_THAT(stdout_.str(), Not(HasSubstr("oc-gh")));
}

TEST(FirstOAuthTokenID, EmptyTokenListIsAnErrorWithRemedy) {
  zne::OAuthClient c;
  c.ID = "oc-1";
  // No Name is set, so the error message identifies the client by this provider name, put in lower
  // case, and by its ID.
  c.ServiceProviderName = "GitHub";
  auto none = FirstOAuthTokenID(c);
  EXPECT_EQ(none.value, "");
  EXPECT_EQ(ErrText(none.err),
            "vcs provider github (oc-1) has no oauth token. zarnith migrate will not generate migration configuration.");
  EXPECT_FALSE(none.remedy.empty());
  // The first token keeps its empty ID and must be skipped: of the IDs "" and "ot-2", the second
  // is returned.
  c.OAuthTokens.push_back(std::make_shared<zne::OAuthToken>());
  c.OAuthTokens.push_back(std::make_shared<zne::OAuthToken>());
  c.OAuthTokens[1]->ID = "ot-2";
  auto second = FirstOAuthTokenID(c);  // the first with an identifier
  EXPECT_EQ(second.value, "ot-2");
  EXPECT_FALSE(second.err);
}

// ---- questions: colour, Ctrl+C and unreadable answers

TEST_F(ServiceHelperTest, QuestionsAreBoldAndCheckMarkGreen) {
  ui::SetColorEnabled(true);
  // No Pagination is set, and the count line must then report 0 instead of reading through a null
  // pointer.
  zne::OrganizationList list;
  Script({Typed("nosuch-org")});
  (void)h_.SelectFromExistingOrg(Client(), list);  // only the question and the count line matter here
  // Colour goes off before the first assertion that can end the test early, so a failure does not
  // leave it on.
  ui::SetColorEnabled(false);
  ASSERT_EQ(terminal_->questions.size(), 1u);
  // Bold covers the whole question including its trailing blank, while on the count line the green
  // ends right after the check mark.
  EXPECT_EQ(terminal_->questions[0], "\x1b[1mEnter the name of the Ulv Zarnith organization to migrate to: \x1b[0m");
  EXPECT_EQ(terminal_->Texts().front(), "\x1b[32m\u2713\x1b[0m Found 0 Ulv Zarnith organizations");
}

TEST_F(ServiceHelperTest, CtrlCAtAnyQuestionEndsWithTheInterruptStatus) {
  zne::OrganizationList orgs;
  zne::OAuthClientList vcs;
  struct Case {
    std::string what;
    std::vector<Answer> answers;
    std::function<base::Error(ZncService&)> run;
    std::string warning;
  };
  // Keeps only the error, so that this question fits the same function type as the other cases.
  auto project = [](ZncService& h, std::vector<ProjectOption> opts) {
    return h.AskStacksProjectName("acme", Client(), opts).err;
  };
  // Each row queues valid answers up to the question where Ctrl+C comes. The address row first
  // gives "fine-org" to get past the name question.
  const std::vector<Case> cases = {
      {"organization name", {CtrlC()}, [](ZncService& h) { return h.CreateNewOrg(Client()).err; },
       "could not create a ULV org, err: user aborted ULV Zarnith organization creation"},
      {"owner's address", {Typed("fine-org"), CtrlC()}, [](ZncService& h) { return h.CreateNewOrg(Client()).err; },
       "could not create a ULV org, err: user aborted ULV Zarnith organization creation"},
      {"organization choice", {CtrlC()}, [&](ZncService& h) { return h.SelectFromExistingOrg(Client(), orgs).err; },
       "could not select a ULV org, err: user aborted ULV Zarnith organization creation"},
      {"VCS provider", {CtrlC()}, [&](ZncService& h) { return h.SelectFromVcsList(Client(), vcs).err; },
       "could not select a VCS, err: user aborted ULV Zarnith VCS selection"},
      {"stack name", {CtrlC()}, [](ZncService& h) { return h.AskStacksName("acme", Client(), {}).err; },
       "name of stack not provided, err: stack name not provided"},
      {"new project", {CtrlC()}, [&](ZncService& h) { return project(h, {}); },
       "could not create a new project for stack, err: user aborted ULV Zarnith stack project selection"},
  };
  // The list question picks "Create a new project"; the name question is then interrupted.
  auto input = std::make_shared<std::istringstream>("1\n");
  auto listed = std::make_shared<std::ostringstream>();
  // The project list question goes through this factory instead of terminal_, so its answer comes
  // from a stream. The lambda holds references to local variables, and the UI holds raw pointers
  // to the streams, so neither may be used after the test body ends.
  h_.SelectorUi = [&] {
    auto basic = std::make_shared<ui::BasicUi>();
    basic->Reader = input.get();
    basic->Writer = listed.get();
    auto colored = std::make_shared<ui::ColoredUi>();
    colored->Ui = basic;
    return colored;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Statuses from the previous case would otherwise add up and break the comparison with a
    // single entry.
    exits_.clear();
    Script(c.answers);
    base::Error err = c.run(h_);
    // 130 is the shell convention for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
    // A vector of one also shows that the exit was asked for just once.
    EXPECT_EQ(exits_, std::vector<int>{130});
    // With a hook that returns, the method must still report failure, not go on with an empty
    // answer.
    EXPECT_TRUE(err);
    if (!c.warning.empty()) {
      EXPECT_THAT(log_->Text(), HasSubstr("[WARN]  " + c.warning));
    }
  }
  EXPECT_THAT(stdout_.str(), Not(HasSubstr("interrupted")));
}

TEST_F(ServiceHelperTest, UnreadableAnswerIsAnErrorNotAnExit) {
  Script({Unreadable()});
  auto [name, remedy, err] = h_.CreateNewOrg(Client());
  EXPECT_EQ(ErrText(err),
            "error asking for organization name, err: eof. zarnith migrate will not generate migration configuration.");
  EXPECT_EQ(remedy, kSupport);
  // An unreadable line differs from Ctrl+C: the caller gets an error and a remedy, and no exit is
  // requested.
  EXPECT_TRUE(exits_.empty());
  Script({Unreadable()});
  auto stack = h_.AskStacksName("acme", Client(), {});
  EXPECT_EQ(ErrText(stack.err), "error asking stack name: eof");
  EXPECT_EQ(stack.remedy, kSupport);
}

// ---- stacks

TEST_F(ServiceHelperTest, StackNameValidity) {
  const std::string invalid = "stack name is invalid.";
  struct Case {
    std::string name;
    std::string error;
    size_t calls;
  };
  // Lengths of 3 and 90 pass, 2 and 91 fail. Letters, digits, "_" and "-" are accepted, an inner
  // blank or a dot is not. Three blanks have a valid length but count as empty after trimming,
  // which gives a different message.
  const std::vector<Case> cases = {
      {"ab", invalid, 0},
      {std::string(91, 'a'), invalid, 0},
      {"my stack", invalid, 0},
      {"web.1", invalid, 0},
      {"   ", "stack name cannot be an empty string", 0},
      {"abc", "", 1},
      {std::string(90, 'a'), "", 1},
      {"Web_1-x", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = Mark();
    auto [name, remedy, err] = h_.AskStacksName("acme", Client(), {c.name});
    EXPECT_EQ(ErrText(err), c.error);
    // The one call is the search for an existing stack of that name; an invalid name is refused
    // before it.
    EXPECT_EQ(Since(mark).size(), c.calls);
    EXPECT_EQ(name, c.error.empty() ? c.name : "");
    EXPECT_TRUE(terminal_->questions.empty());  // a preset name is not asked again
  }
}

TEST_F(ServiceHelperTest, StackNameMustNotExistExactly) {
  const std::string remedy_exists = "Please provide a unique stack name that does not already exist in the organization.";
  struct Case {
    std::string org, name;
    std::string error;
  };
  // The search also finds names that merely contain the text, so a hit alone proves nothing and
  // the names must be compared in full. "pro" finds "prod" in acme and is still free, while in
  // delta the exact match appears only after paging on.
  const std::vector<Case> cases = {
      {"acme", "prod", "stack with name prod already exists in organization acme."},
      {"acme", " prod ", "stack with name prod already exists in organization acme."},
      {"bravo", "prod", ""},  // only "production" is there
      {"acme", "pro", ""},
      {"delta", "prod", "stack with name prod already exists in organization delta."},  // on the second page
      {"nosuch", "prod", "error listing stacks in organization nosuch: resource not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.org + "/" + c.name);
    const size_t mark = Mark();
    auto [name, remedy, err] = h_.AskStacksName(c.org, Client(), {c.name});
    EXPECT_EQ(ErrText(err), c.error);
    EXPECT_EQ(name, c.error.empty() ? c.name : "");
    if (c.error.find("already exists") != std::string::npos) {
      EXPECT_EQ(remedy, remedy_exists);
    }
    // Holds for each page requested, so the follow-up request for delta must repeat the search
    // text. Blanks are trimmed first: " prod " is searched as "prod".
    for (const auto& r : Since(mark)) EXPECT_EQ(QueryValue(r.query, "search%5Bname%5D"), base::TrimSpace(c.name));
  }
}

TEST_F(ServiceHelperTest, AskedStackNameIsSearchedTrimmedAndReturnedAsTyped) {
  Script({Typed(" web-1 ")});
  const size_t mark = Mark();
  // With empty braces no name is preset, so the question is asked and the scripted answer is used.
  auto [name, remedy, err] = h_.AskStacksName("acme", Client(), {});
  ASSERT_FALSE(err) << err.Message();
  // Only the search uses the trimmed text. Callers get the blanks back and must trim the name
  // themselves if they need to.
  EXPECT_EQ(name, " web-1 ");
  EXPECT_EQ(terminal_->questions, std::vector<std::string>{"Enter the name of the stack to be created: "});
  auto reqs = Since(mark);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(QueryValue(reqs[0].query, "search%5Bname%5D"), "web-1");
}

// ---- projects

TEST_F(ServiceHelperTest, StackProjectFromOptions) {
  const std::string empty_name = "stack project name cannot be an empty string";
  struct Case {
    std::string what;
    std::vector<ProjectOption> opts;
    std::optional<std::string> id;  // absent: a failure
    std::string error;
  };
  // The id has three states: a real one for an existing project, an empty one for a new name, and
  // none for a failure. Options apply in order, so the last WithIsExisting decides. Names of 2 and
  // 41 bytes are refused with the same text as an empty name.
  const std::vector<Case> cases = {
      {"existing", {WithProjectName("infra"), WithIsExisting(true)}, "prj-infra", ""},
      {"existing trimmed", {WithProjectName(" infra "), WithIsExisting(true)}, "prj-infra", ""},
      {"new", {WithProjectName("fresh-project")}, "", ""},
      {"later option wins", {WithProjectName("infra"), WithIsExisting(true), WithIsExisting(false)}, std::nullopt,
       "project with name infra already exists."},
      {"missing", {WithProjectName("nosuch"), WithIsExisting(true)}, std::nullopt,
       "project with name nosuch does not exist."},
      {"2 bytes", {WithProjectName("ab")}, std::nullopt, empty_name},
      {"41 bytes", {WithProjectName(std::string(41, 'p'))}, std::nullopt, empty_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = h_.AskStacksProjectName("acme", Client(), c.opts);
    EXPECT_EQ(r.projectID, c.id);
    EXPECT_EQ(ErrText(r.err), c.error);
    // A remedy comes with each error and with nothing else.
    EXPECT_EQ(r.remedy.empty(), c.error.empty());
  }
  EXPECT_TRUE(terminal_->questions.empty());
}

TEST_F(ServiceHelperTest, StackProjectAsked) {
  struct Case {
    std::string choice;  // typed at the list question
    std::string project;
    std::optional<std::string> id;
  };
  // "2" means an existing project and yields its id; "1" means a new one and yields an empty id.
  for (const auto& c : std::vector<Case>{{"2", "infra", "prj-infra"}, {"1", "brand-new", ""}}) {
    SCOPED_TRACE(c.choice);
    auto input = std::make_shared<std::istringstream>(c.choice + "\n");
    auto out = std::make_shared<std::ostringstream>();
    h_.SelectorUi = [&] {
      auto basic = std::make_shared<ui::BasicUi>();
      basic->Reader = input.get();
      basic->Writer = out.get();
      auto colored = std::make_shared<ui::ColoredUi>();
      colored->Ui = basic;
      return colored;
    };
    terminal_->questions.clear();
    // Two sources feed one call: the list choice is read from the stream above, the project name
    // from this script.
    Script({Typed(c.project)});
    auto r = h_.AskStacksProjectName("acme", Client(), {WithIsExisting(true)});  // ignored without a name
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.name, c.project);
    EXPECT_EQ(r.projectID, c.id);
    EXPECT_THAT(out->str(), HasSubstr("Please select one of the following options to specify the project"));
    ASSERT_EQ(terminal_->questions.size(), 1u);
    EXPECT_THAT(terminal_->questions[0], HasSubstr(c.choice == "2" ? "must already exist" : "must not already exist"));
  }
}

// ---- organizations' stacks setting, workspaces and state

TEST_F(ServiceHelperTest, StacksEnabled) {
  struct Case {
    std::string org;
    bool enabled;
    std::string remedy;
    bool fails;
  };
  // Stacks being off is not an error: bravo and charlie return false with a remedy, which depends
  // on whether the user may enable them. Only an organization that cannot be read sets the error,
  // so callers must look at both.
  const std::vector<Case> cases = {
      {"acme", true, "", false},
      {"bravo", false, "Please enable Stacks in your organization settings.", false},
      {"charlie", false, "Please contact your organization admin to enable Stacks.", false},
      {"nosuch", false,
       "Ensure that you have the required permissions to read the organization in Ulv Zarnith and that the "
       "organization exists.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.org);
    auto [enabled, remedy, err] = h_.IsStacksEnabled(Client(), c.org);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(remedy, c.remedy);
    EXPECT_EQ(static_cast<bool>(err), c.fails);
    if (c.fails) {
      EXPECT_TRUE(base::Is(err, zne::ErrStatusNotFound));  // passed on unchanged
    }
  }
}

TEST_F(ServiceHelperTest, WorkspacesAndTheirState) {
  auto [ws, err] = h_.ReadWorkspace(Client(), "acme", "app");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(ws->ID, "ws-app");
  auto [none, nerr] = h_.ReadWorkspace(Client(), "acme", "nosuch");
  // Compares by identity, so ReadWorkspace must hand on the shared error value itself, without
  // wrapping it.
  EXPECT_EQ(nerr, zne::ErrStatusNotFound);

  auto [state, serr] = h_.FetchUlvWorkspaceState("app", "acme", Client());
  ASSERT_FALSE(serr) << serr.Message();
  EXPECT_THAT(state, HasSubstr(R"("value": "v-1")"));

  struct Case {
    std::string workspace, error;
  };
  // Two different steps fail with the same cause: fresh exists but has no state version, nosuch is
  // not there at all. The message tells which step it was.
  for (const auto& c : std::vector<Case>{
           {"fresh", "error reading state version for workspace fresh, err: resource not found."},
           {"nosuch", "error reading workspace nosuch, err: resource not found."}}) {
    auto [bytes, e] = h_.FetchUlvWorkspaceState(c.workspace, "acme", Client());
    EXPECT_EQ(ErrText(e), c.error);
    // Here the error is wrapped in a message, so == would fail and Is has to follow the cause.
    EXPECT_TRUE(base::Is(e, zne::ErrStatusNotFound));
  }
}

// ---- replies that count entries they do not hold

class ShortPageTest : public ServiceHelperTest {
 protected:
  // Hides the base version, so this suite starts an emulator with faults; the inherited
  // TearDownTestSuite cleans it up.
  static void SetUpTestSuite() {
    // Contradicts itself on purpose: the total is 1 but the data is empty.
    const std::string empty_page =
        R"({"data": [], "meta": {"pagination": {"current-page": 1, "prev-page": null, "next-page": null,
                                                 "total-count": 1, "total-pages": 1}}})";
    // Status 200 makes both replies look successful, so the client reports no error and the helper
    // has to notice the missing items itself.
    const std::string faults = base::Sprintf(R"([
        {"match": {"method": "GET", "path": "/api/v2/organizations"}, "action": "status", "status": 200,
         "body": %s},
        {"match": {"method": "GET", "path": "/api/v2/organizations/acme/projects"}, "action": "status",
         "status": 200, "body": %s}])",
                                               empty_page, empty_page);
    emu_ = new fakes::EmulatorProcess(Fixture());
    emu_->SetFaults(faults);
    ASSERT_NE(emu_, nullptr);
    auto [client, err] = emu_->NewClient("tok-user");
    ASSERT_FALSE(err) << err.Message();
    client_ = client.release();
  }
};

TEST_F(ShortPageTest, CountWithoutItemsIsAnErrorWithRemedy) {
  auto [list, remedy, err] = h_.ListFirstTenOrgs(Client());
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ErrText(err),
            "error listing ulv zarnith organizations, err: the service counted 1 organizations but sent none. zarnith "
            "migrate will not generate migration configuration.");
  EXPECT_EQ(remedy, "Ensure that you have the required permissions to list Ulv Zarnith organizations.");

  // infra is in the fixture, but the faulty page hides it. Unlike the organization list, a short
  // project page is not reported as such: the project simply counts as not existing.
  auto r = h_.AskStacksProjectName("acme", Client(), {WithProjectName("infra"), WithIsExisting(true)});
  EXPECT_EQ(r.projectID, std::nullopt);
  EXPECT_EQ(ErrText(r.err), "project with name infra does not exist.");
  EXPECT_EQ(r.remedy, "Please provide an existing stack project name in the organization.");
}

}  // namespace
}  // namespace helper
