// --submit in a build without an HTTP library (the Windows program): it
// says so and sends nothing.
#include "desktop/submit.h"

#include "machine/platform.h"

namespace zorax {

std::string ScoreServer(const std::string& given) {
  if (!given.empty()) return given;
  std::string fromEnvironment = GetEnv("ZORAX_SERVER");
  return fromEnvironment.empty() ? kDefaultScoreServer : fromEnvironment;
}

int SubmitRun(const std::string& run, const std::string&, const std::string&, std::FILE*, std::FILE* err, double) {
  std::fprintf(err, "zorax: %s: this build cannot send runs to a score server; send it from the Linux version\n",
               run.c_str());
  return 1;
}

}  // namespace zorax
