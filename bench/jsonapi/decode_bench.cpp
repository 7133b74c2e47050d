// Decoding a list document of 1000 resources, each with attributes and a
// relation resolved through "included".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/jsonapi/jsonapi.h"

namespace {

// Times UnmarshalManyPayload over a generated JSON:API document held in memory. The ZN_FIELDS tags
// of Project and Workspace say which member of a resource fills each field, and ListDocument
// writes members to match, so the two must change together.
struct Project {
  std::string id;
  std::string name;
  ZN_FIELDS(Project, ZN_FIELD(id, "jsonapi:\"primary,projects\""), ZN_FIELD(name, "jsonapi:\"attr,name\""))
};

struct Workspace {
  std::string id;
  std::string name;
  int64_t resource_count = 0;
  bool locked = false;
  base::Time created;
  std::vector<std::string> tags;
  // The resource itself gives only the project's type and id; its name stands in the matching
  // "included" entry.
  std::shared_ptr<Project> project;
  ZN_FIELDS(Workspace, ZN_FIELD(id, "jsonapi:\"primary,workspaces\""), ZN_FIELD(name, "jsonapi:\"attr,name\""),
            ZN_FIELD(resource_count, "jsonapi:\"attr,resource-count\""), ZN_FIELD(locked, "jsonapi:\"attr,locked\""),
            ZN_FIELD(created, "jsonapi:\"attr,created-at,iso8601\""), ZN_FIELD(tags, "jsonapi:\"attr,tag-names\""),
            ZN_FIELD(project, "jsonapi:\"relation,project\""))
};

std::string ListDocument(int n) {
  std::string doc = "{\"data\":[";
  for (int i = 0; i < n; ++i) {
    if (i) doc += ",";
    std::string id = std::to_string(i);
    // The attribute "unused" has no field in Workspace, so the decoder also has to pass over a
    // nested object it doesn't need.
    doc += "{\"type\":\"workspaces\",\"id\":\"ws-" + id + "\",\"attributes\":{\"name\":\"workspace-" + id +
           "\",\"resource-count\":" + id +
           ",\"locked\":false,\"created-at\":\"2024-05-01T10:00:00.123Z\",\"tag-names\":[\"a\",\"b\"],"
           "\"unused\":{\"x\":1}},\"relationships\":{\"project\":{\"data\":{\"type\":\"projects\",\"id\":\"prj-" +
           std::to_string(i % 10) + "\"}}}}";
  }
  doc += "],\"included\":[";
  // Workspaces refer to projects by i % 10, so number 137 points to "prj-7". These ten entries
  // cover every such id.
  for (int p = 0; p < 10; ++p) {
    if (p) doc += ",";
    doc += "{\"type\":\"projects\",\"id\":\"prj-" + std::to_string(p) + "\",\"attributes\":{\"name\":\"p\"}}";
  }
  doc += "],\"meta\":{\"pagination\":{\"current-page\":1,\"total-count\":1000}}}";
  return doc;
}

void BM_UnmarshalManyPayload1000(benchmark::State& state) {
  const std::string doc = ListDocument(1000);
  for (auto _ : state) {
    // A fresh vector for each iteration, so freeing the 1000 workspaces is timed as well.
    std::vector<std::shared_ptr<Workspace>> out;
    auto err = jsonapi::UnmarshalManyPayload(doc, out);
    // The count is checked too, so that a decode that loses resources isn't reported as a fast
    // one.
    if (err || out.size() != 1000) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_UnmarshalManyPayload1000)->Unit(benchmark::kMillisecond);

}  // namespace
