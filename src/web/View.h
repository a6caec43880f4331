#pragma once
// One view: the WebSocket of a signed-in browser on a screen. Messages out wait in a queue (a
// browser too slow for kQueueLimit of them is closed); messages in are limited by a token
// bucket and handed to the screen. The server's thread only.

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <memory>
#include <string>

#include "web/Hub.h"

namespace web {

class View : public std::enable_shared_from_this<View> {
 public:
  View(Hub& hub, Stage& stage, beast::ssl_stream<beast::tcp_stream>&& stream, std::string token,
       const WebSession& session);

  // Answers the upgrade `req`; once open, the view joins its screen and reads.
  void Accept(Request req);
  // Queues `text`; closes the view when too many wait.
  void Send(const std::string& text);
  // Sends what is queued, then closes with `code`; nothing more is queued from now on.
  void Close(websocket::close_code code);
  bool Open() const { return !closing_; }

  const std::string token, user, address;
  const int level, sessionId;

 private:
  void Read();
  void OnRead(beast::error_code ec);
  bool Allowed();
  void Write();
  void Finish();

  Hub& hub_;
  Stage& stage_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  Connections::Ticket counted_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool closing_ = false;  // no more messages are queued
  bool writing_ = false;  // a write is in flight (its message is the queue's first)
  bool dead_ = false;     // the connection failed: nothing more goes out
  websocket::close_code closeCode_ = websocket::close_code::normal;
  double allowance_;
  std::int64_t lastMs_;
};

}  // namespace web
