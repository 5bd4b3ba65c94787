// One LibreOffice per user, kept warm for the exact page layout: the program varnel-layout loads
// LibreOffice once (through LibreOfficeKit) and then lays out every document it is sent, writing
// its PDF. The first layout that needs it starts it; later ones only connect. It listens on a
// UNIX socket in a folder of the user's own (mode 0700) and answers only its own user; it runs
// detached (a session of its own, no inherited descriptors), serves its clients one after the
// other, and ends itself after some idle minutes. A client that finds it dead starts a fresh
// one; one that gets no answer in time kills it and starts a fresh one.
//
// Both sides share this header: where things lie, the messages on the socket, and the client.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/support/Expected.h"

namespace word::layout_service {

// The options of LibreOffice's PDF export for a layout: bookmarks become named destinations.
// The service and a conversion by soffice both give them, so that both write the same PDF.
inline constexpr const char* kPdfExportOptions =
    "{\"ExportBookmarksToPDFDestination\":{\"type\":\"boolean\",\"value\":\"true\"}}";

// Where the service of this user keeps its things.
struct Places {
  std::filesystem::path runtime;   // socket, pid file, lock file: $XDG_RUNTIME_DIR/varnel, else
                                   // /tmp/varnel-layout-<uid>; mode 0700, the user's own
  std::filesystem::path socket;    // runtime/layout.socket
  std::filesystem::path pidFile;   // runtime/layout.pid
  std::filesystem::path lockFile;  // runtime/layout.lock: held while a client starts a service
  std::filesystem::path cache;     // the user's cache folder (support::UserCacheFolder)
  std::filesystem::path profile;   // cache/layout-profile: LibreOffice's profile for the service
  std::filesystem::path log;       // cache/layout.log: what the service did
};
// The places, with the runtime folder made (0700) when missing. A failure, with its reason, when
// the folder is not a directory of this user's alone (another user's, a link, open to others):
// the service is never shared.
support::Expected<Places> FindPlaces();
// Whether `folder` is a real directory (no link), owned by this user, closed to everyone else.
bool PrivateFolder(const std::filesystem::path& folder);

// Idle seconds after which the service ends: $VARNEL_LAYOUT_IDLE, else 10 minutes.
std::chrono::seconds IdleTime();
// How long a client waits for the answer to one layout (its turn behind other clients
// included) before it takes the service for hung: $VARNEL_LAYOUT_TIMEOUT, else 2 minutes.
std::chrono::seconds AnswerTime();

// The messages: a count of fields, then each field as its length and its bytes (lengths as
// 4-byte little-endian numbers; at most 64 KiB a message). A request is {"layout", docx, pdf};
// an answer {"ok"} or {"failed", reason}.
bool WriteMessage(int fd, const std::vector<std::string>& fields);
// Nothing when the peer closed, the message is malformed or the deadline passed first.
std::optional<std::vector<std::string>> ReadMessage(int fd,
                                                    std::chrono::steady_clock::time_point deadline);

// The user and process of the peer of a connected UNIX socket.
struct Peer {
  uid_t uid = static_cast<uid_t>(-1);
  pid_t pid = 0;
};
std::optional<Peer> PeerOf(int fd);

// The service program: $VARNEL_LAYOUT_PROGRAM when it is set (set and empty: no service, each
// layout converts with soffice), else the one beside the library or program that holds this
// code (<its folder>/varnel/varnel-layout); nothing when there is none.
std::optional<std::filesystem::path> FindProgram();
// The folder of LibreOffice's program (the one whose libraries LibreOfficeKit loads) of the
// soffice that is used; nothing when it has no LibreOfficeKit library.
std::optional<std::filesystem::path> ProgramFolderOf(const std::filesystem::path& soffice);

// Whether a process of that pid runs: some thread of it is not yet a zombie.
bool Runs(pid_t pid);
// Kills a service with its process group and waits (at most 10 s) until it is gone.
void KillService(pid_t pid);

// The pid in a service's pid file, when a process of that pid runs.
std::optional<pid_t> RunningService(const std::filesystem::path& pidFile);

// A client of the service of this user.
class Client {
 public:
  // `program`: varnel-layout; `office`: LibreOffice's program folder; `startTime`: how long a
  // fresh service may take to be ready.
  Client(std::filesystem::path program, std::filesystem::path office,
         std::chrono::seconds startTime);

  enum class Outcome {
    Done,       // the PDF is written
    Failed,     // LibreOffice could not lay the document out, or the service died or hung on it
    NoService,  // no service could be reached or started
  };
  struct Answer {
    Outcome outcome;
    std::string failure;  // why, unless Done
  };
  // Lays `docx` out and writes it as PDF (bookmarks as named destinations) to `pdf`, with the
  // running service or a fresh one.
  Answer Layout(const std::filesystem::path& docx, const std::filesystem::path& pdf);

 private:
  struct Connection;
  std::optional<Connection> Connect(const Places& places);
  support::Expected<Connection> Start(const Places& places);

  std::filesystem::path program_;
  std::filesystem::path office_;
  std::chrono::seconds startTime_;
};

}  // namespace word::layout_service
