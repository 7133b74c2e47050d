// Test support: mocks of the file and Zarnith-tool services for command
// tests. MockFileUtil answers through the real file system until a test
// says otherwise, so a test only scripts the operations it cares about.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/file_util.h"
#include "system/zarnith_operations.h"

namespace sys::testing {

// Gives command tests gmock doubles for FileUtil and ZarnithOperations, so a command can run
// without its real effects. Each double has a method that installs default actions with real
// behaviour; until it is called, an unscripted call returns gmock's default value for its return
// type. gmock prefers the newest matching ON_CALL, so a test delegates first and sets its own
// defaults afterwards, while an EXPECT_CALL with its own action wins in either order. Delegation
// covers every mocked file operation, but only the two version checks of the tool double.
class MockFileUtil : public FileUtil {
 public:
  MOCK_METHOD(base::Error, ChangeDirectory, (const std::string& path), (override));
  // Without an action or delegation a bool operation answers false, so the code under test sees
  // the command, and likewise a file or directory, as absent.
  MOCK_METHOD(bool, CommandExists, (const std::string& name), (override));
  MOCK_METHOD(base::Error, CopyDir, (const std::string& src, const std::string& dst, Links links), (override));
  MOCK_METHOD(base::Error, CopyDirFromEmbeddedFs,
              (const base::embed::FS& tree, const std::string& src, const std::string& dst), (override));
  // The destination is an OutputPath rather than a plain string, as in WriteFile and
  // WritePrivateFile; a test that calls these itself gets one from Output.
  MOCK_METHOD(base::Error, CopyFile, (const std::string& src, const OutputPath& dst, Links links), (override));
  MOCK_METHOD(base::Error, CheckCopySource, (const std::string& src), (override));
  MOCK_METHOD(base::Error, CopyFileFromEmbeddedFs,
              (const base::embed::FS& tree, const std::string& src, const std::string& dst), (override));
  MOCK_METHOD(base::Error, CreateDirectory, (const std::string& path), (override));
  using FileUtil::DecodeOzmFile;
  // The using-declaration just before keeps other overloads of this name callable on the mock,
  // which this declaration would otherwise hide. Only the form taking a base::Ref can be scripted.
  MOCK_METHOD(base::Error, DecodeOzmFile, (const std::string& path, base::Ref target), (override));
  MOCK_METHOD(bool, DirectoryExists, (const std::string& path), (override));
  MOCK_METHOD(bool, FileExists, (const std::string& path), (override));
  MOCK_METHOD(base::Result<std::string>, GetCurrentWorkingDirectory, (), (override));
  MOCK_METHOD(base::Result<std::vector<std::string>>, GetFilesByExtensionFromPath,
              (const std::string& root, const std::string& ext), (override));
  MOCK_METHOD(base::Result<std::vector<std::string>>, GetFilesByExtensionFromRootDirOnly,
              (const std::string& dir, const std::string& ext), (override));
  MOCK_METHOD(base::Result<std::string>, GetFolderNameFromLocalModuleSourceInsideRootDir,
              (const std::string& wd, const std::string& source), (override));
  // CredentialsFilePathForUser treats an error and an empty home alike, so an unscripted call
  // leads to the text "~/.zarnith.d/credentials.znrc.json".
  MOCK_METHOD(base::Result<std::string>, GetHomeDir, (), (override));
  MOCK_METHOD(bool, IsLocalModuleSourceInsideCurrentWorkingDir, (const std::string& path), (override));
  MOCK_METHOD(base::Result<std::string>, ReadFile, (const std::string& path), (override));
  MOCK_METHOD(base::Result<std::vector<std::string>>, ScanForDirectoriesContainingFilesWithExtensions,
              (const std::string& root, const std::vector<std::string>& skip_dirs,
               const std::vector<std::string>& extensions),
              (override));
  MOCK_METHOD(base::Error, WriteFile, (const OutputPath& path, std::string_view data), (override));
  MOCK_METHOD(base::Error, WritePrivateFile, (const OutputPath& path, std::string_view data), (override));
  // The caller's own writing happens inside `fill`. An action that just returns a result never
  // runs it, so a test that looks for the staged content has to call `fill` or delegate.
  MOCK_METHOD(base::Error, StageDirectoriesWhole, (const std::vector<std::string>& paths, const FillStaged& fill),
              (override));

  // A path a test may write, as if inside a folder being filled: the file
  // system's tests have no command table to take one from.
  static OutputPath Output(std::string path) { return Filling(std::move(path)); }

  // Every operation answers as the real file system does (with `logger`),
  // until a test sets its own action.
  void DelegateToReal(qvlog::LoggerPtr logger = nullptr) {
    // A second call replaces the real object together with the actions: the new ON_CALLs are newer
    // than the old ones, so the pointers captured earlier are no longer used.
    real_ = std::make_shared<fileUtil>(std::move(logger));
    // The actions capture this plain pointer, and real_ keeps the object alive for them.
    FileUtil* r = real_.get();
    // An ON_CALL without an argument list matches any arguments, so each default below covers all
    // calls of its method. An EXPECT_CALL that names no action falls through to it as well, so a
    // test can count calls and still get the real effect.
    ON_CALL(*this, ChangeDirectory).WillByDefault([r](const std::string& p) { return r->ChangeDirectory(p); });
    ON_CALL(*this, CommandExists).WillByDefault([r](const std::string& n) { return r->CommandExists(n); });
    ON_CALL(*this, CopyDir).WillByDefault([r](const std::string& s, const std::string& d, Links l) {
      return r->CopyDir(s, d, l);
    });
    ON_CALL(*this, CopyDirFromEmbeddedFs)
        .WillByDefault([r](const base::embed::FS& t, const std::string& s, const std::string& d) {
          return r->CopyDirFromEmbeddedFs(t, s, d);
        });
    ON_CALL(*this, CopyFile).WillByDefault([r](const std::string& s, const OutputPath& d, Links l) {
      return r->CopyFile(s, d, l);
    });
    ON_CALL(*this, CheckCopySource).WillByDefault([r](const std::string& s) { return r->CheckCopySource(s); });
    ON_CALL(*this, CopyFileFromEmbeddedFs)
        .WillByDefault([r](const base::embed::FS& t, const std::string& s, const std::string& d) {
          return r->CopyFileFromEmbeddedFs(t, s, d);
        });
    ON_CALL(*this, CreateDirectory).WillByDefault([r](const std::string& p) { return r->CreateDirectory(p); });
    ON_CALL(*this, DecodeOzmFile).WillByDefault([r](const std::string& p, base::Ref t) {
      return r->DecodeOzmFile(p, t);
    });
    ON_CALL(*this, DirectoryExists).WillByDefault([r](const std::string& p) { return r->DirectoryExists(p); });
    ON_CALL(*this, FileExists).WillByDefault([r](const std::string& p) { return r->FileExists(p); });
    ON_CALL(*this, GetCurrentWorkingDirectory).WillByDefault([r] { return r->GetCurrentWorkingDirectory(); });
    ON_CALL(*this, GetFilesByExtensionFromPath).WillByDefault([r](const std::string& root, const std::string& e) {
      return r->GetFilesByExtensionFromPath(root, e);
    });
    ON_CALL(*this, GetFilesByExtensionFromRootDirOnly).WillByDefault([r](const std::string& d, const std::string& e) {
      return r->GetFilesByExtensionFromRootDirOnly(d, e);
    });
    ON_CALL(*this, GetFolderNameFromLocalModuleSourceInsideRootDir)
        .WillByDefault([r](const std::string& wd, const std::string& s) {
          return r->GetFolderNameFromLocalModuleSourceInsideRootDir(wd, s);
        });
    ON_CALL(*this, GetHomeDir).WillByDefault([r] { return r->GetHomeDir(); });
    ON_CALL(*this, IsLocalModuleSourceInsideCurrentWorkingDir).WillByDefault([r](const std::string& p) {
      return r->IsLocalModuleSourceInsideCurrentWorkingDir(p);
    });
    ON_CALL(*this, ReadFile).WillByDefault([r](const std::string& p) { return r->ReadFile(p); });
    ON_CALL(*this, ScanForDirectoriesContainingFilesWithExtensions)
        .WillByDefault(
            [r](const std::string& root, const std::vector<std::string>& skip, const std::vector<std::string>& exts) {
              return r->ScanForDirectoriesContainingFilesWithExtensions(root, skip, exts);
            });
    ON_CALL(*this, WriteFile).WillByDefault([r](const OutputPath& p, std::string_view d) {
      return r->WriteFile(p, d);
    });
    ON_CALL(*this, WritePrivateFile).WillByDefault([r](const OutputPath& p, std::string_view d) {
      return r->WritePrivateFile(p, d);
    });
    // This default does not go through `r`: it calls base::files::WriteDirsWhole directly with
    // kDirMode, so the logger given to DelegateToReal is not handed to it.
    ON_CALL(*this, StageDirectoriesWhole).WillByDefault([](const std::vector<std::string>& p, const FillStaged& f) {
      return base::files::WriteDirsWhole(p, f, kDirMode);
    });
  }

 private:
  // Null until DelegateToReal runs. It owns the object that the default actions reach by plain
  // pointer, so it must not be reset while they can still be called.
  std::shared_ptr<fileUtil> real_;
};

// Every operation must be scripted by the test (a nice or strict mock is the
// test's choice); NewZncClient has no sensible default.
class MockZarnithOperations : public ZarnithOperations {
 public:
  // The driver listing and the direct-run listing are separate mock methods. Scripting one leaves
  // the other at its default, so code that may use either needs both scripted; the same holds for
  // the two validations below.
  MOCK_METHOD(base::Result<std::vector<std::string>>, GetWorkspaces, (const std::string& dir), (override));
  MOCK_METHOD(base::Result<std::vector<std::string>>, GetWorkspacesUsingCmdLine, (const std::string& dir), (override));
  MOCK_METHOD(base::Error, InitializeZarnith, (const std::string& dir), (override));
  MOCK_METHOD(bool, IsPreReleaseVersion, (const version::Version& v), (override));
  MOCK_METHOD(base::Result<bool>, MinVersionMet, (const version::Version& v, const std::string& minimum), (override));
  // The result holds a unique_ptr and cannot be copied, so an action that answers several calls
  // has to build a client each time. An answer with neither client nor error is not stored by
  // ZncClients::Get, and the next Get calls this method again.
  MOCK_METHOD(base::Result<std::unique_ptr<zne::Client>>, NewZncClient, (const zne::Config& cfg), (override));
  MOCK_METHOD(base::Result<std::string>, ReadZncToken, (const std::string& host), (override));
  MOCK_METHOD(base::Result<std::vector<std::string>>, ZarnithStateList,
              (const std::string& workspace, const std::string& organization), (override));
  MOCK_METHOD(base::Error, ValidateFiles, (const std::string& dir), (override));
  MOCK_METHOD(base::Error, ValidateFilesCommandLine, (const std::string& dir), (override));
  MOCK_METHOD(base::Result<version::Version>, Version, (), (override));

  // The version checks answer as the real ones (they touch nothing outside
  // the process).
  void DelegateVersionChecksToReal() {
    // Capturing `this` is enough because real_ is a member of the mock. Neither check uses the
    // file service or the logger, both of which are null in real_.
    ON_CALL(*this, IsPreReleaseVersion).WillByDefault([this](const version::Version& v) {
      return real_.IsPreReleaseVersion(v);
    });
    // With this in place 1.14.2 meets a minimum of 1.13.0 and 1.13.0-rc1 does not, with nothing
    // scripted. Version itself stays a plain mock, so the test still chooses the installed
    // version.
    ON_CALL(*this, MinVersionMet).WillByDefault([this](const version::Version& v, const std::string& m) {
      return real_.MinVersionMet(v, m);
    });
  }

 private:
  // Only the two version checks may be called on it: other operations here would run the tool,
  // read the user's credentials file or contact the service.
  zarnithOperations real_;
};

}  // namespace sys::testing
