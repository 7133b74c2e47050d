/*
 * Tests the descriptions that records carry of their own fields: names, order, type kinds, tags,
 * and typed access through untyped pointers. The structs declare those descriptions with macros,
 * and the tests walk from a record to a field and on to the field's type. The writing tests pair a
 * type with an address in a Ref, assign through the type's setters and read the plain struct back.
 * Several checks index fields by number, so the order inside the macros matters. Misuse runs in a
 * child process that must exit with code 2.
 */
#include "libs/base/json/fields.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {
namespace {

// Serves as the nested record in several roles: held by an optional, owned by a pointer and
// embedded in another record.
struct Inner {
  std::string label;
  ZN_FIELDS(Inner, ZN_FIELD(label, "ozm:\"label,label\""))
};

// The members differ in kind so that one walk over the record meets a string, a number, a bool, a
// list, a map and two sorts of optional. Tests use positions 4, 5 and 6 for inner, sizes and ptr,
// so a new field belongs at the end, with a matching row in the table below.
struct Outer {
  std::string name;
  int32_t count = 0;
  bool on = false;
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  std::map<std::string, int64_t> sizes;
  std::unique_ptr<Inner> ptr;
  ZN_FIELDS(Outer,
            ZN_FIELD(name, "json:\"name\" jsonapi:\"attr,name,omitempty\""),
            ZN_FIELD(count, "json:\"count,omitempty\" url:\"page[number],omitempty\""),
            ZN_FIELD(on, "json:\"-\""),
            ZN_FIELD(tags, "ozm:\",remain\""),
            ZN_FIELD(inner, "ozm:\"inner,block\""),
            ZN_FIELD(sizes, ""),
            ZN_FIELD(ptr, "json:\"ptr\""))
};

TEST(FieldsTest, DescribesFieldsInOrder) {
  const RecordInfo& ri = Outer::Fields();
  EXPECT_EQ(ri.name(), "Outer");
  struct Want {
    std::string name;
    Kind kind;
    int bits;
    std::string type_name;
  };
  // Bits are nonzero just for the sized number, 32 for count. The optional and the owning pointer
  // share both a kind and the name "*Inner", so this table cannot tell them apart.
  std::vector<Want> want = {
      {"name", Kind::kString, 0, "string"},
      {"count", Kind::kInt, 32, "int32"},
      {"on", Kind::kBool, 0, "bool"},
      {"tags", Kind::kList, 0, "[]string"},
      {"inner", Kind::kOptional, 0, "*Inner"},
      {"sizes", Kind::kMap, 0, "map[string]int64"},
      {"ptr", Kind::kOptional, 0, "*Inner"},
  };
  // Asserted rather than expected, because the loop indexes the described fields by the length of
  // the wanted list.
  ASSERT_EQ(ri.fields().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const FieldInfo& f = ri.fields()[i];
    EXPECT_EQ(f.name(), want[i].name);
    EXPECT_EQ(f.type().kind(), want[i].kind) << f.name();
    EXPECT_EQ(f.type().bits(), want[i].bits) << f.name();
    EXPECT_EQ(f.type().Name(), want[i].type_name);
  }
  // The pointer flag is what separates std::optional from std::unique_ptr once kind and name
  // agree.
  EXPECT_FALSE(ri.fields()[4].type().pointer());
  EXPECT_TRUE(ri.fields()[6].type().pointer());
  EXPECT_EQ(ri.fields()[4].type().Elem().Record().name(), "Inner");
  // Compares addresses: the lookup hands back the element of fields() itself, and null for an
  // unknown name.
  EXPECT_EQ(ri.Find("sizes"), &ri.fields()[5]);
  EXPECT_EQ(ri.Find("nope"), nullptr);
}

// Checks the three views of a tag. For "attr,name,omitempty" the whole value comes from Tag,
// "attr" from TagName, and the pieces after the first comma from TagOptions.
TEST(FieldsTest, Tags) {
  const RecordInfo& ri = Outer::Fields();
  const FieldInfo& name = *ri.Find("name");
  const FieldInfo& count = *ri.Find("count");
  const FieldInfo& tags = *ri.Find("tags");
  EXPECT_EQ(name.Tag("json"), "name");
  EXPECT_EQ(name.Tag("jsonapi"), "attr,name,omitempty");
  EXPECT_EQ(name.TagName("jsonapi"), "attr");
  EXPECT_EQ(name.TagOptions("jsonapi"), (std::vector<std::string_view>{"name", "omitempty"}));
  EXPECT_TRUE(name.HasOption("jsonapi", "omitempty"));
  // An option has to equal one whole piece between commas, so a string that spans two pieces does
  // not match.
  EXPECT_FALSE(name.HasOption("jsonapi", "name,omitempty"));
  EXPECT_FALSE(name.HasTag("url"));
  EXPECT_EQ(count.TagName("url"), "page[number]");
  EXPECT_TRUE(count.HasOption("url", "omitempty"));
  EXPECT_TRUE(tags.HasTag("ozm"));
  // A value that starts with a comma has an empty name and still carries its option.
  EXPECT_EQ(tags.TagName("ozm"), "");
  EXPECT_TRUE(tags.HasOption("ozm", "remain"));
  EXPECT_EQ(ri.Find("sizes")->Tag("json"), "");
}

// Feeds raw tag strings to a field and looks up one key in each. The has column is needed because
// an empty value and a missing key both read as "": the row a:"" is present, while ab:"1" asked
// for a is not, since keys are compared whole.
TEST(FieldsTest, TagSyntax) {
  struct Case {
    const char* tag;
    const char* key;
    bool has;
    const char* value;
  };
  const Case cases[] = {
      {"a:\"1\" b:\"2\"", "b", true, "2"},
      {"a:\"x\\\"y\"", "a", true, "x\"y"},
      {"a:\"\"", "a", true, ""},
      {"  a:\"1\"", "a", true, "1"},
      {"a:1 b:\"2\"", "b", false, ""},      // malformed pair ends the tag
      {"a:\"1\"b:\"2\"", "b", true, "2"},  // pairs need no blank between them
      {"ab:\"1\"", "a", false, ""},
  };
  for (const auto& c : cases) {
    // A field description can be built by hand. The type is passed as a function, not as a
    // finished description, and the loop looks at tags alone.
    FieldInfo f("x", c.tag, &TypeOf<int>, nullptr, false);
    EXPECT_EQ(f.HasTag(c.key), c.has) << c.tag;
    EXPECT_EQ(f.Tag(c.key), c.value) << c.tag;
  }
}

// A decoder's view: fill an Outer through descriptors only.
TEST(FieldsTest, ReadsAndAssignsThroughDescriptors) {
  Outer o;
  // From here on the struct is reached through type and address pairs, and o is not named again
  // until the checks.
  Ref r = Ref::To(o);
  const RecordInfo& ri = r.type->Record();
  r.Field(*ri.Find("name")).type->SetString(r.Field(*ri.Find("name")).ptr, "web");
  Ref count = r.Field(*ri.Find("count"));
  // The limits of a 32-bit signed integer: 2147483647 is the largest that fits, and one past
  // either end is refused. The test is made on the wide value, before anything is stored.
  EXPECT_TRUE(count.type->FitsInt(2147483647));
  EXPECT_FALSE(count.type->FitsInt(2147483648));
  EXPECT_FALSE(count.type->FitsInt(-2147483649));
  count.type->SetInt(count.ptr, -7);
  Ref on = r.Field(*ri.Find("on"));
  on.type->SetBool(on.ptr, true);
  Ref tags = r.Field(*ri.Find("tags"));
  // Append returns the address of the new element, which is written at once. Another append may
  // move a vector's elements, so such an address must not be kept.
  for (const char* t : {"a", "b"}) tags.type->Elem().SetString(tags.type->Append(tags.ptr), t);
  Ref inner = r.Field(*ri.Find("inner"));
  EXPECT_TRUE(inner.type->IsEmpty(inner.ptr));
  // Emplace turns the empty optional into one that holds an Inner and returns the address of that
  // Inner, which is then paired with the element type to reach its label.
  void* in = inner.type->Emplace(inner.ptr);
  Ref label = Ref{&inner.type->Elem(), in}.Field(inner.type->Elem().Record().fields()[0]);
  label.As<std::string>() = "x";
  Ref sizes = r.Field(*ri.Find("sizes"));
  // Inserted as z and then a, so that the later check of Keys shows sorted order and not insertion
  // order.
  sizes.type->Elem().SetInt(sizes.type->Insert(sizes.ptr, "z"), 2);
  sizes.type->Elem().SetInt(sizes.type->Insert(sizes.ptr, "a"), 1);
  Ref ptr = r.Field(*ri.Find("ptr"));
  ptr.type->Emplace(ptr.ptr);

  EXPECT_EQ(o.name, "web");
  EXPECT_EQ(o.count, -7);
  EXPECT_TRUE(o.on);
  EXPECT_EQ(o.tags, (std::vector<std::string>{"a", "b"}));
  // Asserted because the next line dereferences the optional.
  ASSERT_TRUE(o.inner.has_value());
  EXPECT_EQ(o.inner->label, "x");
  EXPECT_EQ(o.sizes, (std::map<std::string, int64_t>{{"a", 1}, {"z", 2}}));
  ASSERT_NE(o.ptr, nullptr);

  ConstRef c = ConstRef::To(static_cast<const Outer&>(o));
  EXPECT_EQ(c.Field(*ri.Find("count")).type->GetInt(c.Field(*ri.Find("count")).ptr), -7);
  EXPECT_EQ(sizes.type->Keys(sizes.ptr), (std::vector<std::string>{"a", "z"}));
  EXPECT_EQ(sizes.type->Find(sizes.ptr, "q"), nullptr);
  EXPECT_EQ(tags.type->Len(tags.ptr), 2u);
  EXPECT_FALSE(inner.type->IsEmpty(inner.ptr));
  inner.type->Reset(inner.ptr);
  EXPECT_FALSE(o.inner.has_value());
}

// A default Outer counts as empty in each of its fields: zero, false, no text, no elements,
// nothing held. The cases after the loop pin down the less obvious answers.
TEST(FieldsTest, IsEmptyFollowsOmitempty) {
  Outer o;
  ConstRef c = ConstRef::To(o);
  for (const auto& f : c.type->Record().fields()) {
    EXPECT_TRUE(c.Field(f).type->IsEmpty(c.Field(f).ptr)) << f.name();
  }
  Inner in;
  EXPECT_FALSE(TypeOf<Inner>().IsEmpty(&in));  // records are never empty
  Time t;
  // A default Time is not empty either, so omitempty would not drop it.
  EXPECT_FALSE(TypeOf<Time>().IsEmpty(&t));
  // Negative zero compares equal to zero and therefore counts as empty, although its sign bit is
  // set.
  double z = -0.0;
  EXPECT_TRUE(TypeOf<double>().IsEmpty(&z));
}

struct Base1 {
  std::string id;
  ZN_FIELDS(Base1, ZN_FIELD(id, "json:\"id\""))
};
// The description lists the base first, then the embedded member, then extra, which differs from
// the order of declaration. The test relies on the described order.
struct Derived : Base1 {
  int extra = 0;
  Inner in;
  ZN_FIELDS(Derived, ZN_BASE(Base1, ""), ZN_EMBED(in, ""), ZN_FIELD(extra, ""))
};

TEST(FieldsTest, EmbeddedAndBase) {
  Derived d;
  Ref r = Ref::To(d);
  const auto& fs = r.type->Record().fields();
  ASSERT_EQ(fs.size(), 3u);
  EXPECT_TRUE(fs[0].embedded());
  EXPECT_TRUE(fs[1].embedded());
  EXPECT_FALSE(fs[2].embedded());
  // Stepping to the base yields a Ref to the Base1 part of d, so writing its first field must show
  // up as d.id.
  Ref b = r.Field(fs[0]);
  EXPECT_EQ(b.type->Record().name(), "Base1");
  b.Field(b.type->Record().fields()[0]).As<std::string>() = "w-1";
  EXPECT_EQ(d.id, "w-1");
}

enum class Color : uint8_t { kRed, kBlue };
// Contains a list of itself, so its description has to refer to itself without endless recursion
// while being built.
struct Recursive {
  Color color = Color::kRed;
  std::vector<Recursive> children;
  ZN_FIELDS(Recursive, ZN_FIELD(color, ""), ZN_FIELD(children, ""))
};

TEST(FieldsTest, RecursiveTypesAndEnums) {
  const TypeInfo& t = TypeOf<Recursive>();
  EXPECT_EQ(t.Record().fields()[1].type().Name(), "[]Recursive");
  const TypeInfo& ct = t.Record().fields()[0].type();
  // An enum without text traits is treated as its underlying integer, here an unsigned one of 8
  // bits. Writing 1 therefore selects the second enumerator, kBlue.
  EXPECT_EQ(ct.kind(), Kind::kUint);
  EXPECT_EQ(ct.bits(), 8);
  Recursive r;
  ct.SetUint(&r.color, 1);
  EXPECT_EQ(r.color, Color::kBlue);
}

enum class Status { kPending, kApplied };
}  // namespace

// Gives Status a text form, which makes the descriptions treat it as a string instead of an
// integer. It sits between two stretches of the unnamed namespace because a specialization must be
// declared in a namespace that encloses its template.
template <>
struct TextTraits<Status> {
  static std::string Get(const Status& s) { return s == Status::kApplied ? "applied" : "pending"; }
  // Text other than "applied" falls back to kPending; there is no error result.
  static void Set(Status& s, std::string t) { s = t == "applied" ? Status::kApplied : Status::kPending; }
};

namespace {

// Abstract because of the pure virtual method, so no object of this type can be made through a
// description.
struct Shape {
  virtual ~Shape() = default;
  virtual int Sides() const = 0;
};

struct Holder {
  Status status = Status::kPending;
  std::shared_ptr<Shape> shape;  // an interface: present or not, never made here
  std::vector<int16_t> list;
  ZN_FIELDS(Holder, ZN_FIELD(status, ""), ZN_FIELD(shape, ""), ZN_FIELD(list, ""))
};

TEST(FieldsTest, TextTypesInterfacesAndKinds) {
  Holder h;
  Ref r = Ref::To(h);
  const auto& fs = r.type->Record().fields();
  Ref st = r.Field(fs[0]);
  EXPECT_EQ(st.kind(), Kind::kString);
  EXPECT_EQ(st.type->GetString(st.ptr), "pending");
  st.type->SetString(st.ptr, "applied");
  EXPECT_EQ(h.status, Status::kApplied);
  // Emptiness follows the text: "applied" has characters, so the field is not empty.
  EXPECT_FALSE(st.type->IsEmpty(st.ptr));

  Ref shape = r.Field(fs[1]);
  EXPECT_EQ(shape.kind(), Kind::kOptional);
  EXPECT_EQ(shape.type->Elem().kind(), Kind::kOther);
  EXPECT_TRUE(shape.type->Elem().cpp_type() == typeid(Shape));
  // The statement runs in a child process, so stopping there does not end the test run. The child
  // must exit with code 2 and mention Emplace in its error output.
  EXPECT_EXIT(shape.type->Emplace(shape.ptr), testing::ExitedWithCode(2), "Emplace");

  // A shared read-only object is an optional that can be read, not emplaced.
  auto shared = std::make_shared<const int>(4);
  const TypeInfo& sp = TypeOf<std::shared_ptr<const int>>();
  EXPECT_EQ(sp.kind(), Kind::kOptional);
  EXPECT_EQ(sp.Elem().kind(), Kind::kInt);
  EXPECT_EQ(sp.Elem().GetInt(sp.Get(static_cast<const void*>(&shared))), 4);
  EXPECT_EXIT(sp.Emplace(&shared), testing::ExitedWithCode(2), "Emplace");

  Ref list = r.Field(fs[2]);
  // Growing fills with zeros. The second call with the same size must keep the -3 written in
  // between, which shows that resizing does not start afresh.
  list.type->Resize(list.ptr, 3);
  list.type->Elem().SetInt(list.type->At(list.ptr, 2), -3);
  list.type->Resize(list.ptr, 3);
  EXPECT_EQ(h.list, (std::vector<int16_t>{0, 0, -3}));
  list.type->Resize(list.ptr, 1);
  EXPECT_EQ(h.list.size(), 1u);

  // The words describe the stored form, not the C++ name: Status gives "string" through its text
  // traits, and Duration gives "int64".
  struct Case {
    const TypeInfo* t;
    const char* kind_word;
  };
  const Case cases[] = {
      {&TypeOf<int16_t>(), "int16"},         {&TypeOf<uint64_t>(), "uint64"},
      {&TypeOf<float>(), "float32"},         {&TypeOf<Holder>(), "struct"},
      {&TypeOf<std::vector<int>>(), "slice"}, {&TypeOf<std::optional<int>>(), "ptr"},
      {&TypeOf<Status>(), "string"},         {&TypeOf<Duration>(), "int64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t->KindWord(), c.kind_word) << c.t->Name();
}

// Records as a header declares them: the descriptions are defined only in
// the source that asks for their unit, so the first expansion below must
// be empty (it would otherwise define Fields() twice).
struct Declared {
  int count = 0;
  std::vector<std::string> names;
  struct Part {
    std::string id;
    ZN_DECLARE_FIELDS();
  };
  std::shared_ptr<Part> part;
  ZN_DECLARE_FIELDS();
};
struct Bare {
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(fields_test_records, Declared, ZN_FIELD(count, "json:\"count\""))
#define ZN_FIELDS_IN_fields_test_records 1
ZN_DEFINE_FIELDS(fields_test_records, Declared, ZN_FIELD(count, "json:\"count\""), ZN_FIELD(names, "json:\"names\""),
                 ZN_FIELD(part, "json:\"part,omitempty\""))
ZN_DEFINE_NESTED_FIELDS(fields_test_records, Declared, Part, ZN_FIELD(id, "json:\"id\""))
ZN_DEFINE_FIELDS(fields_test_records, Bare)

TEST(FieldsTest, DescriptionsDefinedInTheirOwnSource) {
  const RecordInfo& r = Declared::Fields();
  EXPECT_EQ(r.name(), "Declared");
  ASSERT_EQ(r.fields().size(), 3u);
  EXPECT_EQ(r.fields()[1].name(), "names");
  EXPECT_EQ(r.fields()[1].type().Name(), "[]string");
  EXPECT_EQ(r.fields()[2].type().Name(), "*Part");
  EXPECT_EQ(r.fields()[2].TagName("json"), "part");
  // Both routes must lead to one and the same description object, hence the comparison of
  // addresses.
  EXPECT_EQ(&TypeOf<Declared>(), &Declared::ZnType());
  EXPECT_EQ(TypeOf<Declared>().kind(), Kind::kRecord);
  // Const is ignored when a type is looked up, and the nested record has its own description.
  EXPECT_EQ(TypeOf<const Declared::Part>().Record().fields()[0].name(), "id");
  EXPECT_TRUE(Bare::Fields().fields().empty());
  EXPECT_EQ(TypeOf<Bare>().Name(), "Bare");

  Declared d;
  Ref ref = Ref::To(d);
  ref.Field(r.fields()[0]).type->SetInt(ref.Field(r.fields()[0]).ptr, 7);
  void* part = ref.Field(r.fields()[2]).type->Emplace(ref.Field(r.fields()[2]).ptr);
  // Ptr turns the address of a Part into the address of its id, which is the manual form of what
  // Ref::Field does elsewhere.
  TypeOf<Declared::Part>().Record().fields()[0].type().SetString(
      TypeOf<Declared::Part>().Record().fields()[0].Ptr(part), "p-1");
  EXPECT_EQ(d.count, 7);
  ASSERT_NE(d.part, nullptr);
  EXPECT_EQ(d.part->id, "p-1");
}

// Both calls ask for a type the object does not have: text into an int, and an Inner view of an
// Outer. Each must end the process with a message and not write through the wrong type.
TEST(FieldsDeathTest, MisuseStops) {
  int i = 0;
  EXPECT_EXIT(TypeOf<int>().SetString(&i, "x"), testing::ExitedWithCode(2), "SetString");
  Outer o;
  EXPECT_EXIT(Ref::To(o).As<Inner>(), testing::ExitedWithCode(2), "is not");
}

}  // namespace
}  // namespace base
