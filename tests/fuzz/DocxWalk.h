// What the two document targets do with a document that opened: read it as the component
// reads a form, change it as the section writer does, save it, and check that the saved file
// reads back as what was saved.
#pragma once

#include <filesystem>

namespace word {
class Document;
}

namespace fuzz {

void WalkDocument(word::Document& document, const std::filesystem::path& saveAs);

}  // namespace fuzz
