/*
 * Checks the codec from both ends: records are encoded and compared with exact JSON text, and
 * documents are decoded and compared field by field or by error message. The records declared
 * between the tests carry the tag combinations under test, and their field order matters where two
 * fields share a name or a tag is malformed. Most table tests build a fresh record per case, so no
 * state leaks from one to the next. The round-trip test joins the two directions, and the last one
 * looks at the nullable type alone.
 */
#include "libs/jsonapi/jsonapi.h"

#include <gtest/gtest.h>

#include <limits>

namespace jsonapi {
namespace {

// The usual relation target. Its type name "organizations" is what decoding matches against.
struct Org {
  std::string id;
  std::string name;
  ZN_FIELDS(Org, ZN_FIELD(id, "jsonapi:\"primary,organizations\""), ZN_FIELD(name, "jsonapi:\"attr,name\""))
};

struct Team {
  std::string id;
  ZN_FIELDS(Team, ZN_FIELD(id, "jsonapi:\"primary,teams\""))
};

// A choice record: one member per related type.
struct Creator {
  // The members need no codec tag of their own. The primary type of the record each points to
  // selects it: a resource of type "teams" goes to `team`.
  std::shared_ptr<Org> org;
  std::shared_ptr<Team> team;
  ZN_FIELDS(Creator, ZN_FIELD(org, ""), ZN_FIELD(team, ""))
};

// Covers the main field kinds in one record. Fields with and without omitempty stand side by side,
// because their zero values are written differently: `count` at 0 disappears, `locked` at false is
// written.
struct Workspace {
  std::string id;
  std::string name;
  // The narrow widths give the range checks something to refuse: 300 does not fit int8_t and -1
  // does not fit uint16_t.
  int8_t small = 0;
  uint16_t count = 0;
  bool locked = false;
  base::Time created;
  std::optional<base::Time> updated;
  NullableAttr<std::string> desc;
  std::vector<std::string> tags;
  std::shared_ptr<Org> org;
  std::vector<std::shared_ptr<Org>> orgs;
  // Shares the relation name "created-by" with `creator`, which is listed after it. The tests
  // depend on that order, so keep it when adding fields.
  std::shared_ptr<Org> creator_org;
  std::shared_ptr<Creator> creator;
  ZN_FIELDS(Workspace, ZN_FIELD(id, "jsonapi:\"primary,workspaces\""),
            ZN_FIELD(name, "jsonapi:\"attr,name,omitempty\""), ZN_FIELD(small, "jsonapi:\"attr,small,omitempty\""),
            ZN_FIELD(count, "jsonapi:\"attr,count,omitempty\""), ZN_FIELD(locked, "jsonapi:\"attr,locked\""),
            ZN_FIELD(created, "jsonapi:\"attr,created-at,iso8601\""),
            ZN_FIELD(updated, "jsonapi:\"attr,updated-at,iso8601\""), ZN_FIELD(desc, "jsonapi:\"attr,desc,omitempty\""),
            ZN_FIELD(tags, "jsonapi:\"attr,tags,omitempty\""), ZN_FIELD(org, "jsonapi:\"relation,organization\""),
            ZN_FIELD(orgs, "jsonapi:\"relation,orgs,omitempty\""),
            ZN_FIELD(creator_org, "jsonapi:\"relation,created-by\""),
            ZN_FIELD(creator, "jsonapi:\"polyrelation,created-by\""))
};

// A numeric identifier, which documents still carry as a text such as "42".
struct IntID {
  int64_t id = 0;
  ZN_FIELDS(IntID, ZN_FIELD(id, "jsonapi:\"primary,things\""))
};

// Resources that can refer to each other.
struct Peer {
  // `next` below has the record's own type, so documents can describe chains and cycles of any
  // length.
  std::string id;
  std::string name;
  std::shared_ptr<Peer> next;
  ZN_FIELDS(Peer, ZN_FIELD(id, "jsonapi:\"primary,peers\""), ZN_FIELD(name, "jsonapi:\"attr,name\""),
            ZN_FIELD(next, "jsonapi:\"relation,next\""))
};

// The last tag lacks its name and fails ShapeOK. It stands behind two good fields so that a test
// can see what was done before the codec reached it.
struct BadTag {
  std::string id;
  std::string name;
  std::string more;
  ZN_FIELDS(BadTag, ZN_FIELD(id, "jsonapi:\"primary,bad\""), ZN_FIELD(name, "jsonapi:\"attr,name\""),
            ZN_FIELD(more, "jsonapi:\"attr\""))
};

// A failure is recorded without ending the test, so the caller then compares whatever was written.
// The text includes the closing line break.
std::string Encode(base::ConstRef v) {
  std::string out;
  auto err = MarshalPayloadWithoutIncluded(&out, v);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

TEST(Encode, Documents) {
  // An unset pointer and an empty list are both documents without a resource, but must stay
  // distinguishable: null against [].
  std::shared_ptr<Workspace> none;
  EXPECT_EQ(Encode(base::ConstRef::To(none)), "{\"data\":null}\n");
  std::vector<std::shared_ptr<Workspace>> empty;
  EXPECT_EQ(Encode(base::ConstRef::To(empty)), "{\"data\":[]}\n");

  // The identifier is left empty, so the expected text has no "id" for the workspace itself.
  Workspace w;
  w.name = "a<b>&c";
  w.org = std::make_shared<Org>(Org{"org-1", "acme"});
  w.creator = std::make_shared<Creator>();
  w.creator->team = std::make_shared<Team>(Team{"team-1"});
  // An explicit null is written in spite of omitempty, unlike an unspecified value.
  w.desc.SetNull();
  // Keys sorted, HTML characters escaped, zero time left out, unset
  // optional time written as null, the later "created-by" field wins.
  EXPECT_EQ(Encode(base::ConstRef::To(w)),
            "{\"data\":{\"type\":\"workspaces\",\"attributes\":{\"desc\":null,\"locked\":false,"
            "\"name\":\"a\\u003cb\\u003e\\u0026c\",\"updated-at\":null},\"relationships\":{"
            "\"created-by\":{\"data\":{\"type\":\"teams\",\"id\":\"team-1\"}},"
            "\"organization\":{\"data\":{\"type\":\"organizations\",\"id\":\"org-1\"}}}}}\n");
}

// The expected objects are compared as text, so they depend on the sorted order of the keys.
TEST(Encode, Attributes) {
  struct Case {
    const char* name;
    std::function<void(Workspace&)> set;
    std::string attrs;  // the attributes object
  };
  // What an untouched Workspace writes. It can be appended after "created-at" and "desc", which
  // sort before "locked"; "tags" sorts between the two members, so that case spells out the whole
  // object.
  const std::string base = "\"locked\":false,\"updated-at\":null";
  // A specified but empty text is dropped under omitempty. The time case carries 5 nanoseconds,
  // which the second-level layout does not show. An optional holding the zero time is written, as
  // being set is what counts there.
  std::vector<Case> cases = {
      {"nullable empty text under omitempty", [](Workspace& w) { w.desc.Set(""); }, "{" + base + "}"},
      {"nullable value", [](Workspace& w) { w.desc.Set("d"); }, "{\"desc\":\"d\"," + base + "}"},
      {"iso8601 time", [](Workspace& w) { w.created = base::Time::Date(2024, 5, 1, 10, 0, 0, 5, 0); },
       "{\"created-at\":\"2024-05-01T10:00:00Z\"," + base + "}"},
      {"set optional zero time without omitempty", [](Workspace& w) { w.updated = base::Time(); },
       "{\"locked\":false,\"updated-at\":\"0001-01-01T00:00:00Z\"}"},
      {"list",
       [](Workspace& w) {
         w.tags = {"x", "y"};
       },
       "{\"locked\":false,\"tags\":[\"x\",\"y\"],\"updated-at\":null}"},
  };
  for (const auto& c : cases) {
    Workspace w;
    c.set(w);
    auto [p, err] = Marshal(base::ConstRef::To(w));
    ASSERT_FALSE(err) << c.name;
    auto doc = p->ToJSON();
    // Looks at the attributes alone, so the cases need not repeat the rest of the document.
    const auto* attrs = base::json::Get(doc, "data.attributes");
    ASSERT_NE(attrs, nullptr) << c.name;
    EXPECT_EQ(attrs->String(), c.attrs) << c.name;
  }
}

// A related resource with an identifier is referred to by type and id, and one without has to
// bring its attributes along, as nothing else could identify it.
TEST(Encode, RelationsAndIncluded) {
  Workspace w;
  w.id = "ws-1";
  w.org = std::make_shared<Org>(Org{"", "new"});  // no id: sent with its attributes
  w.orgs = {std::make_shared<Org>(Org{"o2", "two"})};
  auto [p, err] = Marshal(base::ConstRef::To(w));
  ASSERT_FALSE(err);
  auto j = p->ToJSON();
  EXPECT_EQ(base::json::Get(j, "data.relationships.organization")->String(),
            "{\"data\":{\"type\":\"organizations\",\"attributes\":{\"name\":\"new\"}}}");
  EXPECT_EQ(base::json::Get(j, "data.relationships.orgs")->String(),
            "{\"data\":[{\"type\":\"organizations\",\"id\":\"o2\"}]}");
  // Both related organizations are listed, the one without an identifier too.
  EXPECT_EQ(base::json::GetArray(j, "included").size(), 2u);

  // An unset member of a to-many relation.
  w.orgs.push_back(nullptr);
  // A null entry fails the whole call instead of being skipped.
  EXPECT_EQ(Marshal(base::ConstRef::To(w)).err, ErrUnexpectedNil);
}

TEST(Encode, Errors) {
  BadTag b;
  EXPECT_EQ(Marshal(base::ConstRef::To(b)).err, ErrBadJSONAPIStructTag);
  // An int is neither a record nor a list of records, so it is refused before any tag matters.
  int not_a_record = 0;
  EXPECT_EQ(Marshal(base::ConstRef::To(not_a_record)).err, ErrUnexpectedType);
}

TEST(Decode, Workspace) {
  // Mixes accepted oddities into a normal document: a fraction for an integer field, fractional
  // seconds under iso8601, and an attribute that no field claims, which is ignored.
  const char* doc = R"({"data":{"type":"workspaces","id":"ws-1","attributes":{
      "name":"n","small":-5.9,"count":7,"locked":true,"created-at":"2023-01-02T03:04:05.123Z",
      "desc":null,"tags":["a","b"],"unknown":1},
      "relationships":{"organization":{"data":{"type":"organizations","id":"org-1"}},
        "orgs":{"data":[{"type":"organizations","id":"o1"},{"type":"organizations","id":"o2"}]},
        "created-by":{"data":{"type":"teams","id":"t1"}}}},
    "included":[{"type":"organizations","id":"org-1","attributes":{"name":"acme"}}]})";
  Workspace w;
  auto err = UnmarshalPayload(doc, w);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(w.id, "ws-1");
  EXPECT_EQ(w.name, "n");
  // The fraction is cut toward zero: -5.9 becomes -5, not -6.
  EXPECT_EQ(w.small, -5);
  EXPECT_EQ(w.count, 7);
  EXPECT_TRUE(w.locked);
  // Reading keeps the .123 seconds as 123000000 nanoseconds, although writing with the same option
  // drops them.
  EXPECT_EQ(w.created, base::Time::Date(2023, 1, 2, 3, 4, 5, 123000000, 0));
  EXPECT_TRUE(w.desc.IsNull());  // an explicit null, not an absent value
  EXPECT_EQ(w.tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(w.org);
  EXPECT_EQ(w.org->name, "acme");  // from included
  ASSERT_EQ(w.orgs.size(), 2u);
  EXPECT_EQ(w.orgs[1]->id, "o2");
  // "o2" is missing from included, so only its identifier is known.
  EXPECT_EQ(w.orgs[1]->name, "");
  // The polyrelation carries "created-by"; the plain relation stays unset.
  EXPECT_FALSE(w.creator_org);
  ASSERT_TRUE(w.creator);
  // The resource type "teams" selected this member.
  ASSERT_TRUE(w.creator->team);
  EXPECT_EQ(w.creator->team->id, "t1");
  EXPECT_FALSE(w.creator->org);
}

// Each case puts one bad attribute into an otherwise valid document and expects the exact message.
TEST(Decode, Failures) {
  struct Case {
    const char* name;
    std::string attrs;
    std::string want;
  };
  // The range messages name the number, the field and its type. The number is printed anew and not
  // quoted from the document: 1e300 comes back as 1e+300.
  std::vector<Case> cases = {
      {"number into text", R"({"name":1})", "The struct field was not of a known number type"},
      {"text into boolean", R"({"locked":"yes"})", "Invalid type provided"},
      {"iso8601 given a number", R"({"created-at":5})", "Only strings can be parsed as dates, ISO8601 timestamps"},
      {"int8 out of range", R"({"small":300})", "jsonapi: number 300 is out of range of struct field `small` (int8)"},
      {"negative into unsigned", R"({"count":-1})",
       "jsonapi: number -1 is out of range of struct field `count` (uint16)"},
      {"huge into unsigned", R"({"count":1e300})",
       "jsonapi: number 1e+300 is out of range of struct field `count` (uint16)"},
  };
  for (const auto& c : cases) {
    Workspace w;
    std::string doc = R"({"data":{"type":"workspaces","attributes":)" + c.attrs + "}}";
    EXPECT_EQ(UnmarshalPayload(doc, w).Message(), c.want) << c.name;
  }

  Workspace w;
  // The type is compared with the record's primary type, and the message quotes both.
  EXPECT_EQ(UnmarshalPayload(R"({"data":{"type":"organizations","id":"x"}})", w).Message(),
            "Trying to Unmarshal an object of type \"organizations\", but \"workspaces\" does not match");
  // Null data is an error for a plain record, which has no way to be unset.
  EXPECT_EQ(UnmarshalPayload(R"({"data":null})", w).Message(), "data is not a jsonapi representation of '*Workspace'");

  IntID i;
  ASSERT_FALSE(UnmarshalPayload(R"({"data":{"type":"things","id":"42"}})", i));
  EXPECT_EQ(i.id, 42);
  // The failed conversions give the fixed identifier error, without the offending text. 1e30 lies
  // far beyond int64_t, whose limit is about 9.2e18.
  EXPECT_EQ(UnmarshalPayload(R"({"data":{"type":"things","id":"abc"}})", i), ErrBadJSONAPIID);
  EXPECT_EQ(UnmarshalPayload(R"({"data":{"type":"things","id":"1e30"}})", i), ErrBadJSONAPIID);

  // Fields before a malformed tag are filled.
  BadTag b;
  EXPECT_EQ(UnmarshalPayload(R"({"data":{"type":"bad","attributes":{"name":"x"}}})", b), ErrBadJSONAPIStructTag);
  // Decoding is not undone on failure: the attribute read before the bad tag remains in the
  // record.
  EXPECT_EQ(b.name, "x");
}

TEST(Decode, NullableStates) {
  Workspace w;
  ASSERT_FALSE(UnmarshalPayload(R"({"data":{"type":"workspaces","attributes":{"desc":"d"}}})", w));
  EXPECT_EQ(w.desc.Get().value, "d");
  Workspace absent;
  // A member missing from the document leaves the field unspecified, which differs from the null
  // seen in the Workspace test.
  ASSERT_FALSE(UnmarshalPayload(R"({"data":{"type":"workspaces","attributes":{"name":"n"}}})", absent));
  EXPECT_FALSE(absent.desc.IsSpecified());
}

}  // namespace

// Declared outside the unnamed namespace so that the traits below can name it.
enum class Stage { kPre, kPost };

}  // namespace jsonapi

// Makes the enum travel as text. The specialization has to live in base and be seen before a
// record uses Stage, which is why jsonapi is closed here and opened again.
template <>
struct base::TextTraits<jsonapi::Stage> {
  static std::string Get(const jsonapi::Stage& s) { return s == jsonapi::Stage::kPre ? "pre" : "post"; }
  // Lenient: every text other than "pre" becomes kPost, so no input is refused here.
  static void Set(jsonapi::Stage& s, std::string t) { s = t == "pre" ? jsonapi::Stage::kPre : jsonapi::Stage::kPost; }
};

namespace jsonapi {
namespace {

// Has attributes but no primary field, so it is meant to be nested inside an attribute and not to
// be a resource.
struct Setting {
  std::string key;
  int32_t level = 0;
  ZN_FIELDS(Setting, ZN_FIELD(key, "jsonapi:\"attr,key\""), ZN_FIELD(level, "jsonapi:\"attr,level,omitempty\""))
};

// Has no codec tag at all, so HasCodecTags is false for it. As a nested attribute it goes by its
// json tag, giving {"path":"p"}.
struct Plain {
  std::string Path;
  ZN_FIELDS(Plain, ZN_FIELD(Path, "json:\"path\""))
};

// Gathers the rarer field kinds. The tag "meta,odd" has a valid shape but an annotation the codec
// does not know, so decoding into this record ends in an error even when the other fields are
// fine.
struct Misc {
  std::string id;
  std::string odd;
  std::vector<Stage> stages;
  std::optional<int32_t> limit;
  std::optional<Stage> stage;
  std::optional<Setting> setting;
  std::vector<Setting> settings;
  std::optional<Plain> plain;
  std::vector<std::shared_ptr<Org>> members;
  std::shared_ptr<Org> owner;
  std::vector<std::shared_ptr<Creator>> creators;
  Links links;
  ZN_FIELDS(Misc, ZN_FIELD(id, "jsonapi:\"primary,misc\""), ZN_FIELD(odd, "jsonapi:\"meta,odd\""),
            ZN_FIELD(stages, "jsonapi:\"attr,stages\""), ZN_FIELD(limit, "jsonapi:\"attr,limit\""),
            ZN_FIELD(stage, "jsonapi:\"attr,stage\""), ZN_FIELD(setting, "jsonapi:\"attr,setting,omitempty\""),
            ZN_FIELD(settings, "jsonapi:\"attr,settings,omitempty\""),
            ZN_FIELD(plain, "jsonapi:\"attr,plain,omitempty\""), ZN_FIELD(members, "jsonapi:\"relation,members\""),
            ZN_FIELD(owner, "jsonapi:\"relation,owner,x,omitempty\""),
            ZN_FIELD(creators, "jsonapi:\"polyrelation,creators,omitempty\""),
            ZN_FIELD(links, "jsonapi:\"links,omitempty\""))
};

// Shows which failure is reported when there are several, and how a value of the wrong kind is
// described.
TEST(Decode, MiscRules) {
  struct Case {
    const char* name;
    std::string attrs;
    std::string want;
  };
  // For optional fields the message gives the value, its kind and the target type: the text "5" is
  // not converted to a number, and a list prints as [a b]. The empty attributes object leaves the
  // unknown annotation as the sole complaint.
  const Case cases[] = {
      {"list of named texts", R"({"stages":["pre"]})", "data is not a jsonapi representation of '*Misc'"},
      {"text into optional number", R"({"limit":"5"})",
       "jsonapi: Can't unmarshal 5 (string) to struct field `limit`, which is a pointer to `int32`"},
      {"list into optional named text", R"({"stage":["a","b"]})",
       "jsonapi: Can't unmarshal [a b] (slice) to struct field `stage`, which is a pointer to `jsonapi::Stage "
       "(string)`"},
      // The unknown annotation is remembered; the later failure wins.
      {"annotation outside the grammar, then a bad attribute", R"({"limit":true})",
       "jsonapi: Can't unmarshal true (bool) to struct field `limit`, which is a pointer to `int32`"},
      {"annotation outside the grammar alone", R"({})", "Unsupported jsonapi tag annotation, meta"},
  };
  for (const auto& c : cases) {
    Misc m;
    std::string doc = R"({"data":{"type":"misc","attributes":)" + c.attrs + "}}";
    EXPECT_EQ(UnmarshalPayload(doc, m).Message(), c.want) << c.name;
  }
}

TEST(Decode, NestedRelationsAndLinks) {
  // The attributes mix records with codec tags and one with json tags. One creator has a type that
  // the choice record offers, the other does not.
  const char* doc = R"({"data":{"type":"misc","id":"m","attributes":{
      "setting":{"key":"k","level":3},"settings":[{"key":"a"},5,{"key":"b"}],"plain":{"path":"p"}},
    "relationships":{"creators":{"data":[{"type":"organizations","id":"o"},{"type":"users","id":"u"}]}},
    "links":{"self":"/m","related":{"href":"/r","meta":{"n":1}}}}})";
  Misc m;
  auto err = UnmarshalPayload(doc, m);
  // The error is expected and does not stop the checks below: the fields listed after the unknown
  // annotation were still decoded.
  ASSERT_EQ(err.Message(), "Unsupported jsonapi tag annotation, meta");
  ASSERT_TRUE(m.setting);
  EXPECT_EQ(m.setting->level, 3);
  ASSERT_EQ(m.settings.size(), 2u);  // the entry that is no object is left out
  EXPECT_EQ(m.settings[1].key, "b");
  ASSERT_TRUE(m.plain);
  EXPECT_EQ(m.plain->Path, "p");
  // Both entries are kept, so positions match the document even where no member could be chosen.
  ASSERT_EQ(m.creators.size(), 2u);
  EXPECT_EQ(m.creators[0]->org->id, "o");
  // No member has type "users": the choice record stays empty.
  EXPECT_FALSE(m.creators[1]->org);
  EXPECT_FALSE(m.creators[1]->team);
  // A text stays a text, and an object with href becomes a Link.
  EXPECT_EQ(std::get<std::string>(m.links["self"]), "/m");
  EXPECT_EQ(std::get<Link>(m.links["related"]).href, "/r");
}

// Close to Misc but without the unknown annotation, so that it can be encoded without an error.
struct Encodable {
  std::string id;
  std::optional<Setting> setting;
  std::vector<std::shared_ptr<Setting>> settings;
  std::optional<Plain> plain;
  std::vector<std::shared_ptr<Org>> members;
  std::shared_ptr<Org> owner;
  std::vector<std::shared_ptr<Creator>> creators;
  ZN_FIELDS(Encodable, ZN_FIELD(id, "jsonapi:\"primary,enc\""), ZN_FIELD(setting, "jsonapi:\"attr,setting,omitempty\""),
            ZN_FIELD(settings, "jsonapi:\"attr,settings\""), ZN_FIELD(plain, "jsonapi:\"attr,plain,omitempty\""),
            ZN_FIELD(members, "jsonapi:\"relation,members\""),
            ZN_FIELD(owner, "jsonapi:\"relation,owner,x,omitempty\""),
            ZN_FIELD(creators, "jsonapi:\"polyrelation,creators,omitempty\""))
};

TEST(Encode, NestedAndRelations) {
  Encodable e;
  e.id = "1";
  // Level 0 is left out under omitempty, so this setting is written with its key alone; level 2 in
  // the list below is kept.
  e.setting = Setting{"k", 0};
  e.settings = {std::make_shared<Setting>(Setting{"a", 2})};
  e.plain = Plain{"p"};
  e.creators = {std::make_shared<Creator>()};  // nothing selectable: dropped
  e.creators[0]->team = nullptr;
  // "creators" stays as [] despite omitempty, because the list had an entry until it was dropped.
  // "members" has no omitempty. "owner" is written as null although its tag contains omitempty,
  // which stands behind another element there.
  EXPECT_EQ(Encode(base::ConstRef::To(e)),
            "{\"data\":{\"type\":\"enc\",\"id\":\"1\",\"attributes\":{\"plain\":{\"path\":\"p\"},"
            "\"setting\":{\"key\":\"k\"},\"settings\":[{\"key\":\"a\",\"level\":2}]},"
            "\"relationships\":{\"creators\":{\"data\":[]},\"members\":{\"data\":[]},\"owner\":{\"data\":null}}}}\n");

  // A null entry in a nested list fails too, this time with the attribute's name put in front.
  e.settings.push_back(nullptr);
  EXPECT_EQ(Marshal(base::ConstRef::To(e)).err.Message(),
            "failed to marshal slice of nested attribute \"settings\": slice of struct pointers cannot contain nil");
  // The message is longer but the fixed error remains inside, so base::Is has to be used here in
  // place of a direct comparison.
  EXPECT_TRUE(base::Is(Marshal(base::ConstRef::To(e)).err, ErrUnexpectedNil));
}

TEST(Encode, Hooks) {
  // Local to this test, so the hooks registered for its type cannot affect another one. The table
  // lasts for the whole process.
  struct Hooked {
    std::string id;
    ZN_FIELDS(Hooked, ZN_FIELD(id, "jsonapi:\"primary,hooked\""))
  };
  Hooks h;
  h.meta = [](const void*) { return Meta{{"n", base::json::Value::Int(1)}}; };
  // The hook receives the record's address untyped and must cast it to the type it was registered
  // for.
  h.links = [](const void* p) { return Links{{"self", "/h/" + static_cast<const Hooked*>(p)->id}}; };
  RegisterHooks(typeid(Hooked), h);
  Hooked v{"7"};
  EXPECT_EQ(Encode(base::ConstRef::To(v)),
            "{\"data\":{\"type\":\"hooked\",\"id\":\"7\",\"links\":{\"self\":\"/h/7\"},\"meta\":{\"n\":1}}}\n");
  // Reuses `h`, so the meta hook is still set when the registration is replaced. The number is no
  // text or Link, and Marshal reports it through validate's message.
  h.links = [](const void*) { return Links{{"bad", base::json::Value::Int(1)}}; };
  RegisterHooks(typeid(Hooked), h);
  EXPECT_EQ(Marshal(base::ConstRef::To(v)).err.Message(),
            "The bad member of the links object was not a string or link object");
}

// One field per time format, plus one with two options. There is no primary field, so the test
// document gives an empty type.
struct Times {
  base::Time iso;
  base::Time rfc;
  base::Time unix_;
  base::Time both;
  ZN_FIELDS(Times, ZN_FIELD(iso, "jsonapi:\"attr,iso,iso8601\""), ZN_FIELD(rfc, "jsonapi:\"attr,rfc,rfc3339\""),
            ZN_FIELD(unix_, "jsonapi:\"attr,unix\""), ZN_FIELD(both, "jsonapi:\"attr,both,rfc3339,iso8601\""))
};

TEST(Decode, Times) {
  struct Case {
    std::string attrs;
    std::string err;
    // A member pointer lets one table check different fields.
    base::Time Times::*field;
    base::Time want;
  };
  // 1714557600 is 2024-05-01T10:00:00Z; its .9 is cut off. An offset is refused under iso8601,
  // whose layout ends in a literal Z, but under rfc3339 10:00:00.5+02:00 becomes 08:00:00.5 UTC.
  // With both options iso8601 decides, so the offset fails again. 1e300 is a number but too large
  // for a time.
  const Case cases[] = {
      {R"({"iso":"2024-05-01T10:00:00Z"})", "", &Times::iso, base::Time::Date(2024, 5, 1, 10, 0, 0, 0, 0)},
      {R"({"iso":"2024-05-01T10:00:00+02:00"})",
       "Only strings can be parsed as dates, ISO8601 timestamps",
       &Times::iso,
       {}},
      {R"({"rfc":"2024-05-01T10:00:00.5+02:00"})", "", &Times::rfc,
       base::Time::Date(2024, 5, 1, 8, 0, 0, 500000000, 0)},
      {R"({"rfc":"2024-05-01T10:00:00Z"})", "", &Times::rfc, base::Time::Date(2024, 5, 1, 10, 0, 0, 0, 0)},
      {R"({"rfc":1})", "Only strings can be parsed as dates, RFC3339 timestamps", &Times::rfc, {}},
      {R"({"unix":1714557600.9})", "", &Times::unix_, base::Time::Date(2024, 5, 1, 10, 0, 0, 0, 0)},
      {R"({"unix":"1714557600"})", "Only numbers can be parsed as dates, unix timestamps", &Times::unix_, {}},
      {R"({"unix":1e300})", "Only numbers can be parsed as dates, unix timestamps", &Times::unix_, {}},
      {R"({"both":"2024-05-01T10:00:00+02:00"})",
       "Only strings can be parsed as dates, ISO8601 timestamps",
       &Times::both,
       {}},
  };
  for (const auto& c : cases) {
    Times t;
    auto err = UnmarshalPayload(R"({"data":{"type":"","attributes":)" + c.attrs + "}}", t);
    // For failures the message is all that is compared; `want` is left empty there.
    if (!c.err.empty()) {
      EXPECT_EQ(err.Message(), c.err) << c.attrs;
      continue;
    }
    ASSERT_FALSE(err) << c.attrs << ": " << err.Message();
    EXPECT_TRUE((t.*c.field).Equal(c.want)) << c.attrs << ": " << (t.*c.field).String();
  }
}

// a and b refer to each other. The main resource a leads to b from included, then to a from
// included, and there the reference back to b ends the walk.
TEST(Decode, IncludedCycleEnds) {
  const char* doc = R"({"data":{"type":"peers","id":"a","relationships":{"next":{"data":{"type":"peers","id":"b"}}}},
    "included":[
      {"type":"peers","id":"a","attributes":{"name":"A"},"relationships":{"next":{"data":{"type":"peers","id":"b"}}}},
      {"type":"peers","id":"b","attributes":{"name":"B"},"relationships":{"next":{"data":{"type":"peers","id":"a"}}}}]})";
  Peer p;
  ASSERT_FALSE(UnmarshalPayload(doc, p));
  ASSERT_TRUE(p.next);
  EXPECT_EQ(p.next->name, "B");
  ASSERT_TRUE(p.next->next);
  // The main resource does not count as an included one being decoded, so a is filled once more
  // from the list.
  EXPECT_EQ(p.next->next->name, "A");
  ASSERT_TRUE(p.next->next->next);
  // b is already being decoded: only its identifier is taken.
  EXPECT_EQ(p.next->next->next->id, "b");
  EXPECT_EQ(p.next->next->next->name, "");
  EXPECT_FALSE(p.next->next->next->next);
}

// A chain without a repeat cannot be stopped by the cycle rule, so this needs a limit on depth.
// Reaching it shortens the result and is not an error.
TEST(Decode, LongIncludedChainIsCut) {
  std::string doc =
      R"({"data":{"type":"peers","id":"0","relationships":{"next":{"data":{"type":"peers","id":"1"}}}},"included":[)";
  const int n = 5000;
  // Writes resources 1 to 4999, each pointing to the next. The last refers to 5000, which is not
  // in the list.
  for (int i = 1; i < n; ++i) {
    if (i > 1) doc += ",";
    doc += R"({"type":"peers","id":")" + std::to_string(i) +
           R"(","relationships":{"next":{"data":{"type":"peers","id":")" + std::to_string(i + 1) + R"("}}}})";
  }
  doc += "]}";
  Peer p;
  ASSERT_FALSE(UnmarshalPayload(doc, p));
  int depth = 0;
  // Counts the links by raw pointer; `p` owns the whole chain meanwhile.
  for (const Peer* q = &p; q->next; q = q->next.get()) ++depth;
  // The bounds are loose on purpose of the check: useful nesting must survive, and the chain must
  // end long before 5000, whatever the exact limit.
  EXPECT_GT(depth, 10);
  EXPECT_LT(depth, 100);
}

TEST(Decode, Many) {
  std::vector<std::shared_ptr<Org>> orgs;
  ASSERT_FALSE(UnmarshalManyPayload(R"({"data":[]})", orgs));
  EXPECT_TRUE(orgs.empty());
  ASSERT_FALSE(UnmarshalManyPayload(
      R"({"data":[{"type":"organizations","id":"1","attributes":{"name":"a"}},{"type":"organizations","id":"2"}]})",
      orgs));
  ASSERT_EQ(orgs.size(), 2u);
  EXPECT_EQ(orgs[0]->name, "a");
  // The list still holds two entries from the call above. The first new entry is valid and the
  // second has the wrong type, so neither old nor new ones may remain.
  EXPECT_TRUE(UnmarshalManyPayload(R"({"data":[{"type":"organizations"},{"type":"teams"}]})", orgs));
  EXPECT_TRUE(orgs.empty());
  // An object where the list belongs is refused, not taken as a list of one.
  EXPECT_TRUE(UnmarshalManyPayload(R"({"data":{}})", orgs));
}

// A nested attribute record.
struct Owner {
  std::string name;
  ZN_FIELDS(Owner, ZN_FIELD(name, "jsonapi:\"attr,name\""))
};

// Pairs optional lists with omitempty, where unset must vanish and empty must stay, and holds
// 64-bit numbers at full width.
struct Limits {
  std::string id;
  std::optional<std::vector<std::string>> names;
  std::optional<std::vector<std::shared_ptr<Owner>>> owners;
  std::optional<std::map<std::string, base::json::Value>> extra;
  uint64_t big = 0;
  int64_t low = 0;
  std::optional<uint64_t> maybe;
  ZN_FIELDS(Limits, ZN_FIELD(id, "jsonapi:\"primary,limits\""), ZN_FIELD(names, "jsonapi:\"attr,names,omitempty\""),
            ZN_FIELD(owners, "jsonapi:\"attr,owners,omitempty\""), ZN_FIELD(extra, "jsonapi:\"attr,extra,omitempty\""),
            ZN_FIELD(big, "jsonapi:\"attr,big\""), ZN_FIELD(low, "jsonapi:\"attr,low\""),
            ZN_FIELD(maybe, "jsonapi:\"attr,maybe,omitempty\""))
};

// What the encoder writes, the decoder reads back equal: an optional list
// tells absent from empty, and 64-bit numbers keep every digit.
TEST(RoundTrip, OptionalListsAndWideNumbers) {
  auto owner = std::make_shared<Owner>();
  owner->name = "o";
  struct Case {
    const char* name;
    Limits in;
  };
  // Sized up front, so the indices below must stay under 5. Every record starts with unset
  // optionals and zero numbers.
  std::vector<Case> cases(5);
  cases[0].name = "absent";
  cases[1].name = "empty";
  // emplace without arguments makes the optional set but empty, the state that must not come back
  // as absent.
  cases[1].in.names.emplace();
  cases[1].in.owners.emplace();
  cases[1].in.extra.emplace();
  cases[2].name = "filled";
  cases[2].in.names = std::vector<std::string>{"a", "b"};
  cases[2].in.owners = std::vector<std::shared_ptr<Owner>>{owner};
  cases[2].in.extra = std::map<std::string, base::json::Value>{{"k", base::json::Value::Int(1)}};
  cases[3].name = "extremes";
  cases[3].in.big = std::numeric_limits<uint64_t>::max();
  cases[3].in.low = std::numeric_limits<int64_t>::min();
  cases[3].in.maybe = std::numeric_limits<uint64_t>::max();
  cases[4].name = "beyond a double's digits";
  // This is 2^53 + 1, the first positive integer a double cannot hold. Passing through one would
  // give 9007199254740992.
  cases[4].in.big = 9007199254740993u;
  cases[4].in.low = -9007199254740993;
  for (auto& c : cases) {
    std::string doc = Encode(base::ConstRef::To(c.in));
    Limits back;
    auto err = UnmarshalPayload(doc, back);
    ASSERT_FALSE(err) << c.name << ": " << doc << ": " << err.Message();
    EXPECT_EQ(back.names, c.in.names) << c.name;
    // Checked first, because the sizes below are read through both optionals.
    ASSERT_EQ(back.owners.has_value(), c.in.owners.has_value()) << c.name;
    if (back.owners) {
      ASSERT_EQ(back.owners->size(), c.in.owners->size()) << c.name;
      // The entries are shared pointers, and comparing them would compare addresses. The decoder
      // makes new objects, so the names are compared instead.
      for (size_t i = 0; i < back.owners->size(); ++i) EXPECT_EQ((*back.owners)[i]->name, (*c.in.owners)[i]->name);
    }
    EXPECT_EQ(back.extra, c.in.extra) << c.name;
    EXPECT_EQ(back.big, c.in.big) << c.name;
    EXPECT_EQ(back.low, c.in.low) << c.name;
    EXPECT_EQ(back.maybe, c.in.maybe) << c.name;
  }
  // A number beyond the field's range is still refused.
  Limits over;
  // Even the widest unsigned field must refuse -1 and not wrap it to 2^64 - 1.
  std::string doc = R"({"data":{"type":"limits","attributes":{"big":-1}}})";
  EXPECT_EQ(UnmarshalPayload(doc, over).Message(), "jsonapi: number -1 is out of range of struct field `big` (uint64)");
}

// Null counts as specified: the three states are a value, a null and nothing said. Get fails for
// the last two with different messages, so a caller can tell them apart.
TEST(Nullable, States) {
  NullableAttr<std::string> n;
  n.SetNull();
  EXPECT_TRUE(n.IsNull());
  EXPECT_TRUE(n.IsSpecified());
  EXPECT_EQ(n.Get().err.Message(), "value is null");
  n.SetUnspecified();
  EXPECT_FALSE(n.IsSpecified());
  EXPECT_EQ(n.Get().err.Message(), "value is not specified");
}

}  // namespace
}  // namespace jsonapi
