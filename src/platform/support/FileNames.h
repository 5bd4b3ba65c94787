// Names made from a file's name for files of the component's own: temporaries, recovery
// files, copies. A person's file may already be named up to the length its file system allows
// (255 bytes on most, fewer on some: 143 on an encrypted home), and a name made from it must
// still be one the file system takes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// The longest file name, in bytes, that the file system holding `folder` (or, while it is not
// made yet, its nearest folder that is) allows: 255 where it does not say.
std::size_t FileNameLimit(const std::filesystem::path& folder);

// `start` + `end`, with `start` cut short at the start of a UTF-8 character where the whole
// would pass `limit` bytes. `end` (an extension, a marker) is always kept whole; the cut name
// is no longer unique on its own, so `end` should make it so where that matters.
std::string FitFileName(std::string_view start, std::string_view end, std::size_t limit);

// The file a word processor keeps beside a document while it has it open: LibreOffice's
// ".~lock." + name + "#", Word's and WPS's "~$" + the name without its first two characters.
// Empty when there is none. (A word processor that saves the document later writes over what
// anyone else wrote into it meanwhile.)
std::filesystem::path WordProcessorOwnerFile(const std::filesystem::path& document);

}  // namespace support
