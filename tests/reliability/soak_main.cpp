// zx_soak HOURS [SEED]: random play until the three game types together have
// had HOURS of play (a third each), in a data folder of its own; prints what
// it played and the memory it used, and fails on a counter fault, a fatal
// error, or memory that grew after the first minute.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reliability/soak.h"

int main(int argc, char** argv) {
  double hours = argc > 1 ? std::atof(argv[1]) : 10;
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
  std::string folder = (std::filesystem::temp_directory_path() / "zorax-soak-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 2;
  ::setenv("ZORAX_DIR", folder.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder + "/xdg").c_str(), 1);

  zorax::soak::Options options;
  options.gameSecondsPerType = hours * 3600 / 3;
  options.seed = seed;
  zorax::soak::Report report = zorax::soak::Run(options);
  std::printf("%s", report.Text().c_str());
  std::filesystem::remove_all(folder);

  // Flat: in the second half of the run, the live heap no more than 64 KiB
  // and the resident size no more than 8 MiB above the most they were in
  // the first half (the sanitizer's quarantine of freed blocks moves the
  // resident size a little).
  bool flat = report.HeapGrowth().second - report.HeapGrowth().first <= 64 * 1024 &&
              report.RssGrowth().second - report.RssGrowth().first <= 8 * 1024 * 1024;
  bool passed = report.counterFaults == 0 && report.fatalErrors == 0 && flat;
  std::printf("%s\n", passed ? "soak passed" : "SOAK FAILED");
  return passed ? 0 : 1;
}
