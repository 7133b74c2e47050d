// Marks: opaque labels that travel with values (such as "sensitive").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dynval {

// A mark is an interned name: marks with the same name are the same mark.
// Copying and comparing is as cheap as for a pointer.
class Mark {
 public:
  explicit Mark(std::string_view name);
  const std::string& Name() const { return *name_; }
  friend bool operator==(Mark a, Mark b) { return a.name_ == b.name_; }
  // Orders by name, so that mark sets list their marks the same way in every run.
  friend bool operator<(Mark a, Mark b) { return a.name_ != b.name_ && *a.name_ < *b.name_; }
  std::string String() const { return *name_; }

 private:
  const std::string* name_;
};

// A set of marks, kept as a small sorted vector.
class MarkSet {
 public:
  MarkSet() = default;
  MarkSet(std::initializer_list<Mark> marks);
  explicit MarkSet(std::vector<Mark> marks);

  bool empty() const { return marks_.empty(); }
  size_t size() const { return marks_.size(); }
  bool Has(Mark m) const;
  void Add(Mark m);
  void Add(const MarkSet& o);
  // The union of this set and `o`.
  MarkSet Union(const MarkSet& o) const;
  std::vector<Mark>::const_iterator begin() const { return marks_.begin(); }
  std::vector<Mark>::const_iterator end() const { return marks_.end(); }
  friend bool operator==(const MarkSet& a, const MarkSet& b) { return a.marks_ == b.marks_; }
  // "[a b]"
  std::string String() const;

 private:
  std::vector<Mark> marks_;
};

}  // namespace dynval
