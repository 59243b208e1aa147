// Small file helpers the archive and installer tests share.
#pragma once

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
// Our packer, built beside the tests.
std::string PackPkdPath();

}  // namespace testing_support

// Skips the test when the shared RAR fixtures are not there.
#define NEED_FIXTURES(dir)                                  \
    const std::string dir = testing_support::RarFixtureDir(); \
    if (dir.empty()) GTEST_SKIP() << "shared RAR fixtures are not present"
