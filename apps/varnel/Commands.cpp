// The host program's commands. Each one plays the word processor's part (opening and saving
// the document) and the macros' part (calling the exports).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>

#include "Cli.h"
#include "FormLock.h"
#include "platform/support/AtomicFile.h"
#include "platform/support/FileNames.h"
#include "platform/win/Gbk.h"
#include "platform/win/XmlEncoding.h"
#include "varnel.h"
#include "varnel_host.h"

namespace host {
namespace {

int Version(const Options& options) {
  const char* answer = GetVersionID("", options.award, options.year);
  std::cout << (answer ? answer : "") << "\n";
  return kSuccess;
}

namespace fs = std::filesystem;

// Why `path` cannot be a form, in words; empty for a regular file. Never throws: a link loop,
// a folder or a device given as the form is said as what it is.
std::string WhyNotAForm(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return "does not exist";
    if (error.value() == ELOOP) return "is a loop of symbolic links";
    if (error == std::errc::permission_denied) return "cannot be reached (permission denied)";
    return "cannot be read (" + error.message() + ")";
  }
  switch (status.type()) {
    case fs::file_type::regular:
      return {};
    case fs::file_type::not_found:
      return "does not exist";
    case fs::file_type::directory:
      return "is a folder, not a form";
    case fs::file_type::fifo:
      return "is a named pipe (FIFO), not a form";
    case fs::file_type::character:
    case fs::file_type::block:
      return "is a device, not a form";
    case fs::file_type::socket:
      return "is a socket, not a form";
    default:
      return "is not a regular file";
  }
}

// The absolute form of a path given on the command line (the path itself when the working
// folder is gone).
fs::path Absolute(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute;
}

// What a command leaves in the form's file.
enum class Saves {
  Changes,            // what the calls changed, when they succeeded (protect, lock, unlock, fill)
  KeepingProtection,  // the same, the form protected again if it was (status TEXT, ...)
  JobRanToEnd,        // what the job export changed whenever it ran to its end, passed or
                      // not; the form protected again if it was (check)
  Nothing,            // the file stays as it was (export, status)
};

// The folder of base.orv in the two forms the component takes it: GBK text for the exports, as
// the macros pass it, and the folder's own name for the host interface.
//
// A folder whose name GBK text cannot carry (bytes that are no UTF-8, as a Windows archive
// unpacked here leaves them; a character GBK lacks, as a rare one of a person's name or one of
// another script) is named to the exports by a descriptor held open on it, /proc/self/fd/N,
// which the component takes back to the folder: the name is never cut to question marks.
class BaseFolder {
 public:
  explicit BaseFolder(std::string path) : path_(std::move(path)), gbk_(gbk::FromUtf8(path_)) {
    if (gbk::ToUtf8(gbk_) == path_) return;
    held_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held_ >= 0) gbk_ = "/proc/self/fd/" + std::to_string(held_);
  }
  ~BaseFolder() {
    if (held_ >= 0) ::close(held_);
  }
  BaseFolder(const BaseFolder&) = delete;
  BaseFolder& operator=(const BaseFolder&) = delete;

  const std::string& Gbk() const { return gbk_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string gbk_;
  int held_ = -1;
};

// The exports find the form as the macros do, by its window's caption, which is its file's
// name: it must begin with the title of the kind of form. A name that does not (a form renamed
// after its person) is said here, with what to do, before the form is opened.
std::string WhyNotNamedAsItsKind(const fs::path& form, const Options& options) {
  const char* prefix = VarnelHostTitlePrefix(options.award);
  const std::string title = prefix ? prefix : "";
  const std::string name = gbk::Utf8Text(form.filename().string());
  if (title.empty() || name.starts_with(title)) return {};
  const std::string stem = gbk::Utf8Text(form.stem().string());
  return "the form is found by its file name, which must begin with the title of its kind of "
         "form, \u201c" + title + "\u201d (award type " + std::to_string(options.award) +
         (options.awardGiven ? "" : ", as no other title begins the name") +
         "): rename the file, for instance to " + title + "-" + stem +
         ".docx, or give --award N for another kind of form; the form is left as it was";
}

// The word processor's part around the macros' calls: opens the form, runs `calls` with the
// folder of base.orv, and saves the form as `saves` says; the document is written only when
// the calls changed it. A command that failed midway leaves the file as it was.
int WithForm(const std::string& command, const Options& options,
             const std::function<int(const BaseFolder& base)>& calls,
             Saves saves = Saves::Changes) {
  const fs::path form = Absolute(options.positional.front());
  if (const std::string why = WhyNotAForm(form); !why.empty()) {
    std::cerr << "varnel " << command << ": " << form.string() << " " << why << "\n";
    return kDocumentError;
  }
  if (const std::string why = WhyNotNamedAsItsKind(form, options); !why.empty()) {
    std::cerr << "varnel " << command << ": " << form.string() << ": " << why << "\n";
    if (command == "open" && options.ui == "qt")
      VarnelHostShowMessage("提示", ("表格未能打开：" + gbk::PathText(form.filename()) +
                                     "\r\n文件名须以表格的标题“" +
                                     std::string(VarnelHostTitlePrefix(options.award)) +
                                     "”开头，请给文件改名。")
                                        .c_str());
    return kFailed;
  }
  // The form is this command's alone until it has been saved.
  std::optional<FormLock> lock;
  try {
    lock.emplace(form, options.waitSeconds);
  } catch (const FormBusy& e) {
    std::cerr << "varnel " << command << ": " << e.what() << "\n";
    // A person who opened the form a second time sees why nothing opens.
    if (command == "open" && options.ui == "qt")
      VarnelHostShowMessage(
          "提示",
          ("这份表格正由另一个程序使用，现在不能打开：\r\n" + std::string(e.what())).c_str());
    return kDocumentError;
  }
  if (VarnelHostOpenDocument(form.c_str()) != 0) {
    const std::string why = VarnelHostLastError();
    std::cerr << "varnel " << command << ": " << why << "\n";
    if (command == "open" && options.ui == "qt")
      VarnelHostShowMessage("提示", ("表格未能打开：\r\n" + why).c_str());
    return kDocumentError;
  }
  const bool wasProtected = VarnelHostIsProtected() == 1;
  const BaseFolder base(options.base.empty() ? form.parent_path().string()
                                             : Absolute(options.base).string());
  // The commands that read the form's data read it with the base database: a folder without
  // one is said as such, rather than as data that could not be opened.
  if (command == "fill" || command == "check" || command == "open" ||
      command == "build-data-file" || command == "unlock") {
    const fs::path database = fs::path(base.Path()) / "base.orv";
    std::error_code error;
    if (!fs::exists(database, error)) {
      std::cerr << "varnel " << command << ": there is no base database " << database.string()
                << " (the form's data are read with it): put the one that came with the form "
                   "beside it, or name its folder with --base DIR; the form is left as it was\n";
      if (command == "open" && options.ui == "qt")
        VarnelHostShowMessage("提示",
                              ("表格未能打开：缺少基础数据库 " + database.string()).c_str());
      return kFailed;  // as when the component finds no base database
    }
  }
  const int status = calls(base);
  if (status != kSuccess && status != kFailed) return status;
  const bool save = saves == Saves::JobRanToEnd ? VarnelHostLastJobRanToEnd() == 1
                                                : status == kSuccess && saves != Saves::Nothing;
  // Reading a form's cells lifts its protection (the component reads as the form's macros
  // would, and they protect the form again afterwards): a batch command does that for them.
  if (saves != Saves::Changes && saves != Saves::Nothing && wasProtected &&
      VarnelHostIsProtected() == 0 && WordProtect(options.award, 1) != 1) {
    std::cerr << "varnel " << command << ": the form could not be protected again\n";
    return kFailed;
  }
  if (!save) return status;
  // A form given back as it was read is not written (its file keeps its inode).
  struct stat before {}, after{};
  const bool known = ::stat(form.c_str(), &before) == 0;
  if (VarnelHostSaveDocument(form.c_str()) != 0) {
    std::cerr << "varnel " << command << ": " << VarnelHostLastError() << "\n";
    return kDocumentError;
  }
  const bool written =
      !known || ::stat(form.c_str(), &after) != 0 || after.st_ino != before.st_ino;
  // Nothing stops a word processor that has the form open from saving its own copy over it
  // later; the person is told while they can still close it there unsaved.
  if (const fs::path owner = support::WordProcessorOwnerFile(form); written && !owner.empty())
    std::cerr << "varnel " << command << ": warning: the form is open in a word processor ("
              << owner.filename().string()
              << " beside it): close it there without saving, or what was just saved is "
                 "written over\n";
  return status;
}

int Answer(int answer) {
  return answer == 1 ? kSuccess : kFailed;
}

int Protect(const Options& options) {
  const std::string& state = options.positional[0];
  if (state != "on" && state != "off") {
    std::cerr << "varnel protect: say on or off, not '" << state << "'\n";
    return kUsage;
  }
  Options formOptions = options;
  formOptions.positional.erase(formOptions.positional.begin());
  return WithForm("protect", formOptions, [&](const BaseFolder&) {
    return Answer(WordProtect(options.award, state == "on" ? 1 : 0));
  });
}

int Lock(const Options& options) {
  return WithForm("lock", options,
                  [&](const BaseFolder&) { return Answer(WordLock(options.award)); });
}

int Unlock(const Options& options) {
  return WithForm("unlock", options, [&](const BaseFolder& base) {
    return Answer(WordUnLock(base.Gbk().c_str(), options.award, options.year));
  });
}

// The characters of a UTF-8 text that GBK has no code for, as "U+XXXX" each; empty when GBK
// carries it whole.
std::string CodesGbkLacks(const std::string& text) {
  static std::string lacking;  // filled by the converter's callback, which takes no context
  lacking.clear();
  gbk::FromUtf8(text, [](char32_t code) {
    char name[16];
    std::snprintf(name, sizeof name, "%sU+%04X", lacking.empty() ? "" : ", ",
                  static_cast<unsigned>(code));
    lacking += name;
    return std::string("?");
  });
  return lacking;
}

int Status(const Options& options) {
  const bool sets = options.positional.size() > 1;
  return WithForm(
      "status", options,
      [&](const BaseFolder&) {
        // The status store works on the last award type an export recorded.
        GetVersionID("", options.award, options.year);
        auto stored = [] {
          const char* status = nullptr;
          GetStatus(&status);
          std::string text = gbk::ToUtf8(status ? status : "");
          if (text.ends_with("\r\x07")) text.resize(text.size() - 2);
          return text;
        };
        if (!sets) {
          std::cout << stored() << "\n";
          return kSuccess;
        }
        // SetStatus answers nothing: what it stored is read back (a form without a status
        // cell of its own stores none, and has said why).
        const std::string& text = options.positional[1];
        // The status travels as GBK text, as the macros hand it over: a character GBK has no
        // code for would be stored as '?'.
        if (const std::string lacking = CodesGbkLacks(text); !lacking.empty()) {
          std::cerr << "varnel status: the status text holds characters GBK has no code for ("
                    << lacking << "), and the form keeps its status as GBK text; the form is left "
                    << "as it was\n";
          return kFailed;
        }
        // The cell's text is one paragraph: a line break or a tab would not come back as given.
        if (text.find_first_of("\r\n\t\v\f") != std::string::npos) {
          std::cerr << "varnel status: the status text is one line, without line breaks or tabs, "
                       "as the form's status cell keeps it; the form is left as it was\n";
          return kFailed;
        }
        SetStatus(gbk::FromUtf8(text).c_str());
        if (stored() == text) return kSuccess;
        std::cerr << "varnel status: the status was not stored; the form is left as it was\n";
        return kFailed;
      },
      sets ? Saves::KeepingProtection : Saves::Nothing);
}

int BuildData(const Options& options) {
  return WithForm(
      "build-data-file", options,
      [&](const BaseFolder& base) {
        BuildDataFile(base.Gbk().c_str(), options.award, options.year);  // its answer is always 0
        return kSuccess;
      },
      Saves::KeepingProtection);
}

int Check(const Options& options) {
  const std::string layout = options.Has("--layout") ? options.Get("--layout") : "auto";
  if (const int status = VarnelHostSetPageLayout(layout.c_str()); status != 0) {
    std::cerr << "varnel check: " << VarnelHostLastError() << "\n";
    return status == 2 ? kUsage : kFailed;
  }
  // No outside word processor has to settle: the store's settle waits take no time.
  VarnelHostSetBatchWaits(1);
  return WithForm(
      "check", options,
      [&](const BaseFolder& base) {
        const auto started = std::chrono::steady_clock::now();
        const int answer = Answer(DataCheck(base.Gbk().c_str(), options.award, options.year));
        if (VarnelHostLastJobRanToEnd() != 1)
          std::cerr << "varnel check: the check did not run to its end (the form's data or "
                    << (std::filesystem::path(base.Path()) / "base.orv").string()
                    << " could not be opened, or a failure stopped it); the form is left as it "
                       "was\n";
        if (options.Has("--verbose")) {
          const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - started);
          std::cerr << "varnel check: award type " << options.award << ", "
                    << (answer == kSuccess ? "passed" : "not passed") << " in " << took.count()
                    << " ms\n";
          if (options.award == 3 || options.award == 4)
            std::cerr << "varnel check: page numbers from " << VarnelHostPageLayoutAnswer() << "\n";
        }
        return answer;
      },
      Saves::JobRanToEnd);
}

// The person chose to type a section in the word processor: the saved form is opened there,
// in $VARNEL_WORD_PROCESSOR or the desktop's program for it, and left running on its own.
// Nothing happens without a display.
void OpenInWordProcessor(const std::filesystem::path& form) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) return;
  const char* chosen = std::getenv("VARNEL_WORD_PROCESSOR");
  const std::string program = chosen && *chosen ? chosen : "xdg-open";
  std::cerr << "varnel open: opening " << form.string() << " with " << program << "\n";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();  // outlives this command
    ::execlp(program.c_str(), program.c_str(), form.c_str(), static_cast<char*>(nullptr));
    std::cerr << "varnel open: cannot run " << program << ": " << std::strerror(errno) << "\n";
    ::_exit(127);
  }
  if (child < 0) std::cerr << "varnel open: cannot run " << program << "\n";
}

// The form's macros open the data-entry window and leave it to the person; the word processor
// goes on running. Here the event loop runs until the window has closed, by then it has
// written the form, and the form is saved.
int Open(const Options& options) {
  if (options.ui != "qt") {
    std::cerr << "varnel open: the data-entry window needs a display (set DISPLAY, or run it "
                 "under xvfb-run; --ui qt with QT_QPA_PLATFORM=offscreen for no screen at all)\n";
    return kUsage;
  }
  const int status = WithForm("open", options, [&](const BaseFolder& base) {
    // The window saves the form at each save command and keeps unsaved typing in the form's
    // recovery file; the next window on the form offers it back.
    struct Keeping {
      explicit Keeping(const std::filesystem::path& form) { VarnelHostKeepForm(form.c_str()); }
      ~Keeping() { VarnelHostKeepForm(nullptr); }
    } keeping(std::filesystem::absolute(options.positional.front()));
    OpenMain(base.Gbk().c_str(), options.award, options.year);
    // The update ran first; the window goes on with base.orv as it was when it failed.
    const char* update = nullptr;
    switch (VarnelHostLastOpenUpdate(&update)) {
      case 0:
        if (update && std::string(update).starts_with("updated"))
          std::cerr << "varnel open: " << update << "\n";
        break;
      case 1:
        std::cerr << "varnel open: " << (update ? update : "update failed")
                  << "; going on with base.orv as it was\n";
        break;
      default:
        break;
    }
    if (VarnelHostWindowOpen() != 1) return kFailed;  // told why already
    if (VarnelHostRunEventLoop() < 0) {
      std::cerr << "varnel open: " << VarnelHostLastError() << "\n";
      return kFailed;
    }
    return VarnelHostWindowOpen() == 1 ? kFailed : kSuccess;
  });
  if (status == kSuccess && VarnelHostWordProcessorWanted() == 1)
    OpenInWordProcessor(std::filesystem::absolute(options.positional.front()));
  return status;
}

// Reads `fd` into `block` until its end or `most` bytes, growing the block from `first` bytes
// as it fills; answers why it cannot, or nothing.
std::string ReadAtMost(int fd, std::size_t most, std::size_t first, std::string& block) {
  block.clear();
  std::size_t got = 0;
  while (got < most) {
    if (got == block.size()) block.resize(std::min(most, std::max(first, got * 2)));
    const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot be read: " + std::string(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  block.resize(got);
  return {};
}

// Why a block read whole is none, or nothing.
std::string WhyNoBlock(const std::string& block) {
  if (block.empty()) return "is empty";
  if (block.find('\0') != std::string::npos)
    return "holds NUL bytes (UTF-16 or a binary file; save it as UTF-8 or GBK)";
  return {};
}

// Reads standard input into `block`, as "--data -" asks (varnel export A.docx | varnel fill
// B.docx --data -): up to one byte more than a fill takes, so that a larger block is refused
// without being read whole. Answers why it cannot, or nothing.
std::string ReadDataBlockFromInput(std::string& block) {
  if (::isatty(STDIN_FILENO))
    return "is the terminal: pipe a block in (varnel export FORM.docx | varnel fill ... --data -) "
           "or name a file";
  const std::size_t largest = VARNEL_HOST_LARGEST_DATA_BLOCK;
  if (std::string why = ReadAtMost(STDIN_FILENO, largest + 1, 1 << 16, block); !why.empty())
    return why;
  if (block.size() > largest)
    return "takes more than the " + std::to_string(largest >> 20) + " MiB a fill takes";
  return WhyNoBlock(block);
}

// Reads a data block given to fill into `block`; answers why it cannot, or nothing. "-" is
// standard input; otherwise only a regular file is read (a pipe or a device named could give
// without end), and only when its size is within what a fill takes: a block is never read
// whole to find it too large.
std::string ReadDataBlock(const std::string& file, std::string& block) {
  if (file == "-") return ReadDataBlockFromInput(block);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return "does not exist";
    if (errno == ELOOP) return "is a loop of symbolic links";
    return "cannot be read: " + std::string(std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "cannot be read: " + std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "is not a regular file (a pipe or a device)";
  const auto largest = static_cast<off_t>(VARNEL_HOST_LARGEST_DATA_BLOCK);
  if (st.st_size > largest)
    return "takes " + std::to_string(st.st_size) + " bytes, more than the " +
           std::to_string(largest >> 20) + " MiB a fill takes";
  if (st.st_size == 0) return "is empty";
  // One byte beyond the size seen tells a file that grew while it was read.
  const auto size = static_cast<std::size_t>(st.st_size);
  if (std::string why = ReadAtMost(fd, size + 1, size + 1, block); !why.empty()) return why;
  if (block.size() != size) return "changed while it was read";
  return WhyNoBlock(block);
}

int Fill(const Options& options) {
  if (!options.Has("--data")) {
    std::cerr << "varnel fill: say which data block to fill in with --data BLOCK.xml\n";
    return kUsage;
  }
  const std::string& given = options.Get("--data");
  const std::string blockFile = given == "-" ? "(standard input)" : given;
  std::string block;
  if (const std::string why = ReadDataBlock(given, block); !why.empty()) {
    std::cerr << "varnel fill: the data block " << blockFile << " " << why
              << "; the form is unchanged\n";
    return kFailed;
  }
  // What the form's fields do not take whole, one line each.
  struct Teller {
    const std::string& file;
    static void Tell(void* context, const char* line) {
      std::cerr << "varnel fill: " << static_cast<Teller*>(context)->file << ": " << line << "\n";
    }
  } teller{blockFile};
  return WithForm("fill", options, [&](const BaseFolder& base) {
    if (VarnelHostFillFormReporting(base.Path().c_str(), options.award, options.year, block.c_str(),
                                    options.Has("--strict") ? 1 : 0, &Teller::Tell, &teller) == 0)
      return kSuccess;
    // What speaks of the data block is about the block's file; anything else, about the form.
    const std::string why = VarnelHostLastError();
    std::cerr << "varnel fill: "
              << (why.find("the data block") != std::string::npos ? blockFile
                                                                  : options.positional.front())
              << ": " << why << "\n";
    return kFailed;
  });
}

int Export(const Options& options) {
  const std::string encoding = options.Has("--encoding") ? options.Get("--encoding") : "utf-8";
  if (encoding != "utf-8" && encoding != "gbk") {
    std::cerr << "varnel export: --encoding takes utf-8 or gbk, not '" << encoding << "'\n";
    return kUsage;
  }
  // The form is read under its lock, and printed once the lock is released: a reader that
  // takes its time (a pager) never holds up a command that saves the form.
  std::string text;
  const int status = WithForm(
      "export", options,
      [&](const BaseFolder&) {
        const char* block = nullptr;
        if (VarnelHostReadDataBlock(options.award, &block) != 0) {
          std::cerr << "varnel export: " << VarnelHostLastError() << "\n";
          return kFailed;
        }
        // Lines of the block are paragraphs of the cell.
        text = block ? block : "";
        return kSuccess;
      },
      Saves::Nothing);
  if (status != kSuccess) return status;
  // A form nobody has filled in yet: nothing to print, which a person at a terminal is told
  // (the output stays empty for whatever reads it).
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::cerr << "varnel export: " << options.positional[0]
              << " holds no data yet; nothing is printed\n";
    return kSuccess;
  }
  for (char& c : text)
    if (c == '\r') c = '\n';
  // The cell keeps the declaration the form writes (GB2312); what is printed declares the
  // encoding of its own bytes.
  text = encoding == "gbk" ? gbk::XmlToGbk(text) : gbk::WithDeclaredEncoding(text, "UTF-8");
  std::cout << text << (text.back() == '\n' ? "" : "\n");
  return std::cout.flush() ? kSuccess : kFailed;
}

// Many forms into one table. Nothing is written to a form; the progress line is for a person
// at a terminal, the summary for everyone.
int Collect(const Options& options) {
  if (!options.Has("--out")) {
    std::cerr << "varnel collect: say where the table goes with --out FILE.xlsx|.csv|.sqlite\n";
    return kUsage;
  }
  int jobs = 0;
  if (options.Has("--jobs")) {
    const std::string& given = options.Get("--jobs");
    if (given.empty() || given.find_first_not_of("0123456789") != std::string::npos ||
        given.size() > 3 || std::stoi(given) < 1) {
      std::cerr << "varnel collect: --jobs takes a number of readers from 1 to 999, not '" << given
                << "'\n";
      return kUsage;
    }
    jobs = std::stoi(given);
  }
  const std::string layout = options.Has("--layout") ? options.Get("--layout") : "auto";
  if (const int status = VarnelHostSetPageLayout(layout.c_str()); status != 0) {
    std::cerr << "varnel collect: " << VarnelHostLastError() << "\n";
    return status == 2 ? kUsage : kFailed;
  }
  std::vector<const char*> paths;
  for (const std::string& path : options.positional) paths.push_back(path.c_str());
  const std::string base =
      options.base.empty() ? FormsFolder().string() : Absolute(options.base).string();
  struct Progress {
    bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    static void Tell(void* context, int done, int total) {
      auto* self = static_cast<Progress*>(context);
      if (!self->terminal) return;
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - self->started).count();
      const double rate = seconds > 0 ? done / seconds : 0;
      char line[160];
      std::snprintf(line, sizeof line, "\r%d/%d forms, %.1f a second, %.0f s left   ", done, total,
                    rate, rate > 0 ? (total - done) / rate : 0.0);
      std::cerr << line << std::flush;
    }
  } progress;
  const char* summary = nullptr;
  const int status = VarnelHostCollect(
      paths.data(), static_cast<int>(paths.size()), options.Get("--out").c_str(), base.c_str(),
      jobs, options.Has("--no-check") ? 0 : 1, options.year, &Progress::Tell, &progress, &summary);
  if (progress.terminal) std::cerr << "\n";
  if (status == 2 || status == 3) {
    std::cerr << "varnel collect: " << VarnelHostLastError() << "\n";
    return status == 2 ? kUsage : kDocumentError;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.started).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", seconds);
  std::cerr << "varnel collect: " << summary << " in " << took << " s into " << options.Get("--out")
            << "\n";
  return status == 0 ? kSuccess : kFailed;
}

int Failed(const std::string& command) {
  std::cerr << "varnel " << command << ": " << VarnelHostLastError() << "\n";
  return kFailed;
}

// A value on its line of a listing: its own tabs, line breaks and backslashes are written as
// \t, \n, \r and \\, so that they can split neither its row nor its column.
std::string ListingValue(const char* value) {
  std::string out;
  for (const char* c = value; *c; ++c) {
    const char* escaped = *c == '\t'   ? "\\t"
                          : *c == '\n' ? "\\n"
                          : *c == '\r' ? "\\r"
                          : *c == '\\' ? "\\\\"
                                       : nullptr;
    if (escaped)
      out += escaped;
    else
      out += *c;
  }
  return out;
}

int BaseDb(const Options& options) {
  const std::string& action = options.positional[0];
  if (action == "build") {
    if (VarnelHostBuildBaseDatabase(options.positional[1].c_str(), options.positional[2].c_str()))
      return Failed("basedb build");
    return kSuccess;
  }
  if (action == "sql") {
    auto print = [](void*, int columns, const char* const* values) {
      for (int i = 0; i < columns; ++i) std::cout << (i ? "\t" : "") << ListingValue(values[i]);
      std::cout << "\n";
    };
    if (VarnelHostQueryBaseDatabase(options.positional[1].c_str(), options.positional[2].c_str(),
                                    print, nullptr))
      return Failed("basedb sql");
    return kSuccess;
  }
  std::cerr << "varnel basedb: unknown action '" << action << "' (use build or sql)\n";
  return kUsage;
}

// ---- new -----------------------------------------------------------------------------------

// The template of an award type: the .docx in the forms folder whose name begins with the
// award type's title prefix.
std::optional<fs::path> TemplateOf(const fs::path& folder, const std::string& prefix) {
  std::error_code error;
  if (prefix.empty() || !fs::is_directory(folder, error)) return std::nullopt;
  std::optional<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(error) && name.starts_with(prefix) && name.ends_with(".docx") &&
        (!found || name < found->filename().string()))
      found = entry.path();
  }
  return found;
}

// A form's file name that begins with the title prefix and ends in .docx, kept as close to
// the given one as possible.
fs::path ProposedName(const fs::path& target, const std::string& prefix) {
  std::string stem = target.filename().string();
  if (stem.ends_with(".docx")) stem.resize(stem.size() - 5);
  const std::string name = stem.starts_with(prefix) ? stem
                           : stem.empty()           ? prefix
                                                    : prefix + "-" + stem;
  return target.parent_path() / (name + ".docx");
}

// Copies a file atomically: the new file appears complete under its name or not at all. Without
// `replace` an existing target is left as it is, and the answer is false.
bool CopyAtomically(const fs::path& from, const fs::path& to, bool replace) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + from.string());
  try {
    support::AtomicFile file(
        to, replace ? support::AtomicFile::Mode::Replace : support::AtomicFile::Mode::CreateNew);
    file.Write(in);
    file.Commit();
    return true;
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::file_exists) return false;
    throw std::runtime_error("cannot write " + to.string() + ": " + e.what());
  }
}

int NewForm(const Options& options) {
  const fs::path target = fs::absolute(options.positional.front());
  const std::string prefix = VarnelHostTitlePrefix(options.award);
  const fs::path folder = FormsFolder();
  const std::optional<fs::path> form = TemplateOf(folder, prefix);
  if (!form) {
    std::cerr << "varnel new: there is no form template for award type " << options.award << " in "
              << folder.string() << " (the forms are those of award types 3, 4 and 9)\n";
    return kDocumentError;
  }
  const std::string name = gbk::Utf8Text(target.filename().string());
  if (!name.starts_with(prefix) || !name.ends_with(".docx")) {
    std::cerr << "varnel new: the form's file name must begin with \"" << prefix
              << "\" and end in .docx: the component finds the form of award type " << options.award
              << " by the start of its window caption, which is the file name.\n"
              << "  Try: varnel new \"" << ProposedName(target, prefix).string() << "\"\n";
    return kUsage;
  }
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error)) && !options.Has("--force")) {
    std::cerr << "varnel new: " << target.string()
              << " already exists; it is left as it is (give --force to replace it)\n";
    return kDocumentError;
  }
  const fs::path base = folder / "base.orv";
  if (!fs::is_regular_file(base, error)) {
    std::cerr << "varnel new: the base database " << base.string()
              << " is missing; build it (target varnel_base_orv) or point VARNEL_FORMS_DIR at "
                 "a folder that holds it\n";
    return kDocumentError;
  }
  if (!fs::is_directory(target.parent_path(), error)) {
    std::cerr << "varnel new: the folder " << target.parent_path().string() << " does not exist\n";
    return kDocumentError;
  }
  // A form replaced with --force may be one another command is saving, or a window has open:
  // it is waited for as every command waits for it.
  std::optional<FormLock> lock;
  if (options.Has("--force") && fs::exists(target, error)) {
    try {
      lock.emplace(target, options.waitSeconds);
    } catch (const FormBusy& e) {
      std::cerr << "varnel new: " << e.what() << "\n";
      return kDocumentError;
    }
  }
  try {
    // A base.orv already there is kept, also one another command put there a moment ago.
    if (const fs::path beside = target.parent_path() / "base.orv"; !fs::exists(beside, error))
      CopyAtomically(base, beside, false);
    if (!CopyAtomically(*form, target, options.Has("--force"))) {
      std::cerr << "varnel new: " << target.string()
                << " already exists; it is left as it is (give --force to replace it)\n";
      return kDocumentError;
    }
  } catch (const std::exception& e) {
    std::cerr << "varnel new: " << e.what() << "\n";
    return kDocumentError;
  }
  std::cout << target.string() << "\n";
  return kSuccess;
}

int Update(const Options& options) {
  const char* summary = nullptr;
  const std::string endpoint = options.Get("--endpoint");
  const int status = VarnelHostCheckForUpdate(
      options.base.c_str(), options.Has("--endpoint") ? endpoint.c_str() : nullptr, &summary);
  if (status != 0) {
    std::cerr << "varnel update: " << VarnelHostLastError() << "\n";
    return kFailed;
  }
  std::cout << (summary ? summary : "") << "\n";
  return kSuccess;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"new",
       "new FORM.docx [--award N] [--force]",
       "make a blank form of award type N (default 9), with base.orv beside it",
       "Copies the form template of the award type (3, 4 or 9) to FORM.docx and the base\n"
       "database base.orv into the same folder, each in a single step. The templates and\n"
       "base.orv are taken from $VARNEL_FORMS_DIR, else from the forms that come with the\n"
       "program: share/varnel/forms beside an installed varnel (PREFIX/bin/varnel finds\n"
       "PREFIX/share/varnel/forms), the build's forms folder for the build's own program.\n"
       "\n"
       "FORM.docx must begin with the title of the award type's form (for award type 9\n"
       "\"Tesmar计划评审专家推荐表\", 3 \"Kelvaro技术发明奖\", 4 \"Kelvaro科技进步奖\") and end\n"
       "in .docx: the component finds the form by the start of its file name. Another name is\n"
       "refused, with a name that would do.\n"
       "\n"
       "  --force   replace FORM.docx when it exists (without it, an existing file is refused\n"
       "            and left as it is)\n"
       "\n"
       "A base.orv already in the folder is kept (it may be newer, from 'varnel update').\n"
       "Prints the form's path. Exit status 0 when the form was made, 2 for a refused name,\n"
       "3 when the form could not be made (no template, no base.orv, an existing file).",
       1,
       1,
       {{"--force", "", {}}},
       NewForm},
      {"collect",
       "collect PATH... --out FILE [--jobs N] [--no-check] [--layout KIND]",
       "many forms into one table (.xlsx, .csv or .sqlite)",
       "Reads every form under the PATHs (forms, and folders searched through; award types 3, 4\n"
       "and 9, recognised by the title on the form's cover) and writes one table of them:\n"
       "  - a row per form: the file (relative to the folder given, after that folder when\n"
       "    several are given), its SHA-256, the award type, the person's main fields, the\n"
       "    completeness verdict and the page verdict with their messages, what reading its\n"
       "    data block lost, the forms it shares an identity number or a person's GUID with,\n"
       "    and why it could not be read when it could not;\n"
       "  - the rows of its data tables (the person, positions, achievements), keyed by file.\n"
       "FILE.xlsx is a workbook with a sheet for each (forms, T_ZJ_SPECIALIST, T_RZ_ADMINEXP,\n"
       "T_CJ_ACHIEVEMENT); FILE.sqlite a database with a table for each; FILE.csv holds the\n"
       "forms, and FILE.T_RZ_ADMINEXP.csv and the others lie beside it (UTF-8 with a byte-order\n"
       "mark, so that spreadsheet programs read the Chinese).\n"
       "\n"
       "No form is written or locked: each is read once and worked on as a private copy, so a\n"
       "form being saved is read whole before or whole after. A form that cannot be read is a\n"
       "row with its error; the exit status is 1 when there is any, 0 when every form was read\n"
       "(whether the forms passed their checks or not), 3 when no table could be written. A\n"
       "form's own base.orv serves to read it, else the one of --base DIR (default: the one\n"
       "that comes with the program). On a terminal a line shows the progress.\n"
       "\n"
       "  --out FILE      the table: .xlsx, .csv or .sqlite (replaced when it exists)\n"
       "  --jobs N        forms read at once (default: one per processor)\n"
       "  --no-check      leave out the completeness and page checks\n"
       "  --layout KIND   where page numbers come from, as for check (default auto)",
       1,
       std::numeric_limits<std::size_t>::max(),
       {{"--out", "FILE", {}},
        {"--jobs", "N", {}},
        {"--no-check", "", {}},
        {"--layout", "KIND", {"auto", "libreoffice", "estimate"}}},
       Collect},
      {"version",
       "version",
       "print the component's version (GetVersionID)",
       "Calls GetVersionID and prints its answer.",
       0,
       0,
       {},
       Version},
      {"basedb",
       "basedb build SRC_DIR OUT.orv | basedb sql FILE.orv SQL",
       "build a base database, or run a statement on one",
       "build: builds a base database from its sources. SRC_DIR holds schema.sql (run first),\n"
       "  one TABLE.csv per table (first line: column names; an empty field is null) and any\n"
       "  further *.sql, run in name order. The result is keyed with the base-database password\n"
       "  and stored behind its prefix; OUT.orv is replaced only when the build succeeded.\n"
       "sql: runs one statement on a built base database and prints one row a line, columns\n"
       "  separated by tabs (tabs, line breaks and backslashes inside a value are written as\n"
       "  \\t, \\n, \\r and \\\\). The prefix is lifted for the query and put back\n"
       "  afterwards; a file that is not a base database is reported and left unchanged.",
       3,
       3,
       {},
       BaseDb},
      {"protect",
       "protect on|off FORM.docx",
       "switch the form's protection (WordProtect)",
       "Puts the form's protection for form filling on, or lifts it, with the form's password.\n"
       "A form already protected in any way is left as it is by 'on'.",
       2,
       2,
       {},
       Protect},
      {"lock",
       "lock FORM.docx",
       "lock the form (WordLock)",
       "Writes the lock marker into the form and locks its free-text sections (which ones\n"
       "depends on --award). The form is left unprotected, as the macros leave it. The expert\n"
       "form (award type 9) is refused: its lock cells are printed fields.",
       1,
       1,
       {},
       Lock},
      {"unlock",
       "unlock FORM.docx",
       "unlock the form (WordUnLock)",
       "Checks the lock marker and unlocks the free-text sections. Exit status 1 when the form\n"
       "was not locked (nothing is changed then but the protection, which is lifted). The\n"
       "expert form (award type 9) is refused: its lock cells are printed fields.",
       1,
       1,
       {},
       Unlock},
      {"status",
       "status FORM.docx [TEXT]",
       "read or set the form's status text",
       "Without TEXT prints the status text kept in the form (GetStatus); with TEXT stores it\n"
       "(SetStatus), for the nomination forms (award types 1 to 5): on the others the status\n"
       "cell is a printed field or not settled, and the form is refused.",
       1,
       2,
       {},
       Status},
      {"build-data-file",
       "build-data-file FORM.docx",
       "open and close the form's data (BuildDataFile); the form is not changed",
       "Opens the form's data, gives it a person record in memory where it has none, and\n"
       "closes the data without saving, as BuildDataFile does: nothing is stored in the form.\n"
       "The export always answers 0; the command exits 0 unless the form could not be opened.",
       1,
       1,
       {},
       BuildData},
      {"open",
       "open FORM.docx [--award N] [--year YYYY] [--base DIR]",
       "fill the form in the data-entry window (OpenMain)",
       "Brings the code database up to date, then opens the data-entry window beside the form:\n"
       "the sections of the form in a tree on the left, the chosen section's records and\n"
       "fields on the right. '编辑' starts editing a section, '保存' checks it against its\n"
       "rules and writes it into the printed form, '退出' closes the window. Closing writes\n"
       "every section still pending, stores the data block in the form and protects it again;\n"
       "then the form is saved. A section still being edited keeps the window open.\n"
       "\n"
       "Needs a display (or --ui qt with QT_QPA_PLATFORM=offscreen). Exit status 0 when the\n"
       "window closed and the form was saved, 1 when the window did not open (the regional\n"
       "date format was just set: run it again), 3 when the form could not be opened or saved.",
       1,
       1,
       {},
       Open},
      {"check",
       "check FORM.docx [--layout KIND] [--verbose]",
       "check the form for completeness (DataCheck)",
       "Loads the form's data and checks that every required section is filled and no section\n"
       "holds more rows than it may (and, for award types 3 and 4, the page limits of the\n"
       "printed parts). The report goes to standard output in console mode, or into the report\n"
       "window. Exit status 0 when the form passed, 1 when it did not.\n"
       "\n"
       "What it writes: as DataCheck does, the check ends by writing the data block back into\n"
       "the form, passed or not. The block is rewritten from the tables the check loaded:\n"
       "MB_VERSION becomes the version of the award type's template, values lose leading and\n"
       "trailing white space, attributes the tables do not know are dropped, and column 5 of\n"
       "the block's row is emptied. The form is saved when that changed it. When the form's\n"
       "data or base.orv could not be opened, or a failure stopped the check, the file is\n"
       "left as it was. A protected form stays protected.\n"
       "\n"
       "  --layout KIND   where page numbers come from: libreoffice (LibreOffice lays the form\n"
       "                  out: exact; the first such check starts the user's layout service,\n"
       "                  a few seconds, later ones take a fraction of a second), estimate\n"
       "                  (built in: page geometry, document grid, styles, font sizes,\n"
       "                  breaks), auto (default: the estimate where every page break that\n"
       "                  decides a part lies more than 1.5 lines from its text, else\n"
       "                  LibreOffice, so the verdicts are LibreOffice's; the estimate alone\n"
       "                  when LibreOffice is not installed)\n"
       "  --verbose       say on standard error how long the check took and which layout gave\n"
       "                  the page numbers",
       1,
       1,
       {{"--layout", "KIND", {"auto", "libreoffice", "estimate"}}, {"--verbose", "", {}}},
       Check},
      {"fill",
       "fill FORM.docx --data BLOCK.xml [--strict]",
       "fill a form from a data block",
       "Replaces the form's data with the data block in BLOCK.xml (the XML the form stores, as\n"
       "'varnel export' prints it from another form) and does what a save in the window does,\n"
       "in this order:\n"
       "  - the person record is made when the block has none; a person without ZJ_GUID is\n"
       "    given a new one, and positions and achievements without ZJ_GUID the person's;\n"
       "  - the positions' RZ_NO and the achievements' CJ_NO are numbered 1, 2, 3 ... in the\n"
       "    order of their rows in the block, whatever numbers the block gave them;\n"
       "  - RZ_GUID and CJ_GUID stay as the block gives them (empty when it gives none);\n"
       "  - every printed section of the expert form is written (the cover and personal data,\n"
       "    the positions, the research experience and the academic results);\n"
       "  - the block is stored in the form, rewritten from the tables as the window stores it.\n"
       "The regional date formats are set as the window sets them. The two 300 ms waits that\n"
       "let a word processor settle take no time: nothing outside has to settle in a batch. The\n"
       "field rules the window checks as a person types are not applied.\n"
       "\n"
       "BLOCK.xml is read as UTF-8 when it begins with a UTF-8 byte-order mark, or when its\n"
       "bytes are valid UTF-8 holding Chinese, whatever its XML declaration says (a block saved\n"
       "in a UTF-8 editor keeps the form's own GB2312 declaration); a line on standard error\n"
       "says so. Otherwise the declaration decides: UTF-8, or GBK (GB2312 is read as GBK); a\n"
       "block with neither is GBK. Bytes that are not of that encoding are refused.\n"
       "\n"
       "What the form's fields do not take whole is said on standard error, one line each: a\n"
       "value longer than its field is cut to the field's size (in GBK bytes), a value its field\n"
       "cannot take (a date that is no date, a number that is none) is dropped, and so are a\n"
       "value under a name its table has no field of (a misspelt name), the rows of a table\n"
       "the form's data have not, and every person row after the first (a form has one\n"
       "person). With --strict such a block is\n"
       "refused instead (the lines are printed all the same). A block that cannot be read or\n"
       "does not parse, one that holds none of the tables T_ZJ_SPECIALIST, T_RZ_ADMINEXP and\n"
       "T_CJ_ACHIEVEMENT, one larger than 32 MiB or of more than 20,000 positions and\n"
       "achievements together, a block refused under --strict, a BLOCK.xml that is empty,\n"
       "cannot be read or is no regular file (- aside), and a failing write change nothing in\n"
       "the file and exit with status 1.\n"
       "\n"
       "  --data BLOCK.xml   the data block to fill in; - reads it from standard input\n"
       "                     (varnel export A.docx | varnel fill B.docx --data -)\n"
       "  --strict           refuse a block that would lose a value or a row",
       1,
       1,
       {{"--data", "BLOCK.xml", {}}, {"--strict", "", {}}},
       Fill},
      {"export",
       "export FORM.docx [--encoding utf-8|gbk]",
       "print the form's data block",
       "Prints the XML data block as it is stored in the form's data cell, its declaration\n"
       "naming the encoding of the bytes printed (the form itself keeps the declaration\n"
       "GB2312). The form is not changed. Give --award 1 for forms of award type 1, whose block\n"
       "sits in section 2.\n"
       "\n"
       "  --encoding utf-8|gbk   the encoding of the output: utf-8 (default) under a UTF-8\n"
       "                         declaration, or GBK bytes under a GBK declaration (a\n"
       "                         character GBK has no code for is written as a character\n"
       "                         reference, &#x...;)",
       1,
       1,
       {{"--encoding", "utf-8|gbk", {"utf-8", "gbk"}}},
       Export},
      {"update",
       "update [--base DIR] [--endpoint URL]",
       "bring base.orv up to date from the update server (the check OpenMain runs first)",
       "Asks the update server for the current version of the code database base.orv, compares\n"
       "it with the installed version (registry value editAbout under\n"
       "HKEY_USERS\\.DEFAULT\\Software, \"1.0\" when absent) and, when they differ, downloads\n"
       "the zip file the server names into a private folder, checks that its base.orv is a\n"
       "whole base database (every table and column the component reads, the integrity check)\n"
       "and puts it in place of the installed one in a single step; only then is the new\n"
       "version recorded. On any failure base.orv and the registry stay as they were. A second\n"
       "update of the same folder waits for the first, then finds nothing to do. The version\n"
       "request gives up after 15 s, the download after 5 minutes (or 60 s without data); a\n"
       "download over 64 MiB is refused.\n"
       "\n"
       "  --base DIR       folder of the installed base.orv (default the current folder)\n"
       "  --endpoint URL   the update endpoint's full address, for example\n"
       "                   http://update.example.org/update/kvtset/zjcode.jsp; default: the\n"
       "                   host configured as value updateHost under\n"
       "                   HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr\n"
       "\n"
       "Prints what happened: no update (the versions agree), or the versions it updated from\n"
       "and to. Exit status 0 for both; 1 when the check failed (no server configured, no\n"
       "answer, a failed download, an archive without a valid base.orv), with the reason on\n"
       "standard error.",
       0,
       0,
       {{"--endpoint", "URL", {}}},
       Update},
  };
  return commands;
}

}  // namespace host
