/*
 * Gives page numbers from a LibreOffice layout and falls back to the built-in estimate. Convert
 * saves a copy of the document into a scratch folder and has the warm service or a soffice run
 * write its PDF. Two pdfinfo runs, side by side, then read the page count and the named
 * destinations. LayoutOf keeps one result per document revision, so each state is laid out once.
 * EndPage finds a range's bookmark among the destinations, and PageCount reads the count.
 * AutoPageLayout asks the estimate first and calls the LibreOffice side only when a deciding break
 * lies within its margin, keeping each distinct answer text per revision.
 */
#include "platform/word/OfficePageLayout.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <iomanip>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/word/LayoutService.h"
#include "platform/word/Word.h"

namespace word {
namespace fs = std::filesystem;

namespace {

// `status` is the exit code when the child exited, and -1 when a signal ended it or it never
// started.
struct ProgramRun {
  bool finished = false;  // false: could not start, or killed at the time limit
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs a program in a process group of its own, collecting what it prints; the group is
// killed when it outlives the time limit.
ProgramRun RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  ProgramRun run;
  // Made before fork: the child of a process with threads only calls what is safe there.
  std::vector<char*> argv;
  // The pointers borrow the strings of `arguments`, which stay alive until execv has copied them.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  // With O_CLOEXEC, a child forked at the same time by another thread (the two pdfinfo runs in
  // Convert) does not inherit this pipe. Otherwise that child could keep the write end open, and
  // this read end would never see end of file.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return run;
  }
  if (child == 0) {
    // Both parent and child set the group, so it exists before either can reach the kill(-child)
    // below, whichever runs first.
    setpgid(0, 0);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    // With standard input on /dev/null, the program reads end of file instead of the caller's
    // input.
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execv(argv[0], argv.data());
    // 127 when execv fails. The run then counts as finished with no output.
    _exit(127);
  }
  setpgid(child, child);
  // The parent drops its write end so that read returns 0 once the child and its descendants have
  // closed theirs.
  close(pipeFds[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  bool open = true;
  while (open) {
    // The wait left is recomputed on each pass, so the total never exceeds `limit`. For example,
    // with 180 s allowed and 170 s gone, the poll waits at most 10 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{pipeFds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout (0) or failure leaves `open` true, which kills the group below.
    if (ready <= 0) break;
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got > 0)
      run.output.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
      open = false;
  }
  close(pipeFds[0]);
  // The negative pid kills the whole group, including any processes the program started itself.
  if (open) kill(-child, SIGKILL);  // out of time
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with a non-zero code still counts as finished; callers judge `status` themselves.
  run.finished = !open && WIFEXITED(status);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Searches the PATH folders in order and returns the first executable match. "/usr/bin:/bin" is
// used when PATH is unset. Empty entries are skipped rather than taken as the current folder.
std::optional<fs::path> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A folder of its own for one conversion, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "varnel-layout-XXXXXX").string();
    // mkdtemp fills in the XXXXXX and makes the folder. When it fails, `path_` stays empty, and
    // Convert checks for that.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Keeps the last 300 bytes, without trailing line ends. For example, 1000 bytes of output give
// bytes 700 to 999.
std::string LastLines(const std::string& text) {
  std::string trimmed = text.size() > 300 ? text.substr(text.size() - 300) : text;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  return trimmed;
}

// The bookmark whose range ends at the marker.
std::string BookmarkName(Document& document, const Range& range) {
  // Reads the end marker's id and finds the bookmarkStart with the same id in the main part. It
  // returns that start's name, or an empty string when either is missing.
  const pugi::xml_node end = range.EndMarker();
  if (!end) return {};
  const std::string id = end.attribute(document.W("id").c_str()).as_string();
  const std::string start = document.W("bookmarkStart");
  pugi::xml_node found = document.MainXml().find_node([&](pugi::xml_node node) {
    return start == node.name() && id == node.attribute(document.W("id").c_str()).as_string();
  });
  return found ? found.attribute(document.W("name").c_str()).as_string() : std::string();
}

}  // namespace

// For example, "_Toc1" becomes "5FToc1", and each byte of a multibyte character gives its own
// pair, so "é" (C3 A9) becomes "C3A9".
std::string PdfDestinationName(const std::string& bookmark) {
  static const char* kHex = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : bookmark) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += static_cast<char>(c);
    } else {
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return name;
}

std::optional<OfficePageLayout::Programs> OfficePageLayout::Find() {
  Programs programs;
  // A set, non-empty $VARNEL_SOFFICE must be executable. PATH is not searched when it is not.
  if (const char* chosen = std::getenv("VARNEL_SOFFICE"); chosen && *chosen) {
    programs.soffice = chosen;
    if (access(chosen, X_OK) != 0) return std::nullopt;
  } else if (auto soffice = OnPath("soffice")) {
    programs.soffice = *soffice;
  } else if (auto libreoffice = OnPath("libreoffice")) {
    programs.soffice = *libreoffice;
  } else {
    return std::nullopt;
  }
  auto pdfinfo = OnPath("pdfinfo");
  if (!pdfinfo) return std::nullopt;
  programs.pdfinfo = *pdfinfo;
  return programs;
}

OfficePageLayout::OfficePageLayout(Programs programs, std::chrono::seconds timeout)
    : programs_(std::move(programs)), timeout_(timeout) {
  const auto program = layout_service::FindProgram();
  const auto office = layout_service::ProgramFolderOf(programs_.soffice);
  // Without the service program or LibreOfficeKit's folder, `service_` stays null and each Convert
  // runs soffice. `timeout_` doubles as the service's start time.
  if (program && office)
    service_ = std::make_unique<layout_service::Client>(*program, *office, timeout_);
}

OfficePageLayout::~OfficePageLayout() = default;

OfficePageLayout::Layout OfficePageLayout::Convert(Document& document) {
  Layout layout;
  // The scratch folder takes the copy, the PDF and soffice's profile, and all of them go when
  // Convert returns.
  ScratchFolder scratch;
  if (scratch.Path().empty()) {
    layout.failure = "no temporary folder for the layout";
    return layout;
  }
  const fs::path copy = scratch.Path() / "layout.docx";
  try {
    document.SaveCopyAs(copy);
  } catch (const std::exception& e) {
    layout.failure = e.what();
    return layout;
  }
  // Counts every layout attempted once the copy exists, failed ones included.
  ++conversions_;
  // soffice names its output after its input, so layout.docx becomes this layout.pdf in --outdir.
  // The service is given the same path.
  const fs::path pdf = scratch.Path() / "layout.pdf";
  // Starting at NoService makes the soffice branch run when there is no client.
  auto outcome = layout_service::Client::Outcome::NoService;
  if (service_) {
    layout_service::Client::Answer answer = service_->Layout(copy, pdf);
    outcome = answer.outcome;
    // A Failed answer ends the layout: soffice is not tried on the same document.
    if (outcome == layout_service::Client::Outcome::Failed) {
      layout.failure = std::move(answer.failure);
      return layout;
    }
    // No service can be had here (LibreOfficeKit does not start, no private folder for its
    // socket): soffice converts, now and from now on.
    if (outcome == layout_service::Client::Outcome::NoService) service_.reset();
  }
  if (outcome == layout_service::Client::Outcome::NoService) {
    // A profile of its own, so that conversions running side by side do not meet.
    const ProgramRun conversion = RunProgram(
        {programs_.soffice.string(), "--headless", "--norestore", "--nolockcheck",
         "-env:UserInstallation=file://" + (scratch.Path() / "profile").string(), "--convert-to",
         std::string("pdf:writer_pdf_Export:") + layout_service::kPdfExportOptions, "--outdir",
         scratch.Path().string(), copy.string()},
        timeout_);
    // The PDF's presence, not the exit status, decides whether soffice converted.
    if (!conversion.finished || !fs::exists(pdf)) {
      layout.failure =
          conversion.finished
              ? "LibreOffice did not convert the document: " + LastLines(conversion.output)
              : "LibreOffice did not finish within " + std::to_string(timeout_.count()) + " s";
      return layout;
    }
  }
  // The page count and the destinations, each a run of pdfinfo, side by side.
  auto countPages = [&] {
    return RunProgram({programs_.pdfinfo.string(), pdf.string()}, timeout_);
  };
  // launch::async runs the page count on its own thread while this thread lists the destinations.
  std::future<ProgramRun> counting = std::async(std::launch::async, countPages);
  const ProgramRun dests =
      RunProgram({programs_.pdfinfo.string(), "-dests", pdf.string()}, timeout_);
  const ProgramRun info = counting.get();
  static const std::regex pagesLine(R"(^Pages:\s+(\d+)\s*$)");
  // For example, a line `   3 [ XYZ 72 720 null ]  "_Toc1"` gives page 3 for "_Toc1". The greedy
  // `.*` inside the quotes runs to the last quote on the line.
  static const std::regex destinationLine(R"re(^\s*(\d+)\s+\[.*\]\s+"(.*)"\s*$)re");
  std::istringstream infoLines(info.output);
  for (std::string line; std::getline(infoLines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, pagesLine)) layout.pages = std::stoi(match[1]);
  }
  std::istringstream destLines(dests.output);
  for (std::string line; std::getline(destLines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, destinationLine))
      layout.destinations.emplace(match[2], std::stoi(match[1]));
  }
  // Only the page-count run decides failure. A failed -dests run leaves no destinations, and
  // EndPage then falls back to the estimate per bookmark.
  if (!info.finished || info.status != 0 || layout.pages <= 0) {
    layout.failure = "pdfinfo could not read the laid-out document: " + LastLines(info.output);
    return layout;
  }
  layout.ok = true;
  return layout;
}

const OfficePageLayout::Layout& OfficePageLayout::LayoutOf(Document& document) {
  // A failed layout is kept too, and it is not retried until the document's revision changes.
  if (revision_ != document.Revision()) {
    layout_ = Convert(document);
    revision_ = document.Revision();
  }
  return layout_;
}

int OfficePageLayout::EndPage(Document& document, const Range& range) {
  const Layout& layout = LayoutOf(document);
  std::string reason = layout.failure;
  if (layout.ok) {
    const std::string bookmark = BookmarkName(document, range);
    // The hex-spelled name is tried first, then the bookmark's own spelling.
    auto found = layout.destinations.find(PdfDestinationName(bookmark));
    if (found == layout.destinations.end()) found = layout.destinations.find(bookmark);
    if (!bookmark.empty() && found != layout.destinations.end()) {
      lastAnswer_ = "LibreOffice layout";
      return found->second;
    }
    reason = bookmark.empty() ? "the range is no bookmark's"
                              : "LibreOffice kept no destination for bookmark " + bookmark;
  }
  lastAnswer_ = "built-in estimate (" + reason + ")";
  // The estimate also answers when the whole layout failed, with that failure as the reason.
  return estimate_.EndPage(document, range);
}

int OfficePageLayout::PageCount(Document& document) {
  const Layout& layout = LayoutOf(document);
  if (layout.ok) {
    lastAnswer_ = "LibreOffice layout";
    return layout.pages;
  }
  lastAnswer_ = "built-in estimate (" + layout.failure + ")";
  return estimate_.PageCount(document);
}

AutoPageLayout::AutoPageLayout(std::shared_ptr<OfficePageLayout> office, double margin)
    : office_(std::move(office)), margin_(margin) {}

namespace {

std::string Lines(double lines) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << lines;
  return text.str();
}

}  // namespace

int AutoPageLayout::Answer(Document& document, const EstimatedPageLayout::Estimate& estimate,
                           int estimated, const std::function<int()>& laidOut) {
  if (revision_ != document.Revision()) {
    revision_ = document.Revision();
    answers_.clear();
  }
  std::string answer;
  int value = estimated;
  // Without measured faces, the margin is at least kAssumedMargin: a margin of 1.5 becomes 8.
  const double margin = estimate_.MeasuresFaces() ? margin_ : std::max(margin_, kAssumedMargin);
  // For example, with a margin of 1.5, a clearance of 3.2 keeps the estimate, and 0.9 asks
  // LibreOffice. An infinite clearance means no break decides the answer.
  if (estimate.clearance > margin) {
    answer = std::isinf(estimate.clearance)
                 ? "built-in estimate (no page break flowed text decides it)"
                 : "built-in estimate (the page breaks that decide it lie " +
                       Lines(estimate.clearance) + " lines or more from the text)";
  } else {
    // Only here is LibreOffice asked. Its LastAnswer may itself name the built-in estimate when
    // the layout failed.
    value = laidOut();
    answer = office_->LastAnswer() + " (a page break that decides it lies " +
             Lines(estimate.clearance) + " lines from where the estimate puts the text, within " +
             Lines(margin) + ")";
  }
  // Each distinct text is kept once, in the order it first came.
  if (std::find(answers_.begin(), answers_.end(), answer) == answers_.end())
    answers_.push_back(answer);
  return value;
}

int AutoPageLayout::EndPage(Document& document, const Range& range) {
  const auto estimate = estimate_.Between(document, nullptr, &range);
  return Answer(document, estimate, estimate.secondPage,
                [&] { return office_->EndPage(document, range); });
}

int AutoPageLayout::PageCount(Document& document) {
  const auto estimate = estimate_.Between(document, nullptr, nullptr);
  return Answer(document, estimate, estimate.secondPage - 1,
                [&] { return office_->PageCount(document); });
}

int AutoPageLayout::PagesBetween(Document& document, const Range& first, const Range* second) {
  const auto estimate = estimate_.Between(document, &first, second);
  return Answer(document, estimate, estimate.secondPage - estimate.firstPage,
                [&] { return office_->PagesBetween(document, first, second); });
}

bool AutoPageLayout::SpanExceeds(Document& document, const Range& first, const Range* second,
                                 int limit) {
  const auto estimate = estimate_.Between(document, &first, second);
  const int pages = estimate.secondPage - estimate.firstPage;
  // With limit 10 and kVerdictPages 2, spans of 9 to 12 pages go to Answer. Spans of 8 or fewer,
  // and 13 or more, are decided by the estimate alone.
  if (pages + kVerdictPages > limit && pages - kVerdictPages <= limit)
    return Answer(document, estimate, pages,
                  [&] { return office_->PagesBetween(document, first, second); }) > limit;
  // This path bypasses Answer, so it resets the answers for a new revision itself.
  if (revision_ != document.Revision()) {
    revision_ = document.Revision();
    answers_.clear();
  }
  const std::string answer = "built-in estimate (" + std::to_string(pages) +
                             (pages == 1 ? " page" : " pages") + ", far enough from the limit of " +
                             std::to_string(limit) +
                             " that no error of its line heights changes the verdict)";
  if (std::find(answers_.begin(), answers_.end(), answer) == answers_.end())
    answers_.push_back(answer);
  return pages > limit;
}

std::string AutoPageLayout::LastAnswer() const {
  if (answers_.empty()) return "no answer yet";
  std::string text;
  // Joins the answers with "; ".
  for (const std::string& answer : answers_) text += (text.empty() ? "" : "; ") + answer;
  return text;
}

}  // namespace word
