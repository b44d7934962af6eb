// Kept apart from the programs' runner: the socket headers and the Windows stand-in's headers name one macro each.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "program_run.h"

namespace tvtest {

DisplayConnections::DisplayConnections(int number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  m_Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_Listener < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays zero from the {} initialiser, so on Linux the name lives in the abstract
  // namespace and no file is created.
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  // The length covers the leading zero and the name, with no terminator; abstract names must match
  // byte for byte.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  // On failure m_Listener is -1 and no thread starts, so the destructor has nothing to join or
  // close.
  if (bind(m_Listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(m_Listener, 16) != 0) {
    close(m_Listener);
    m_Listener = -1;
    return;
  }
  m_Watcher = std::thread([this] {
    while (!m_bDone) {
      pollfd wait{m_Listener, POLLIN, 0};
      // The 20 ms wait lets the loop see m_bDone soon after the destructor sets it.
      if (poll(&wait, 1, 20) <= 0) continue;
      const int peer = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      ++m_Count;
      // Only the count is kept; the peer is closed at once.
      close(peer);
    }
  });
}

DisplayConnections::~DisplayConnections() {
  // The thread is joined before the listener is closed, so it never polls a closed descriptor.
  m_bDone = true;
  if (m_Watcher.joinable()) m_Watcher.join();
  if (m_Listener >= 0) close(m_Listener);
}

}  // namespace tvtest
