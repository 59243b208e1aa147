// Small file helpers the archive and installer tests share.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

// The whole file, empty when it cannot be read.
std::string Slurp(const std::string& path);
// Writes the file anew (its folder must exist).
void Spit(const std::string& path, const std::string& data);
// The shared RAR fixtures ($BRAMBIX_FIXTURES/rar, else beside the source
// tree in ../shared/fixtures), empty when absent.
std::string RarFixtureDir();
// The shared archives that once made the RAR layer walk for ever, empty when absent.
std::string RarHangFixtureDir();
// Where the shared fixture folder `name` is looked for.
std::string SharedFixturePlace(const std::string& name);
// $BRAMBIX_REQUIRE_FIXTURES (the CI sets it): missing fixtures fail the tests
// that need them instead of skipping them.
bool SharedFixturesRequired();
// How often `action` renamed a file onto `name` in folder `dir` (each such
// rename is a state of the file that a crash could leave); -1 when the
// folder cannot be watched.
int RenamesOnto(const std::string& dir, const std::string& name, const std::function<void()>& action);
// Permission bits in octal, as "0755".
std::string Octal(unsigned mode);
// The permission bits of what lies at `path` (a link itself, not its target),
// as Octal gives them; "none" when nothing is there.
std::string ModeOf(const std::string& path);
// Our packer, built beside the tests.
std::string PackPkdPath();

}  // namespace testing_support

// Skips the test when the shared fixtures are not there (fails it when they
// are required); `folder` names them, `dir` gets their path.
#define NEED_SHARED_FIXTURES(dir, folder, lookup)                                                          \
    const std::string dir = lookup();                                                                      \
    if (dir.empty() && testing_support::SharedFixturesRequired())                                          \
        FAIL() << "shared fixtures required but missing: " << testing_support::SharedFixturePlace(folder); \
    if (dir.empty()) GTEST_SKIP() << "shared fixtures not present: " << testing_support::SharedFixturePlace(folder)
#define NEED_FIXTURES(dir) NEED_SHARED_FIXTURES(dir, "rar", testing_support::RarFixtureDir)
#define NEED_HANG_FIXTURES(dir) NEED_SHARED_FIXTURES(dir, "rar-hangs", testing_support::RarHangFixtureDir)
