/*
 * Tests the query encoding from record to final text. The table-driven test changes a default
 * Options in one respect per case, runs it through QueryValuesOf and encodeQueryParams, and
 * compares the whole string. The other tests cover input that is not a record and the joining of
 * multiple values. Expected strings are in key order, because the values pass through an ordered
 * map.
 */
#include "libs/zne/query.h"

#include <gtest/gtest.h>

#include "libs/zne/internal.h"
#include "libs/zne/pagination.h"

namespace zne {
namespace {

struct TagBinding {
  std::string Key;
  std::string Value;
  ZN_FIELDS(TagBinding, ZN_FIELD(Key, ""), ZN_FIELD(Value, ""))
};

struct Filter {
  std::string Name;
  ZN_FIELDS(Filter, ZN_FIELD(Name, "url:\"name\""))
};

// Its fields cover the different tag forms: embedded, renamed, `omitempty`, untagged and dash.
// `archived` lacks `omitempty`, which is why "archived=false" appears in every expected string of
// the table.
struct Options {
  ListOptions list;
  std::string Search;
  bool Archived = false;
  std::optional<bool> Locked;
  std::vector<TagBinding> TagBindings;
  std::optional<Filter> Filter_;
  std::string Secret;
  std::optional<base::Time> Since;
  ZN_FIELDS(Options, ZN_EMBED(list, ""), ZN_FIELD(Search, "url:\"search[name],omitempty\""),
            ZN_FIELD(Archived, "url:\"archived\""), ZN_FIELD(Locked, "url:\"locked,omitempty\""),
            ZN_FIELD(TagBindings, ""), ZN_FIELD(Filter_, "url:\"filter,omitempty\""), ZN_FIELD(Secret, "url:\"-\""),
            ZN_FIELD(Since, "url:\"since,omitempty\""))
};

TEST(Query, Values) {
  struct Case {
    const char* name;
    std::function<void(Options&)> set;
    std::string want;
  };
  const Case cases[] = {
      {"zero values", [](Options&) {}, "archived=false"},
      {"page options promoted", [](Options& o) { o.list.PageNumber = 2; }, "archived=false&page%5Bnumber%5D=2"},
      {"set optional false is not empty", [](Options& o) { o.Locked = false; }, "archived=false&locked=false"},
      {"records in a list in their text form",
       [](Options& o) {
         // The untagged field uses its own name as key, and its capital T sorts before the small a
         // of "archived". Braces are escaped and spaces become plus signs.
         o.TagBindings = {{"env", "prod"}, {"team", "a b"}};
       },
       "TagBindings=%7Benv+prod%7D&TagBindings=%7Bteam+a+b%7D&archived=false"},
      {"nested record", [](Options& o) { o.Filter_ = Filter{"x&y"}; }, "archived=false&filter%5Bname%5D=x%26y"},
      {"time", [](Options& o) { o.Since = base::Time::Date(2024, 5, 1, 10, 0, 0, 0, 0); },
       "archived=false&since=2024-05-01T10%3A00%3A00Z"},
      {"dash leaves a field out", [](Options& o) { o.Secret = "s"; }, "archived=false"},
  };
  for (const auto& c : cases) {
    Options o;
    c.set(o);
    auto [v, err] = QueryValuesOf(base::ConstRef::To(o));
    // Stops the test at the first error, while a wrong string below is only recorded and the next
    // case still runs.
    ASSERT_FALSE(err) << c.name;
    EXPECT_EQ(encodeQueryParams(v), c.want) << c.name;
  }
}

TEST(Query, NotARecord) {
  int n = 0;
  EXPECT_EQ(QueryValuesOf(base::ConstRef::To(n)).err.Message(), "query: Values() expects struct input. Got int32");
  // A null pointer to a record counts as no options, not as a wrong kind of input.
  std::shared_ptr<Options> none;
  auto [v, err] = QueryValuesOf(base::ConstRef::To(none));
  EXPECT_FALSE(err);
  EXPECT_TRUE(v.empty());
}

TEST(Query, Encode) {
  EXPECT_EQ(encodeQueryParams({}), "");
  EXPECT_EQ(encodeQueryParams({{"include", {"a", "b"}}, {"filter[names]", {"x", "y"}}, {"other", {"1", "2"}}}),
            "filter%5Bnames%5D=x%2Cy&include=a%2Cb&other=1&other=2");
}

}  // namespace
}  // namespace zne
