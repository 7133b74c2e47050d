// A git library's functions as the probes call them, declared here so that
// the probes compile on a machine without any git library: the check reads
// the references an object makes, never links them.
#pragma once

// The names are the library's own: the check looks for them.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
struct git_repository;
struct git_config;
struct git_status_list;
struct git_status_options;
struct git_submodule;
int git_repository_open_ext(git_repository** out, const char* path, unsigned int flags, const char* ceiling_dirs);
int git_submodule_open(git_repository** out, git_submodule* submodule);
int git_config_open_default(git_config** out);
int git_config_open_ondisk(git_config** out, const char* path);
int git_status_list_new(git_status_list** out, git_repository* repo, const git_status_options* opts);
}
// NOLINTEND(readability-identifier-naming)
