// The door's refusals: a file git would wait on for ever, a configuration
// or a repository git cannot read, each in git's words where git gave
// them, and what the user can do about each, with a remedy that keeps the
// repository.
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/os/process.h"
#include "util/git/first_reads.h"

namespace git {

// Matched (base::Is) by every refusal of the door: a configuration file git
// would wait on for ever (which also wraps base::files::ErrNotRegular), one
// git cannot read, or a repository git refuses to work in, in git's own
// words.
extern const base::Error ErrConfigRefused;

// What a refusal is about: a file git would wait on, git's configuration,
// or the repository itself.
enum class Refused { kFiles, kConfiguration, kRepository };

// A refusal with its own text, the cause kept, matched by ErrConfigRefused;
// `remedy` is git's own (or the program's, where it ends with running the
// command again).
base::Error Refuse(std::string message, base::Error cause, Refused what = Refused::kFiles, std::string remedy = "");

// A failure git states in the run `r` (its `question`), as a refusal: about
// its configuration when git names that, else about the repository.
base::Error GitRefuses(const base::RunResult& r, std::string_view question);

// A failure git states about the repository it works in (its index, its
// objects), as a refusal in git's words, with a remedy that keeps the
// repository.
base::Error RepositoryRefusal(const base::RunResult& r, const RepositoryDirs& dirs);

// What the user can do about a refusal of the door: git's own remedy where
// git gives one.
std::string RefusalRemedy(const base::Error& err);
// What of git's a refusal of the door says git cannot read: "its
// configuration" when git itself said so, "the repository" when git refused
// that, else "the files it reads first" (a FIFO may be the repository's HEAD
// or index as well as a configuration file).
std::string RefusedReading(const base::Error& err);
// What a refusal of the door tells, to go before it: "Git cannot read"
// and RefusedReading, or, for a configuration file too large to look
// into (which git reads), that the program cannot check it.
std::string RefusalHeading(const base::Error& err);

}  // namespace git
