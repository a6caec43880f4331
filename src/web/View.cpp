// A view's WebSocket: the upgrade, the queue of messages out, the rate limit of messages in.
#include "web/View.h"

#include <algorithm>

#include "web/Stage.h"

namespace web {

namespace {

constexpr std::size_t kQueueLimit = 256;  // messages waiting for a slow browser

}  // namespace

// The user, address, level and id are copied, so the view can still be named and matched after its
// session has ended. The bucket starts full: at a rate of 10 the first 20 messages pass at once.
View::View(Hub& hub, Stage& stage, beast::ssl_stream<beast::tcp_stream>&& stream, std::string token,
           const WebSession& session)
    : token(std::move(token)),
      user(session.user),
      address(session.address),
      level(session.level),
      sessionId(session.id),
      hub_(hub),
      stage_(stage),
      ws_(std::move(stream)),
      counted_(hub.connections),
      allowance_(hub.settings.maxMessagesPerSecond * 2.0),
      lastMs_(SteadyMs()) {}

void View::Accept(Request req) {
  // The timer of the TCP stream is switched off because the WebSocket layer brings its own
  // timeouts, set next; the two would interfere.
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "xtavolin-panel"); }));
  ws_.read_message_max(hub_.settings.maxMessageBytes);
  // The stage holds only weak pointers, so the handlers' self is what keeps the view alive from
  // one operation to the next.
  ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->stage_.Joined(self);
    self->Read();
  });
}

void View::Send(const std::string& text) {
  if (closing_) return;
  // The queue includes the message being written, so with 256 in it the next one closes the view
  // instead of being queued.
  if (queue_.size() >= kQueueLimit) return Close(websocket::close_code::policy_error);
  queue_.push_back(text);
  if (!writing_) Write();
}

void View::Close(websocket::close_code code) {
  if (closing_) return;
  closing_ = true;
  closeCode_ = code;
  // With a write in flight the closing is left to its handler, which calls Finish once the queue
  // is empty.
  if (!writing_ && !dead_) Finish();
}

void View::Read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->OnRead(ec);
  });
}

void View::OnRead(beast::error_code ec) {
  if (ec) {
    closing_ = dead_ = true;
    return;
  }
  const std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  // The error is queued before Close, since Send drops everything once closing_ is set.
  if (!Allowed()) {
    Send(nlohmann::json{{"type", "error"}, {"text", "too many messages"}}.dump());
    return Close(websocket::close_code::policy_error);
  }
  stage_.Received(*this, text);
  // The next read starts only after this message was handled, so one read runs at a time; without
  // it no handler holds the view for reading any more.
  if (!closing_) Read();
}

// A token bucket: `maxMessagesPerSecond` on average, twice that at once.
bool View::Allowed() {
  const std::int64_t now = SteadyMs();
  const double rate = hub_.settings.maxMessagesPerSecond;
  // At a rate of 10, a pause of 250 ms adds 2.5 messages, up to the cap of 20. A refused message
  // takes nothing from the allowance.
  allowance_ = std::min(rate * 2, allowance_ + (now - lastMs_) * rate / 1000.0);
  lastMs_ = now;
  if (allowance_ < 1) return false;
  allowance_ -= 1;
  return true;
}

void View::Write() {
  writing_ = true;
  ws_.text(true);
  // The buffer only refers to the string, so the message stays at the front until the write is
  // done; push_back on a deque leaves references to its elements valid.
  ws_.async_write(asio::buffer(queue_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->writing_ = false;
                    if (ec) {
                      self->closing_ = self->dead_ = true;
                      return;
                    }
                    self->queue_.pop_front();
                    if (!self->queue_.empty())
                      self->Write();
                    else if (self->closing_)
                      self->Finish();
                  });
}

// Runs with no text left to write, so the close frame follows the last message; the empty handler
// just keeps the view alive until then.
void View::Finish() {
  ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) {});
}

}  // namespace web
