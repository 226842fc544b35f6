// Screenshots into the data folder, numbered from ZORAX000.PNG upwards.
#include "platform/sdl/screenshot.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "platform/platform.h"
#include "platform/png.h"

namespace zorax::sdl {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 inside the game, whatever the system's narrow code page.
fs::path PathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string TextOf(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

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
  try {
    fs::path dir = folder.empty() ? fs::path(".") : PathOf(folder);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
      error = "cannot create the folder " + TextOf(dir);
      return "";
    }
    for (int n = 0; n < 1000; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "ZORAX%03d.PNG", n);
      fs::path path = dir / name;
      if (fs::exists(fs::symlink_status(path, ec))) continue;
      WritePng(TextOf(path), pixels, width, height);
      return TextOf(path);
    }
    error = "ZORAX000.PNG to ZORAX999.PNG are all taken in " + TextOf(dir);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown failure";
  }
  return "";
}

}  // namespace zorax::sdl
