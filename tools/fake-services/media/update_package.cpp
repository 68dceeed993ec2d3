/*
 * Builds a small Debian package once and returns the finished file on later calls. The content is
 * written to a tree named after the process, packed by dpkg-deb through runProgram, then renamed
 * into place.
 */
#include "media/update_package.hpp"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "media/fixtures.hpp"

namespace fs = std::filesystem;

namespace vornex::fake {
namespace {

constexpr const char* kControl =
    "Package: vornex-update-sample\n"
    "Version: 1.1.0\n"
    "Architecture: all\n"
    "Maintainer: VORNEX <support@vornex.invalid>\n"
    "Section: video\n"
    "Priority: optional\n"
    "Description: sample update published by the fake services\n"
    " Carries one text file; only tests and the demonstration install it.\n";

void writeFile(const fs::path& path, const std::string& content) {
    // An output stream does not create missing directories.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

fs::path prepareUpdatePackage(const fs::path& folder) {
    const fs::path package = folder / "update-sample-3m.deb";
    if (fs::exists(package)) return package;
    // The process id keeps concurrent runs apart; the removal below clears what an earlier process
    // with the same id may have left.
    const std::string unique = ".update-" + std::to_string(::getpid());
    const fs::path tree = folder / unique;
    fs::remove_all(tree);
    writeFile(tree / "DEBIAN/control", kControl);
    writeFile(tree / "usr/share/doc/vornex-update-sample/README",
              "Mise à jour d’exemple des services simulés.\n");
    // About the size of a real update, so that the download has some length to it.
    std::string filler;
    // Stops at the first line that reaches 3145728 bytes, so the filler may exceed 3 MiB by less
    // than one line.
    for (int line = 0; filler.size() < 3 * 1024 * 1024; ++line)
        filler += "ligne " + std::to_string(line) + "\n";
    writeFile(tree / "usr/share/vornex-update-sample/filler.txt", filler);
    const fs::path temporary = folder / (unique + ".deb");
    // Uncompressed, so the size does not depend on the compressor's version.
    const int status = runProgram(
        {"dpkg-deb", "-Znone", "--root-owner-group", "--build", tree.string(), temporary.string()});
    fs::remove_all(tree);
    // Also catches the -1 of a program that could not start. The error code keeps a failed removal
    // from throwing in place of the message below.
    if (status != 0 || !fs::exists(temporary)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("dpkg-deb n'a pas pu produire " + package.string());
    }
    // Source and target share a folder, so the final name appears with a complete file behind it.
    fs::rename(temporary, package);
    return package;
}

}  // namespace vornex::fake
