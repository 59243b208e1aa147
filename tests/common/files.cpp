#include "tests/common/files.h"

#include <QDir>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/common/serverprocess.h"

namespace testing_support {

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

namespace {
std::string SharedFixtureDir(const char* name) {
    const char* src = std::getenv("BRAMBIX_SOURCE");
    if (!src) return {};
    const std::string dir = std::string(src) + "/../shared/fixtures/" + name;
    return QDir(QString::fromStdString(dir)).exists() ? dir : std::string();
}
}  // namespace

std::string RarFixtureDir() { return SharedFixtureDir("rar"); }
std::string RarHangFixtureDir() { return SharedFixtureDir("rar-hangs"); }

std::string PackPkdPath() { return BinDir() + "/packpkd"; }

}  // namespace testing_support
