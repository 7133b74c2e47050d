#include "helper/provider_blocks.h"

#include <gtest/gtest.h>

namespace helper {
namespace {

using Blocks = std::vector<ProviderBlockReferences>;

TEST(FindProviderBlocksBeyondVariablesTest, WhatABlockRefersToBesideItsVariables) {
  struct Case {
    const char* name;
    const char* src;
    Blocks want;
  };
  const Case cases[] = {
      {"a local and a data source",
       "provider \"aws\" {\n  region = local.region\n  token  = data.client_config.default.access_token\n}\n",
       {{"f.zn", 1, "aws", "", {"local.region", "data.client_config.default.access_token"}}}},
      {"a module output inside a template, with the alias",
       "locals {\n  x = 1\n}\n\nprovider \"kubernetes\" {\n  alias = \"eks\"\n"
       "  host  = \"https://${module.cluster.endpoint}\"\n}\n",
       {{"f.zn", 5, "kubernetes", "eks", {"module.cluster.endpoint"}}}},
      {"nested blocks count, each reference once in source order",
       "provider \"aws\" {\n  region = var.region\n  assume_role {\n    role_arn = aws_iam_role.ci.arn\n"
       "    session  = \"${local.name}-${aws_iam_role.ci.arn}\"\n  }\n  zone = local.name\n}\n",
       {{"f.zn", 1, "aws", "", {"aws_iam_role.ci.arn", "local.name"}}}},
      {"names of the module's own path and the tool, inside a call and an index",
       "provider \"google\" {\n  credentials = file(\"${path.module}/key.json\")\n"
       "  project = local.projects[zarnith.workspace]\n}\n",
       {{"f.zn", 1, "google", "", {"path.module", "local.projects", "zarnith.workspace"}}}},
      {"names a for expression or a dynamic block binds are not references",
       "provider \"aws\" {\n  tags = { for k, v in var.tags : k => upper(v) }\n"
       "  dynamic \"assume_role\" {\n    for_each = local.roles\n    content {\n"
       "      role_arn = assume_role.value\n    }\n  }\n"
       "  dynamic \"endpoints\" {\n    for_each = var.endpoints\n    iterator = ep\n    content {\n"
       "      s3 = ep.value\n      sts = endpoints.value\n    }\n  }\n}\n",
       {{"f.zn", 1, "aws", "", {"local.roles", "endpoints.value"}}}},
      {"only variables, literals and functions of them: not named",
       "provider \"aws\" {\n  region = var.region\n  profile = \"ci\"\n  zone = lower(\"${var.region}a\")\n"
       "  assume_role {\n    role_arn = var.role\n  }\n}\n"
       "provider \"null\" {}\n",
       {}},
      {"other blocks are not provider blocks",
       "resource \"a\" \"b\" {\n  x = local.y\n}\nmodule \"m\" {\n  source = \"./m\"\n  x = local.y\n}\n"
       "zarnith {\n  provider \"aws\" {\n    region = local.region\n  }\n}\n",
       {}},
      {"blocks in source order, the alias only when literal",
       "provider \"aws\" {\n  region = local.a\n}\nprovider \"aws\" {\n  alias = \"east\"\n  region = local.b\n}\n"
       "provider \"aws\" {\n  alias = var.alias\n  region = local.c\n}\n",
       {{"f.zn", 1, "aws", "", {"local.a"}},
        {"f.zn", 4, "aws", "east", {"local.b"}},
        {"f.zn", 8, "aws", "", {"local.c"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindProviderBlocksBeyondVariables(c.src, "f.zn"), c.want) << c.name;
}

TEST(FindProviderBlocksBeyondVariablesTest, AListOneBlockALine) {
  const Blocks blocks = {{"main.zn", 3, "aws", "", {"local.region"}},
                         {"k8s.zn", 7, "kubernetes", "eks", {"module.cluster.endpoint", "local.token"}}};
  EXPECT_EQ(ListProviderBlocks(blocks),
            "  \u2022 provider \"aws\" in main.zn, line 3: local.region\n"
            "  \u2022 provider \"kubernetes\" (alias \"eks\") in k8s.zn, line 7: module.cluster.endpoint, local.token");
}

// An output names what the rewritten provider block reads only when its
// value is that reference and nothing else.
TEST(FindOutputsTest, TheReferenceAnOutputReturns) {
  const char* src =
      "output \"endpoint\" {\n  value = module.cluster.endpoint\n}\n"
      "output \"ca\" {\n  value = base64decode(module.cluster.ca)\n}\n"
      "output \"first\" {\n  value     = module.eks[0].endpoint\n  sensitive = true\n}\n"
      "output \"none\" {\n  description = \"no value\"\n}\n"
      "module \"m\" {\n  source = \"./m\"\n  value = local.x\n}\n";
  EXPECT_EQ(
      FindOutputs(src),
      (std::vector<OutputReturn>{
          {"endpoint", "module.cluster.endpoint"}, {"ca", ""}, {"first", "module.eks[0].endpoint"}, {"none", ""}}));
}

TEST(FindOutputsTest, ANameForAnOutputThatReturnsAReference) {
  struct Case {
    const char* ref;
    std::vector<std::string> taken;
    const char* want;
  };
  const Case cases[] = {
      {"module.cluster.endpoint", {}, "cluster_endpoint"},
      {"data.aws_eks_cluster_auth.this.token", {}, "aws_eks_cluster_auth_this_token"},
      {"aws_eks_cluster.main.certificate_authority", {}, "aws_eks_cluster_main_certificate_authority"},
      {"module.eks[0].endpoint", {}, "eks_0_endpoint"},
      {"module.my-cluster.endpoint", {}, "my_cluster_endpoint"},
      {"local.region", {"region", "region_2"}, "region_3"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputNameFor(c.ref, c.taken), c.want) << c.ref;
}

}  // namespace
}  // namespace helper
