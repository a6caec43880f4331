#pragma once
// The server's listening socket and its TLS context: started once, on the host's thread,
// before the server's thread runs the accept loop.

#include <string>

#include "web/Hub.h"

namespace web {

class Listener {
 public:
  explicit Listener(Hub& hub);
  // Prepares the certificate, the TLS context and the bound socket, logs where it listens and
  // the certificate's fingerprint, and queues the first accept. "" on success, else why.
  std::string Start();
  unsigned short Port() const { return port_; }

 private:
  void Accept();

  Hub& hub_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
};

}  // namespace web
