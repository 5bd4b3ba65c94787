/*
 * Turns the program's help texts into a roff manual page and a bash completion script. The roff
 * half escapes each help line and groups lines into paragraphs, leaving indented blocks unfilled.
 * The completion half reads each command's synopsis and option specs into Offers (words, file
 * extensions, folders) and emits bash case arms that all call one generated helper, _varnel_offer.
 * Argument places are counted with options and their values skipped, both in ArgumentOffers and in
 * the generated bash loop, so the two counts must stay in step.
 */
#include "Manual.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "Cli.h"

namespace host {
namespace {

// ---- roff ------------------------------------------------------------------------------------

// A line of text as roff prints it: backslashes and hyphens as themselves (options stay
// typable), and no line taken for a request.
std::string RoffLine(const std::string& line) {
  std::string out;
  for (char c : line) {
    // A backslash starts a roff escape, so it is written as \e; a plain hyphen may print as a
    // typographic hyphen, and \- keeps an option such as --wait typable when copied.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line starting with '.' or '\'' would be read as a request; the zero-width \& in front
  // prevents that, so ".orv files" becomes "\&.orv files".
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline yields no empty element for a final newline, so "a\n\nb\n" gives "a", "", "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Help text as roff: a paragraph per block of lines between blank lines; a block with indented
// lines (option lists, enumerations) keeps the help's own layout, any other is filled.
std::string RoffText(const std::string& text) {
  std::string out;
  std::vector<std::string> block;
  // Emits the gathered block as one paragraph and empties it; .nf turns filling off for a laid-out
  // block and .fi turns it back on for whatever follows.
  auto flush = [&] {
    if (block.empty()) return;
    const bool laidOut = std::any_of(block.begin(), block.end(),
                                     [](const std::string& line) { return line.starts_with(' '); });
    out += laidOut ? ".PP\n.nf\n" : ".PP\n";
    for (const std::string& line : block) out += RoffLine(line) + "\n";
    if (laidOut) out += ".fi\n";
    block.clear();
  };
  for (const std::string& line : Lines(text)) {
    // A line that is empty or only spaces ends the block; find_first_not_of returns npos for both.
    if (line.find_first_not_of(' ') == std::string::npos)
      flush();
    else
      block.push_back(line);
  }
  // The last block is not followed by a blank line, so it is emitted here.
  flush();
  return out;
}

std::string RoffEntries(const std::vector<HelpEntry>& entries) {
  std::string out;
  for (const HelpEntry& entry : entries) {
    // .TP makes a tagged paragraph: the bold label, then the escaped help lines indented beneath
    // it, one output line per help line.
    out += ".TP\n.B " + RoffLine(entry.label) + "\n";
    for (const std::string& line : Lines(entry.help)) out += RoffLine(line) + "\n";
  }
  return out;
}

// ---- completion ----------------------------------------------------------------------------

// What may stand in a place of the command line.
struct Offer {
  std::vector<std::string> words;
  std::set<std::string> extensions;  // files ending in one of these, and folders to look into
  bool folders = false;

  // Words keep their first-seen order without duplicates, extensions are united and folders is set
  // if either side sets it; this is how the alternatives of a synopsis share a place.
  void Add(const Offer& other) {
    for (const std::string& word : other.words)
      if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    extensions.insert(other.extensions.begin(), other.extensions.end());
    folders = folders || other.folders;
  }
  bool Empty() const { return words.empty() && extensions.empty() && !folders; }
};

// What a placeholder of the help stands for: "on|off" and "build" are words, "FORM.docx" a
// file of its kind, "SRC_DIR" a folder; "TEXT", "SQL", "N" anything.
Offer OfferFor(const std::string& placeholder) {
  Offer offer;
  // Only lowercase letters and '|' make words; all_of is true for an empty placeholder, hence the
  // emptiness check.
  const bool lower = std::all_of(placeholder.begin(), placeholder.end(),
                                 [](char c) { return (c >= 'a' && c <= 'z') || c == '|'; });
  if (lower && !placeholder.empty()) {
    std::istringstream words(placeholder);
    for (std::string word; std::getline(words, word, '|');) offer.words.push_back(word);
  } else if (const auto dot = placeholder.rfind('.'); dot != std::string::npos) {
    offer.extensions.insert(placeholder.substr(dot + 1));
  } else if (placeholder.ends_with("DIR")) {
    offer.folders = true;
  }
  return offer;
}

// The command's own options are searched before the common ones, and the first match wins; nullptr
// means an unknown option, which ArgumentOffers treats as taking no value.
const OptionSpec* FindOption(const Command& command, const std::string& name) {
  for (const OptionSpec& optionSpec : command.options)
    if (optionSpec.name == name) return &optionSpec;
  for (const CommonOption& option : CommonOptions())
    for (const OptionSpec& optionSpec : option.specs)
      if (optionSpec.name == name) return &optionSpec;
  return nullptr;
}

Offer ValueOffer(const OptionSpec& optionSpec) {
  // Fixed choices take precedence over the value placeholder.
  if (optionSpec.choices.empty()) return OfferFor(optionSpec.value);
  Offer offer;
  offer.words = optionSpec.choices;
  return offer;
}

// The places of a command's arguments, options and their values aside, read from its
// synopsis ("basedb build SRC_DIR OUT.orv | basedb sql FILE.orv SQL": the alternatives' places
// joined).
std::vector<Offer> ArgumentOffers(const Command& command) {
  std::vector<Offer> places;
  // Alternatives are separated by " | "; a placeholder holds "|" without spaces ("on|off").
  std::vector<std::string> parts;
  std::string rest = command.synopsis;
  // For "basedb build SRC_DIR OUT.orv | basedb sql FILE.orv SQL" this gives two parts; merged,
  // place 0 offers build and sql, place 1 folders and orv files, place 2 orv files.
  for (std::size_t bar; (bar = rest.find(" | ")) != std::string::npos;) {
    parts.push_back(rest.substr(0, bar));
    rest.erase(0, bar + 3);
  }
  parts.push_back(rest);
  for (const std::string& part : parts) {
    std::istringstream tokens(part);
    std::string token;
    tokens >> token;  // the command's name
    std::size_t place = 0;
    while (tokens >> token) {
      // Brackets are dropped so an optional argument still takes its place.
      std::erase(token, '[');
      std::erase(token, ']');
      if (token.starts_with("-")) {
        if (const OptionSpec* optionSpec = FindOption(command, token);
            optionSpec && optionSpec->TakesValue())
          tokens >> token;
        continue;
      }
      // Places grow to the longest alternative; a shorter one leaves later places to the others.
      if (places.size() <= place) places.resize(place + 1);
      places[place++].Add(OfferFor(token));
    }
  }
  return places;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::string Quoted(const std::vector<std::string>& words) {
  return "'" + Joined(words) + "'";
}

// The bash lines that fill COMPREPLY with an offer.
std::string OfferCode(const Offer& offer) {
  std::string extensions;
  for (const std::string& extension : offer.extensions) extensions += " " + extension;
  // For an Offer with no words, folders set and extension orv this yields "_varnel_offer '' 1
  // orv".
  return "_varnel_offer " + Quoted(offer.words) + " " + (offer.folders ? "1" : "0") + extensions;
}

}  // namespace

std::string ManualPage(const std::string& version) {
  std::ostringstream out;
  // The date field of .TH is left empty, and .nh turns hyphenation off for the whole page.
  out << ".TH VARNEL 1 \"\" \"varnel " << version << "\" \"User Commands\"\n"
      << ".nh\n.SH NAME\nvarnel \\- fill in and check recommendation forms with the Varnel "
         "component\n"
      << ".SH SYNOPSIS\n.B varnel\n.I COMMAND\n[\\fIARGUMENTS\\fR] [\\fIOPTIONS\\fR]\n"
      << ".SH DESCRIPTION\n"
      << RoffText(ProgramDescription()) << ".SH COMMANDS\n";
  for (const Command& command : Commands()) {
    out << ".SS \"" << RoffLine("varnel " + command.synopsis) << "\"\n"
        << RoffText(command.summary) << RoffText(command.help);
  }
  std::vector<HelpEntry> common;
  for (const CommonOption& option : CommonOptions()) common.push_back(option.entry);
  out << ".SH COMMON OPTIONS\nEvery command takes them, before or after its arguments.\n"
      << RoffEntries(common) << ".SH ENVIRONMENT\n"
      << RoffEntries(EnvironmentVariables()) << ".SH EXIT STATUS\n"
      << RoffText(ExitStatusHelp());
  return out.str();
}

std::string BashCompletion() {
  // valued feeds the bash pattern that skips option values while counting places; seen gives each
  // option name one case arm, so where several specs share a name the first one's offer is used.
  std::set<std::string> valued;
  std::vector<std::string> commonNames;
  std::ostringstream values;
  std::set<std::string> seen;
  auto addValue = [&](const OptionSpec& optionSpec) {
    if (!optionSpec.TakesValue() || !seen.insert(optionSpec.name).second) return;
    valued.insert(optionSpec.name);
    values << "    " << optionSpec.name << ") " << OfferCode(ValueOffer(optionSpec))
           << "; return ;;\n";
  };
  // Common options are taken first, so a command option that shares a common option's name gets
  // the common option's value offer.
  for (const CommonOption& option : CommonOptions())
    for (const OptionSpec& optionSpec : option.specs) {
      commonNames.push_back(optionSpec.name);
      addValue(optionSpec);
    }
  std::vector<std::string> commandNames;
  std::ostringstream options;
  std::ostringstream arguments;
  for (const Command& command : Commands()) {
    commandNames.push_back(command.name);
    std::vector<std::string> names;
    for (const OptionSpec& optionSpec : command.options) {
      names.push_back(optionSpec.name);
      addValue(optionSpec);
    }
    // A command without options gets no arm, leaving $options empty and offering only the common
    // options.
    if (!names.empty())
      options << "    " << command.name << ") options=" << Quoted(names) << " ;;\n";
    const std::vector<Offer> places = ArgumentOffers(command);
    // Places with an empty Offer get no arm, so bash offers nothing for them.
    for (std::size_t place = 0; place < places.size(); ++place)
      if (!places[place].Empty())
        arguments << "    " << command.name << ":" << place << ") " << OfferCode(places[place])
                  << " ;;\n";
  }
  std::string valuedPattern;
  for (const std::string& name : valued) valuedPattern += (valuedPattern.empty() ? "" : "|") + name;
  // These top-level words are offered for the first word alongside the command names.
  commandNames.insert(commandNames.end(), {"--help", "--version", "help"});

  std::ostringstream out;
  // The generated function completes the first word from the command names; a word after a
  // value-taking option from that option's values; a word starting with '-' from the command's
  // options and the common ones; any other word from the "command:place" arm, with place counted
  // as ArgumentOffers counts it. _varnel_offer adds folders whenever extensions are given so the
  // user can descend into them, and sets IFS to a newline so file names with spaces stay whole.
  out << "# bash completion for varnel: its commands, their options and the values these take,\n"
         "# and what each command expects in the places of its arguments.\n"
         "\n"
         "# Offers the words of $1, folders when $2 is 1, and files ending in .EXT for each\n"
         "# further argument EXT (with the folders to find them in).\n"
         "_varnel_offer() {\n"
         "  local words=$1 folders=$2 extension\n"
         "  shift 2\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "  local IFS=$'\\n'\n"
         "  if ((folders || $# > 0)); then COMPREPLY+=($(compgen -d -- \"$cur\")); fi\n"
         "  for extension; do COMPREPLY+=($(compgen -f -X \"!*.$extension\" -- \"$cur\")); done\n"
         "}\n"
         "\n"
         "_varnel() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  COMPREPLY=()\n"
         "  if ((COMP_CWORD == 1)); then\n"
         "    _varnel_offer "
      << Quoted(commandNames)
      << " 0\n"
         "    return\n"
         "  fi\n"
         "  local command=${COMP_WORDS[1]}\n"
         "  case $prev in\n"
      << values.str() << "  esac\n"
      << "  if [[ $cur == -* ]]; then\n"
         "    local options=''\n"
         "    case $command in\n"
      << options.str() << "    esac\n"
      << "    _varnel_offer \"$options " << Joined(commonNames) << "\" 0\n"
      << "    return\n"
         "  fi\n"
         "  # The place of the word among the command's arguments, options and their values "
         "aside.\n"
         "  local i place=0\n"
         "  for ((i = 2; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      "
      << valuedPattern
      << ") ((i++)) ;;\n"
         "      -*) ;;\n"
         "      *) ((place++)) ;;\n"
         "    esac\n"
         "  done\n"
         "  case $command:$place in\n"
      << arguments.str() << "  esac\n"
      << "}\n"
         "complete -o filenames -F _varnel varnel\n";
  return out.str();
}

}  // namespace host
