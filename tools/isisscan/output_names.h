// The names of the files a scan writes, as the library makes them: numbered
// page files split the pattern at its last '.', anywhere in the text.
#ifndef ISISSCAN_OUTPUT_NAMES_H
#define ISISSCAN_OUTPUT_NAMES_H

#include <cstdint>
#include <string>

namespace isisscan {

// The --batch pattern to hand to the library: the pattern itself, or with
// extension (".tif", ".png", ...) added when its file part (after the last
// '/' or '\') has no '.', so that the library's split cannot cut inside a
// folder name ("out.d/page" gives "out.d/page.tif", numbered
// "out.d/page0001.tif").
std::string BatchPattern(const std::string &pattern, const char *extension);

// Whether a batch pattern holds a page number field as scanimage's do: %d
// or %0Nd (N up to 99), once, with %% for a '%' of the name. "" when the
// pattern is good (hasField says whether it holds one), else why not.
std::string CheckNumberField(const std::string &pattern, bool &hasField);

// The name of page pageNumber of a batch pattern: with a number field, the
// pattern with the number in it ("scan%03d.png", 7 gives "scan007.png");
// else the library's name, the number in four digits at least before the
// pattern's last '.' ("out/page.tif", 1 gives "out/page0001.tif").
std::string PageFileName(const std::string &pattern, int32_t pageNumber);

// The folder that a file is created in, as the user would name it in a
// message: "out/" for "out/page.tif", "./" for "page.tif". FolderOf(file) +
// FilePart(file) names the file.
std::string FolderOf(const std::string &file);
std::string FilePart(const std::string &file);

// A hidden name in folder (as FolderOf gives it) that only this process
// uses: "<folder>.<stem>.<process id>".
std::string HiddenName(const std::string &folder, const std::string &stem);

} // namespace isisscan

#endif
