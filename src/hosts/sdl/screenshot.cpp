// Screenshots into the data folder, numbered from ZORAX000.PNG upwards.
#include "hosts/sdl/screenshot.h"

#include <exception>

#include "machine/platform.h"
#include "machine/png.h"

namespace zorax::sdl {

std::string ScreenshotFolder() {
  std::string dir = GetEnv("ZORAX_DIR");
  if (dir.empty()) return HostDataFolder();
  // The folder ZORAX.CFG goes to, by the same path rules (on Windows
  // "C:\GAMES" alone would read as a file in the data folder).
  std::string file = HostPath(dir + "\\ZORAX.CFG");
  std::size_t separator = file.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  // A root folder keeps its separator: "/", "C:\".
  bool root = separator == 0 || (separator == 2 && file[1] == ':');
  return file.substr(0, root ? separator + 1 : separator);
}

std::string SaveScreenshot(const std::string& folder, const std::uint8_t* pixels, int width, int height,
                           std::string& error) {
  error.clear();
  if (pixels == nullptr || width <= 0 || height <= 0) {
    error = "no picture on show";
    return "";
  }
  if (folder.empty()) {
    error = "no folder for it: set HOME, XDG_DATA_HOME or ZORAX_DIR";
    return "";
  }
  try {
    // Each picture is a new file of its own: a name where anything stands
    // already, a link someone put there included, is passed over.
    std::string path = CreateNumberedFile(folder, "ZORAX", ".PNG", 1000, EncodePng(pixels, width, height));
    if (path.empty()) error = "ZORAX000.PNG to ZORAX999.PNG are all taken in " + folder;
    return path;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown failure";
  }
  return "";
}

}  // namespace zorax::sdl
