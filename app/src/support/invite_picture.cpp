/*
 * Checks an invitation link, hashes it and draws it as a QR code. digestOf refuses whatever
 * validJoinUrl refuses, while qrSvgFor leaves the check to its caller and encodes any text that
 * fits. The link reaches the markup only as dark modules, so the SVG consists of fixed text and
 * numbers.
 */
#include "support/invite_picture.h"

#include <charconv>
#include <qrcodegen.hpp>
#include <stdexcept>
#include <vector>

#include "build_settings.h"
#include "support/value_formats.h"
#include "update/sha256_stream.h"

namespace hx {

namespace {

constexpr std::string_view kJoinPath = "/connect/qr#v=1&t=";
// Light modules on each side of the symbol; the QR standard asks for four so that scanners can
// find its edges.
constexpr int kQuietZone = 4;

void appendNumber(std::string& out, int value) {
  char digits[16];
  // A 32-bit int takes at most 11 characters, so 16 are enough and the error code needs no look.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// makeSegments reads a C string, so a link with a zero byte would be cut short there; its segmentation
// would be byte mode anyway, as a zero byte is neither numeric nor alphanumeric.
std::vector<qrcodegen::QrSegment> segmentsFor(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end()))};
  return qrcodegen::QrSegment::makeSegments(std::string(text).c_str());
}

std::string darkModulePath(const qrcodegen::QrCode& symbol) {
  const int size = symbol.getSize();
  std::string path;
  // An estimate only: a dark module takes 12 to 16 characters and a light one none, and the string
  // grows if this falls short.
  path.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 9);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      if (!symbol.getModule(column, row))
        continue;
      // Each dark module is a unit square drawn from its top left corner: column 0, row 0 gives
      // "M4 4h1v1h-1z".
      path += 'M';
      appendNumber(path, column + kQuietZone);
      path += ' ';
      appendNumber(path, row + kQuietZone);
      path += "h1v1h-1z";
    }
  }
  return path;
}

}  // namespace

bool validJoinUrl(std::string_view url) {
  const std::string_view origin = settings::kServiceOrigin;
  if (!url.starts_with(origin))
    return false;
  url.remove_prefix(origin.size());
  if (!url.starts_with(kJoinPath))
    return false;
  url.remove_prefix(kJoinPath.size());
  return isNonce(url);
}

std::optional<JoinUrlDigest> digestOf(std::string_view url) {
  if (!validJoinUrl(url))
    return std::nullopt;
  Sha256Stream sha256;
  if (!sha256.usable())
    return std::nullopt;
  sha256.add(url);
  return sha256.finish();
}

Result<std::string> qrSvgFor(std::string_view url) {
  using qrcodegen::QrCode;
  std::optional<QrCode> symbol;
  try {
    // No boost of the error correction level: the picture is drawn at level Q, even where H would fit.
    symbol.emplace(QrCode::encodeSegments(segmentsFor(url), QrCode::Ecc::QUARTILE, QrCode::MIN_VERSION,
                                          QrCode::MAX_VERSION, -1, false));
  } catch (const std::length_error&) {
    return failure("the invitation link is too long for a QR code");
  }

  // The smallest symbol has 21 modules a side, which gives 21 + 8 = 29.
  const int n = symbol->getSize() + 2 * kQuietZone;
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )";
  appendNumber(svg, n);
  svg += ' ';
  appendNumber(svg, n);
  svg += R"(" role="img" aria-label="MAYDAY support invite QR code" shape-rendering="crispEdges">)";
  // The background covers the quiet zone too; for n = 29 its path is "M0 0h29v29H0z".
  svg += R"(<path fill="#fff" d="M0 0h)";
  appendNumber(svg, n);
  svg += 'v';
  appendNumber(svg, n);
  svg += R"(H0z"/><path fill="#111" d=")";
  svg += darkModulePath(*symbol);
  svg += R"("/></svg>)";
  return svg;
}

}  // namespace hx
