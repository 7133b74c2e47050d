// A header of the program's that names git: its constants count where a
// source including it runs them.
#pragma once

inline constexpr char kGitAtHome[] = "/opt/tools/bin/git";
