// The one row of the test's table for the git program: a look-up that
// starts nothing. Read as text, never compiled.
std::string InstallPrefix() {
  auto [git, err] = base::LookPath("git");
  return git;
}
