// What an installation holds, relative to its prefix: the program, the library with its
// headers and pkg-config file, the layout service beside it, the forms, the manual, the
// completion and the README.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> InstalledFiles() {
  const std::string lib = VARNEL_INSTALL_LIBDIR;
  return {"bin/varnel",
          lib + "/libvarnel.so",
          lib + "/pkgconfig/varnel.pc",
          lib + "/varnel/varnel-layout",
          "include/varnel.h",
          "include/varnel_host.h",
          "share/varnel/forms/base.orv",
          "share/varnel/forms/Tesmar计划评审专家推荐表.docx",
          "share/varnel/forms/Kelvaro技术发明奖推荐书.docx",
          "share/varnel/forms/Kelvaro科技进步奖推荐书.docx",
          "share/man/man1/varnel.1",
          "share/bash-completion/completions/varnel",
          "share/doc/varnel/README.md",
          "share/doc/varnel/docs/form-expert.png",
          "share/doc/varnel/docs/example-expert.xml"};
}
