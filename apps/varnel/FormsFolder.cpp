// Where "varnel new" finds the form templates and base.orv. The program of the build tree
// knows the build's forms folder; an installed program knows only where its forms lie relative
// to itself, so that an installation works wherever it is put and never reaches into a build.
#include <cstdlib>
#include <system_error>

#include "Cli.h"

namespace host {

std::filesystem::path FormsFolder() {
  namespace fs = std::filesystem;
  if (const char* dir = std::getenv("VARNEL_FORMS_DIR"); dir && *dir) return dir;
#if defined(VARNEL_FORMS_RELATIVE)
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return fs::path(VARNEL_FORMS_RELATIVE);
  return (self.parent_path() / VARNEL_FORMS_RELATIVE).lexically_normal();
#else
  return VARNEL_FORMS_DIR;
#endif
}

}  // namespace host
