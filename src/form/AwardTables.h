// The award-type tables and the component's fixed constants.
#pragma once

#include <string>

namespace varnel {

// Award types run from 1 to 9; anything else reads the empty text.
std::string TitlePrefix(int awardType);
std::string WindowCaption(int awardType);
std::string TemplateVersionId(int awardType);

inline constexpr const char* kProtectPassword = "vekomarsh481";
inline constexpr const char* kDataFileKey = "QeprAvul";
inline constexpr const char* kBasePassword = "mk.r.t";
inline constexpr const char* kUpdatePath = "/update/kvtset/zjcode.jsp";
inline constexpr int kUpdateReadTimeoutMs = 5000;
inline constexpr const char* kVersionAnswer = "38";

}  // namespace varnel
