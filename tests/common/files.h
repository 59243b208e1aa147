// Small file helpers the archive and installer tests share.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

// The whole file, empty when it cannot be read.
std::string Slurp(const std::string& path);
// Writes the file anew (its folder must exist).
void Spit(const std::string& path, const std::string& data);
// The shared RAR fixtures beside the source tree, empty when absent.
std::string RarFixtureDir();
// The shared archives that once made the RAR layer walk for ever, empty when absent.
std::string RarHangFixtureDir();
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

// Skips the test when the shared RAR fixtures are not there.
#define NEED_FIXTURES(dir)                                    \
    const std::string dir = testing_support::RarFixtureDir(); \
    if (dir.empty()) GTEST_SKIP() << "shared RAR fixtures are not present"
