// A document's protection: the settings part that holds it, lifting it with the password,
// putting it back, and which sections are protected for forms.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/support/Text.h"
#include "platform/word/Package.h"
#include "platform/word/PasswordHash.h"
#include "platform/word/Word.h"
#include "platform/word/WordParts.h"

namespace word {

using namespace detail;

namespace {

// Maps the cryptAlgorithmSid number of the transitional protection attributes to the OpenSSL
// digest name that SaltedHash takes; 14 gives "SHA512", the form Protect writes. Any sid not
// listed gives the empty string, which Unprotect turns into a bad-password error.
std::string DigestName(int sid) {
  switch (sid) {
    case 1:
      return "MD2";
    case 2:
      return "MD4";
    case 3:
      return "MD5";
    case 4:
      return "SHA1";
    case 7:
      return "RIPEMD160";
    case 12:
      return "SHA256";
    case 13:
      return "SHA384";
    case 14:
      return "SHA512";
    default:
      return "";
  }
}

// The rounds of a stored password hash. The file format allows at most ten million; a
// document asking for more (a hang of minutes, or a count cut down to 32 bits) cannot hold the
// form's password.
unsigned SpinCount(const std::string& text) {
  // The check runs on the 64-bit value before it is narrowed, so a count such as 5000000000 is
  // refused rather than wrapped to a smaller 32-bit count. Text that is not a number parses as 0,
  // which means zero rounds.
  constexpr unsigned long long kMaxSpinCount = 10000000;
  const unsigned long long count = std::strtoull(text.c_str(), nullptr, 10);
  if (count > kMaxSpinCount) throw AutomationError(kBadPassword);
  return static_cast<unsigned>(count);
}

// The ISO attributes spell digests with a hyphen; dropping it turns "SHA-512" into "SHA512", the
// spelling the OpenSSL digest names use.
std::string DigestNameOf(std::string isoName) {
  isoName.erase(std::remove(isoName.begin(), isoName.end(), '-'), isoName.end());
  return isoName;
}

}  // namespace

// Begins hashing the application's expected password against the stored salt, so that a later
// Unprotect's SaltedHash finds the result ready or waits for it. A missing password, missing
// settings, unparsable XML or an absent hash attribute ends it quietly, and nothing is thrown.
void Document::StartExpectedHash() {
  const std::string& password = application_->expectedPassword_;
  if (password.empty() || settingsPart_.empty() || !package_->Has(settingsPart_)) return;
  // A look at the settings part of its own: the document's prefix of the main namespace is
  // not known before the main part is read, so elements are matched by local name here.
  const std::string bytes = package_->Read(settingsPart_);
  pugi::xml_document settings;
  if (!settings.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto)) return;
  // Drops any namespace prefix, so "w:hash" and "hash" both match "hash", whatever prefix the
  // document uses.
  auto local = [](const char* name) {
    const char* colon = std::strchr(name, ':');
    return std::string(colon ? colon + 1 : name);
  };
  pugi::xml_node protection;
  // The loop keeps going to the end, so if several documentProtection elements are present, the
  // last one is used.
  for (pugi::xml_node child : settings.document_element().children())
    if (local(child.name()) == "documentProtection") protection = child;
  if (!protection) return;
  std::string hash, salt, spin, sid;
  for (pugi::xml_attribute attribute : protection.attributes()) {
    const std::string name = local(attribute.name());
    if (name == "hash") hash = attribute.value();
    if (name == "salt") salt = attribute.value();
    if (name == "cryptSpinCount") spin = attribute.value();
    if (name == "cryptAlgorithmSid") sid = attribute.value();
  }
  if (hash.empty()) return;
  try {
    const std::string input = password::LegacyKeyInput(password);
    const std::string saltBytes = password::Base64Decode(salt);
    // An empty or non-numeric count parses as 0 rounds, and an unknown sid gives an empty digest
    // name; neither makes StartSaltedHash start any work.
    const unsigned rounds = static_cast<unsigned>(std::strtoul(spin.c_str(), nullptr, 10));
    const std::string digest = DigestName(std::atoi(sid.c_str()));
    // A form lifted before keeps its salt: its hash is remembered, and nothing is worked out.
    if (password::RecallHash(input, saltBytes, rounds, digest, password::Base64Decode(hash)))
      return;
    // Move-assigning the PendingHash first waits for any hash already being worked out, so at most
    // one such thread belongs to the document at a time.
    expectedHash_ = password::StartSaltedHash(input, saltBytes, rounds, digest);
  } catch (const varnel::Error&) {  // a damaged protection: Unprotect says so when asked
  }
}

// ---- protection ----------------------------------------------------------------------------

pugi::xml_node Document::Settings() {
  // The part is parsed only on the first call; later calls return the same tree, edits included,
  // until the document writes it out.
  if (!settingsLoaded_) {
    if (!settingsPart_.empty() && package_->Has(settingsPart_)) {
      const std::string bytes = package_->Read(settingsPart_);
      const auto parsed =
          settings_.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto);
      if (!parsed)
        throw AutomationError(settingsPart_ + " is not well-formed XML (" + parsed.description() +
                              ")");
    } else {
      // A package without settings gets a settings part, its relationship and content type.
      settingsPart_ = JoinPart(mainPart_, "settings.xml");
      // Builds a new settings part with an XML declaration and a root element in the main
      // namespace.
      auto declaration = settings_.append_child(pugi::node_declaration);
      declaration.append_attribute("version") = "1.0";
      declaration.append_attribute("encoding") = "UTF-8";
      declaration.append_attribute("standalone") = "yes";
      auto root = settings_.append_child(W("settings").c_str());
      // w_ holds the prefix with its colon, for example "w:", which declares xmlns:w here; an
      // empty prefix declares the default namespace instead.
      root.append_attribute(
          w_.empty() ? "xmlns" : ("xmlns:" + w_.substr(0, w_.size() - 1)).c_str()) = kMainNs;

      // A rels part that is missing or unreadable is replaced by a fresh Relationships root, which
      // then holds only the new settings relationship.
      const std::string relsPart = RelsPartOf(mainPart_);
      pugi::xml_document rels;
      const std::string relsBytes = ReadPart(relsPart);
      if (relsBytes.empty() || !rels.load_buffer(relsBytes.data(), relsBytes.size(), kParseFlags)) {
        rels.reset();
        rels.append_child("Relationships").append_attribute("xmlns") = kRelNs;
      }
      std::set<std::string> ids;
      for (auto rel : rels.document_element().children())
        ids.insert(rel.attribute("Id").as_string());
      // Takes the lowest free rId number: with rId1, rId2 and rId4 taken, the new relationship
      // gets rId3.
      int n = 1;
      while (ids.count("rId" + std::to_string(n))) ++n;
      auto rel = rels.document_element().append_child("Relationship");
      rel.append_attribute("Id") = ("rId" + std::to_string(n)).c_str();
      rel.append_attribute("Type") = kSettingsType;
      rel.append_attribute("Target") = "settings.xml";
      package_->Write(relsPart, Serialized(rels));

      pugi::xml_document types;
      const std::string typesBytes = ReadPart("[Content_Types].xml");
      // The Override is added only when [Content_Types].xml parses; otherwise the new part is
      // written without a content-type entry.
      if (types.load_buffer(typesBytes.data(), typesBytes.size(), kParseFlags)) {
        auto over = types.document_element().append_child("Override");
        over.append_attribute("PartName") = ("/" + settingsPart_).c_str();
        over.append_attribute("ContentType") = kSettingsContentType;
        package_->Write("[Content_Types].xml", Serialized(types));
      }
      // Both flags are set so that the new rels, content types and settings part are saved even if
      // nothing else in the document changes.
      extraPartsChanged_ = true;
      settingsChanged_ = true;
    }
    settingsLoaded_ = true;
  }
  return settings_.document_element();
}

// Only an enforced documentProtection element with one of the four known edit values counts; any
// other edit value, such as "none", reads as no protection.
int Document::ProtectionType() {
  const pugi::xml_node protection = Settings().child(W("documentProtection").c_str());
  if (!protection) return wdNoProtection;
  // Word enforces a protection whose enforcement attribute is missing.
  if (!OnOff(protection.attribute(W("enforcement").c_str()), true)) return wdNoProtection;
  const std::string edit = protection.attribute(W("edit").c_str()).as_string();
  if (edit == "forms") return wdAllowOnlyFormFields;
  if (edit == "readOnly") return wdAllowOnlyReading;
  if (edit == "comments") return wdAllowOnlyComments;
  if (edit == "trackedChanges") return wdAllowOnlyRevisions;
  return wdNoProtection;
}

void Document::Protect(int type, bool /*noReset: form fields are never reset here*/,
                       const std::string& password) {
  // A documentProtection element that is present but not enforced does not block this; it is
  // removed below and replaced.
  if (ProtectionType() != wdNoProtection) throw AutomationError(kAlreadyProtected);
  const char* edit = type == wdAllowOnlyFormFields  ? "forms"
                     : type == wdAllowOnlyReading   ? "readOnly"
                     : type == wdAllowOnlyComments  ? "comments"
                     : type == wdAllowOnlyRevisions ? "trackedChanges"
                                                    : nullptr;
  if (!edit) throw AutomationError(kOutOfRange);
  pugi::xml_node settings = Settings();
  settings.remove_child(W("documentProtection").c_str());
  // Schema order: documentProtection follows these siblings and precedes all others.
  static const std::set<std::string> before = {"writeProtection",
                                               "view",
                                               "zoom",
                                               "removePersonalInformation",
                                               "removeDateAndTime",
                                               "doNotDisplayPageBoundaries",
                                               "displayBackgroundShape",
                                               "printPostScriptOverText",
                                               "printFractionalCharacterWidth",
                                               "printFormsData",
                                               "embedTrueTypeFonts",
                                               "embedSystemFonts",
                                               "saveSubsetFonts",
                                               "saveFormsData",
                                               "mirrorMargins",
                                               "alignBordersAndEdges",
                                               "bordersDoNotSurroundHeader",
                                               "bordersDoNotSurroundFooter",
                                               "gutterAtTop",
                                               "hideSpellingErrors",
                                               "hideGrammaticalErrors",
                                               "activeWritingStyle",
                                               "proofState",
                                               "formsDesign",
                                               "attachedTemplate",
                                               "linkStyles",
                                               "stylePaneFormatFilter",
                                               "stylePaneSortMethod",
                                               "documentType",
                                               "mailMerge",
                                               "revisionView",
                                               "trackRevisions",
                                               "doNotTrackMoves",
                                               "doNotTrackFormatting"};
  // after ends up as the last sibling, in document order, whose local name must come before
  // documentProtection. Elements under another prefix are skipped, and if no such sibling is found
  // the element is prepended.
  pugi::xml_node after;
  for (pugi::xml_node child : settings.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    // rfind at position 0 is a prefix test: the name must start with the document's own prefix w_.
    if (name.rfind(w_, 0) == 0 && before.count(name.substr(w_.size()))) after = child;
  }
  pugi::xml_node protection =
      after ? settings.insert_child_after(W("documentProtection").c_str(), after)
            : settings.prepend_child(W("documentProtection").c_str());
  protection.append_attribute(W("edit").c_str()) = edit;
  protection.append_attribute(W("enforcement").c_str()) = "1";
  if (!password.empty()) {
    // As current Word writes it: SHA-512, 100000 rounds, 16 random salt bytes, over the
    // legacy key's text.
    const std::string salt = protectionPassword_ == password && protectionSalt_.size() == 16
                                 ? protectionSalt_
                                 : password::RandomBytes(16);
    protectionPassword_ = password;
    protectionSalt_ = salt;
    const std::string hash =
        password::SaltedHash(password::LegacyKeyInput(password), salt, 100000, "SHA512");
    // Only the application's expected password goes into the store kept between processes, since
    // the header keeps that store for an input that is no secret.
    if (password == application_->expectedPassword_)
      password::RememberHash(password::LegacyKeyInput(password), salt, 100000, "SHA512", hash);
    protection.append_attribute(W("cryptProviderType").c_str()) = "rsaAES";
    protection.append_attribute(W("cryptAlgorithmClass").c_str()) = "hash";
    protection.append_attribute(W("cryptAlgorithmType").c_str()) = "typeAny";
    protection.append_attribute(W("cryptAlgorithmSid").c_str()) = "14";
    protection.append_attribute(W("cryptSpinCount").c_str()) = "100000";
    protection.append_attribute(W("hash").c_str()) = password::Base64Encode(hash).c_str();
    protection.append_attribute(W("salt").c_str()) = password::Base64Encode(salt).c_str();
  }
  settingsChanged_ = true;
}

// Without a documentProtection element, this returns without checking the password. The three
// stored forms are tried in order: transitional hash, ISO hashValue, then the legacy
// unprotectPassword hex. An element that holds none of them leaves matches true, so any password
// lifts it.
void Document::Unprotect(const std::string& password) {
  pugi::xml_node settings = Settings();
  pugi::xml_node protection = settings.child(W("documentProtection").c_str());
  if (!protection) return;
  auto text = [&](const char* local) {
    return std::string(protection.attribute(W(local).c_str()).as_string());
  };
  bool matches = true;
  try {
    if (!text("hash").empty()) {
      const std::string digest = DigestName(std::atoi(text("cryptAlgorithmSid").c_str()));
      // This AutomationError, and SpinCount's, passes through the first handler unchanged. Other
      // varnel::Error failures, such as Base64Decode rejecting the salt, fall into the second
      // handler and count as a wrong password.
      if (digest.empty()) throw AutomationError(kBadPassword);
      const unsigned spin = SpinCount(text("cryptSpinCount"));
      const std::string salt = password::Base64Decode(text("salt"));
      const std::string hash = password::Base64Decode(text("hash"));
      matches =
          password::SaltedHash(password::LegacyKeyInput(password), salt, spin, digest) == hash;
      if (matches && password == application_->expectedPassword_)
        password::RememberHash(password::LegacyKeyInput(password), salt, spin, digest, hash);
      // Records the password and salt so that a later Protect with the same password writes the
      // same salt and hash.
      if (matches && digest == "SHA512" && spin == 100000) {  // the form Protect writes
        protectionPassword_ = password;
        protectionSalt_ = salt;
      }
    } else if (!text("hashValue").empty()) {
      const std::string digest = DigestNameOf(text("algorithmName"));
      const unsigned spin = SpinCount(text("spinCount"));
      const std::string salt = password::Base64Decode(text("saltValue"));
      const std::string wanted = password::Base64Decode(text("hashValue"));
      // The ISO form hashes the password itself; Word also writes it over the legacy key.
      matches =
          password::SaltedHash(password::Utf16Le(password), salt, spin, digest) == wanted ||
          password::SaltedHash(password::LegacyKeyInput(password), salt, spin, digest) == wanted;
    } else if (!text("unprotectPassword").empty()) {
      char hex[9];
      // The key is printed as eight upper-case hex digits, for example 0x1A2B as "00001A2B", and
      // compared without regard to case.
      std::snprintf(hex, sizeof hex, "%08X", password::LegacyKey(password));
      matches = EqualsNoCase(hex, text("unprotectPassword"));
    }
  } catch (const AutomationError&) {
    throw;
  } catch (const varnel::Error&) {
    matches = false;
  }
  if (!matches) throw AutomationError(kBadPassword);
  settings.remove_child(protection);
  settingsChanged_ = true;
}

// Removes protection without any password, and only for a document opened read-only.
// settingsChanged_ is set only when an element was actually removed.
void Document::LiftProtectionForReading() {
  if (!readOnly_)
    throw varnel::Error(
        "a document opened for writing keeps its protection until its password "
        "lifts it");
  pugi::xml_node settings = Settings();
  if (settings.remove_child(W("documentProtection").c_str())) settingsChanged_ = true;
}

// A formProt element with no val attribute counts as on, since OnOff defaults to true.
bool Section::ProtectedForForms() const {
  const pugi::xml_node properties = document_->SectionProperties(index_);
  const pugi::xml_node flag = properties.child(document_->W("formProt").c_str());
  return flag && OnOff(flag.attribute(document_->W("val").c_str()), true);
}

void Section::SetProtectedForForms(bool value) {
  // Returning early when nothing changes means no section properties are created and the document
  // is not marked changed.
  if (ProtectedForForms() == value) return;
  pugi::xml_node properties = document_->SectionProperties(index_, true);
  // A null properties node from SectionProperties(index_, true) is reported as kNoMember.
  if (!properties) throw AutomationError(kNoMember);
  const std::string flagName = document_->W("formProt");
  // The flag is always removed first, so turning protection off leaves no formProt element.
  // Turning it on yields exactly one formProt without val, even where the old one held val="0".
  properties.remove_child(flagName.c_str());
  if (value) {
    // Schema order: formProt stands before these siblings.
    static const std::set<std::string> later = {
        "vAlign",    "noEndnote", "titlePg",         "textDirection", "bidi",
        "rtlGutter", "docGrid",   "printerSettings", "sectPrChange"};
    // Finds the first sibling that the schema puts after formProt and inserts the flag before it;
    // when there is none, the flag is appended at the end.
    pugi::xml_node next;
    for (pugi::xml_node child : properties.children()) {
      const std::string name = child.name();
      if (child.type() == pugi::node_element && name.size() > document_->w_.size() &&
          later.count(name.substr(document_->w_.size()))) {
        next = child;
        break;
      }
    }
    if (next)
      properties.insert_child_before(flagName.c_str(), next);
    else
      properties.append_child(flagName.c_str());
  }
  // Marks the document changed only after the section properties have actually been modified.
  document_->MarkChanged();
}

}  // namespace word
