/*
 * Turns a JSON description of an installer answer into a mode with its numbers, then sets up the
 * response to behave that way, from a plain download to one that breaks off, crawls or stalls.
 * parseDelivery does the checking, and deliver relies on it, for example for a rate above zero.
 * deliver itself sends nothing: it installs a provider that the server library calls again and
 * again, with the offset reached so far, after deliver has returned. Each provider therefore holds
 * its own copies of what it needs, and a copied body keeps its file open until the sending is
 * over.
 */
#include "installer_delivery.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <thread>

namespace hx::devservice {

using nlohmann::json;

namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr const char* kType = "application/octet-stream";

// An optional member that is absent counts as 0, but one that is present must be valid even if the
// mode doesn't use it. -1, 1.5 and "10" are all refused.
Result<std::uint64_t> unsignedMember(const json& object, const char* name, bool required) {
  const auto member = object.find(name);
  if (member == object.end() && !required)
    return 0;
  if (member == object.end() || !member->is_number_unsigned())
    return failure(std::string("installer \"") + name + "\" must be a whole number, not negative");
  return member->get<std::uint64_t>();
}

// Writes the body's next piece from offset, at most `limit` bytes; false when nothing could be sent.
bool sendPiece(const InstallerBody& body, std::uint64_t offset, std::uint64_t limit,
               httplib::DataSink& sink) {
  std::array<char, kPiece> piece;
  // With a limit of 10000 the piece is 10000 bytes, with a larger one at most 65536. A read that
  // yields nothing returns false, which ends the response instead of calling the provider forever
  // without progress.
  const std::size_t got =
      body.read(offset, std::span(piece.data(), std::min<std::uint64_t>(piece.size(), limit)));
  return got > 0 && sink.write(piece.data(), got);
}

// Sends the body up to `end`; past that the provider gives up, which makes the server close the connection.
httplib::ContentProvider sendUpTo(const InstallerBody& body, std::uint64_t end) {
  return [body, end](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    // For a body of 1000 bytes cut short at 300, the headers promise 1000, the first call sends
    // 300, and the next call, at offset 300, returns false.
    return offset < end && sendPiece(body, offset, std::min<std::uint64_t>(length, end - offset), sink);
  };
}

// A response with this content-length; the server library would send none at all for an empty body.
void declareLength(httplib::Response& response, std::uint64_t length, httplib::ContentProvider provider) {
  // No provider is installed here, so an empty body is answered at once in the modes that declare
  // a length, slow and stall included.
  if (length == 0) {
    response.set_header("Content-Length", "0");
    response.set_content(std::string(), kType);
    return;
  }
  response.set_content_provider(length, kType, std::move(provider));
}

httplib::ContentProviderWithoutLength wholeBodyChunked(const InstallerBody& body) {
  return [body](std::size_t offset, httplib::DataSink& sink) {
    if (offset < body.size())
      return sendPiece(body, offset, body.size() - offset, sink);
    // Marks the proper end of the chunked body; without it the client couldn't tell a complete
    // answer from a broken one.
    sink.done();
    return true;
  };
}

httplib::ContentProviderWithoutLength endlessFill(unsigned char fill) {
  return [fill](std::size_t, httplib::DataSink& sink) {
    std::array<char, kPiece> piece;
    piece.fill(static_cast<char>(fill));
    // Once the client has hung up the write fails, and that ends the response.
    return sink.write(piece.data(), piece.size());
  };
}

// The whole body, at most `perSecond` bytes for each second since the response began.
httplib::ContentProvider atRate(const InstallerBody& body, std::uint64_t perSecond) {
  // The clock starts when the provider is made, not at its first call, so time spent before the
  // first byte counts towards the allowance.
  const auto started = std::chrono::steady_clock::now();
  return [body, perSecond, started](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // At 1000 bytes per second, 2500 ms after the start 2500 bytes are due; if 2000 are already
    // sent, this call may send 500 more. Time lost to a slow client is caught up later, since the
    // rate is an average from the start.
    const double due = static_cast<double>(perSecond) * static_cast<double>(elapsed.count()) / 1000.0;
    // The cap is applied while the value is still a double, so that a huge rate can't exceed what
    // the integer holds.
    const auto allowed = static_cast<std::uint64_t>(std::min(due, static_cast<double>(body.size())));
    if (allowed <= offset) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Nothing was written in this round, so a client that has gone away must be noticed here
      // rather than by a failed write.
      return sink.is_writable();
    }
    return sendPiece(body, offset, std::min<std::uint64_t>(length, allowed - offset), sink);
  };
}

// `bytes` of the body, then nothing more for as long as the client waits.
httplib::ContentProvider stallAfter(const InstallerBody& body, std::uint64_t bytes,
                                    std::function<bool()> clientWaits) {
  return [body, bytes, clientWaits](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    // Returning true without writing makes the server call again, and the short sleep keeps that
    // from spinning. As no write can fail during the stall, clientWaits is what ends it.
    if (offset >= bytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return clientWaits();
    }
    return sendPiece(body, offset, std::min<std::uint64_t>(length, bytes - offset), sink);
  };
}

}  // namespace

Result<Delivery> parseDelivery(const json& installer) {
  static const std::map<std::string, DeliveryMode> kModes = {
      {"normal", DeliveryMode::kNormal},     {"declaredLength", DeliveryMode::kDeclaredLength},
      {"noLength", DeliveryMode::kNoLength}, {"endless", DeliveryMode::kEndless},
      {"cutShort", DeliveryMode::kCutShort}, {"slow", DeliveryMode::kSlow},
      {"stall", DeliveryMode::kStall},
  };
  Delivery delivery;
  if (installer.contains("mode")) {
    // A mode that is not a string is treated like an unknown name.
    const auto mode =
        installer["mode"].is_string() ? kModes.find(installer["mode"].get<std::string>()) : kModes.end();
    if (mode == kModes.end())
      return failure(
          "installer \"mode\" must be normal, declaredLength, noLength, endless, cutShort, slow or stall");
    delivery.mode = mode->second;
  }
  // The mode decides which numbers are required, so it has to be parsed first. A declared length
  // of 0 is accepted and gives an empty answer.
  const auto length = unsignedMember(installer, "length", delivery.mode == DeliveryMode::kDeclaredLength);
  const auto bytes =
      unsignedMember(installer, "bytes",
                     delivery.mode == DeliveryMode::kCutShort || delivery.mode == DeliveryMode::kSlow ||
                         delivery.mode == DeliveryMode::kStall);
  const auto fill = unsignedMember(installer, "fill", false);
  if (!length)
    return failure(length.error());
  if (!bytes)
    return failure(bytes.error());
  if (!fill || *fill > 255)
    return failure("installer \"fill\" must be a byte value, 0 to 255");
  // At a rate of 0 no byte would ever fall due, and the response would wait until the client left.
  if (delivery.mode == DeliveryMode::kSlow && *bytes == 0)
    return failure("a slow installer needs \"bytes\" per second above 0");
  delivery.length = *length;
  delivery.bytes = *bytes;
  delivery.fill = static_cast<unsigned char>(*fill);
  return delivery;
}

void deliver(httplib::Response& response, const InstallerBody& body, const Delivery& delivery,
             std::function<bool()> clientWaits) {
  switch (delivery.mode) {
    case DeliveryMode::kNormal:
      declareLength(response, body.size(), sendUpTo(body, body.size()));
      return;
    case DeliveryMode::kDeclaredLength:
      // A declared length of 400 for a body of 1000 sends 400 bytes and ends normally; 5000 sends
      // the 1000 there are and then breaks off.
      declareLength(response, delivery.length, sendUpTo(body, std::min(delivery.length, body.size())));
      return;
    case DeliveryMode::kCutShort:
      declareLength(response, body.size(), sendUpTo(body, std::min(delivery.bytes, body.size())));
      return;
    case DeliveryMode::kNoLength:
      // The body is complete here, but its size is not announced in advance.
      response.set_chunked_content_provider(kType, wholeBodyChunked(body));
      return;
    case DeliveryMode::kEndless:
      response.set_chunked_content_provider(kType, endlessFill(delivery.fill));
      return;
    case DeliveryMode::kSlow:
      declareLength(response, body.size(), atRate(body, delivery.bytes));
      return;
    case DeliveryMode::kStall:
      // If the stall point lies at or past the end, the whole body goes out and no stall happens.
      declareLength(response, body.size(),
                    stallAfter(body, std::min(delivery.bytes, body.size()), std::move(clientWaits)));
      return;
  }
}

}  // namespace hx::devservice
