// A local stream socket that waits for short messages from other processes of the machine: each
// connection brings one line, and the user id of the process that sent it (the kernel's peer
// credentials). Platform layer.
#pragma once

#include <string>

namespace platform {

struct TLocalMessage {
  std::string Text;   // what the peer wrote, up to and with its first line feed
  long PeerUid = -1;  // the sending process's user; -1 when the kernel did not tell
};

// The user id of this process.
long OwnUserId();

class TLocalListener {
 public:
  TLocalListener() = default;
  ~TLocalListener() { Close(); }
  TLocalListener(const TLocalListener&) = delete;
  TLocalListener& operator=(const TLocalListener&) = delete;

  // Listens at `path` (a socket left there by an earlier run is replaced; any other file is not).
  // 0, or the system error: ENAMETOOLONG for a path the socket address cannot hold, EEXIST for a
  // file that is no socket.
  int Listen(const std::string& path);
  // The listening descriptor, for the caller's event loop; -1 when not listening.
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Takes one waiting connection and reads its message: up to its first line feed, the end of the
  // stream, 256 bytes or `timeoutMs` without data, whichever comes first. False when no
  // connection was waiting.
  bool Accept(TLocalMessage& message, int timeoutMs = 1000);
  // Stops listening and removes the socket file.
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Connects to the listener at `path` and writes `text` (tests and tools); 0 or the system error.
int SendLocalMessage(const std::string& path, const std::string& text);

}  // namespace platform
